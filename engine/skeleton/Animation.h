// A named animation: timelines posing bones and slots, event keys, and its duration.
// Apply poses a skeleton at one time; the animation state decides the time and looping.
// Thread rule: immutable once read. Lifetime: part of its SkeletonData.
#pragma once

#include "engine/skeleton/Timeline.h"

#include <string>
#include <vector>

namespace engine {

class Skeleton;

struct SlotColor {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const SlotColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct EventKey {
    float time = 0;
    int event = 0; // index into the skeleton's events
};

class Animation {
public:
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    std::vector<EventKey> events; // ascending time

    // Sets the keyed properties to their values at `time` (seconds into the animation); the
    // properties no timeline names keep what they hold.
    void Apply(Skeleton& skeleton, float time) const;
};

} // namespace engine
