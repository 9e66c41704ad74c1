// Reads a skeleton description (files ending in ".skeleton.json") into SkeletonData, refusing what
// is malformed or out of bounds; the format and its bounds are set out above the class.
// Thread rule: pure functions, any thread. Lifetime: the result is shared and immutable.
#pragma once

#include "engine/skeleton/SkeletonData.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

class SkeletonJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The format of a skeleton description:
//
//   { "atlas": "Hall/Atlas/Chips",                      optional: where the sprites live
//     "bones": [ { "name": "root" },
//                { "name": "arm", "parent": "root", "length": 40,
//                  "x": 0, "y": 10, "rotation": 90, "scaleX": 1, "scaleY": 1 } ],
//     "slots": [ { "name": "hand", "bone": "arm", "color": [1, 1, 1, 1], "attachment": "open",
//                  "regions": [ { "name": "open", "sprite": "hand_open", "x": 0, "y": 0,
//                                 "rotation": 0, "scaleX": 1, "scaleY": 1,
//                                 "width": 32, "height": 32 } ] } ],
//     "events": [ { "name": "hit", "int": 1, "float": 0.5, "string": "boom" } ],
//     "animations": [ { "name": "wave", "duration": 1,
//                       "timelines": [ { "type": "rotate", "bone": "arm",
//                                        "keys": [ { "time": 0, "value": [0], "curve": "stepped" },
//                                                  { "time": 1, "value": [45] } ] } ],
//                       "events": [ { "time": 0.5, "name": "hit" } ] } ] }
//
// A parent is named before its children (so the hierarchy has no cycles). Timeline types:
// "rotate" [degrees], "translate" [x, y], "scale" [x, y] on a "bone"; "color" [r, g, b, a] on a
// "slot". A key's "curve" is "linear" (the default), "stepped" or [cx1, cy1, cx2, cy2]. Only the
// fields shown are read; optional ones default to the setup values above (0, scale 1, white).
// Every size is bounded (see Limits); anything out of bounds or malformed raises SkeletonJsonError
// naming the input and the place. Nothing recurses on the input's nesting.
class SkeletonJson {
public:
    struct Limits {
        static constexpr size_t MAX_BYTES = 1u << 20; // the parsed document takes up to ~30x this
        static constexpr int MAX_DEPTH = 16;
        static constexpr size_t MAX_NAME = 256;
        static constexpr size_t MAX_BONES = 512;
        static constexpr size_t MAX_SLOTS = 512;
        static constexpr size_t MAX_REGIONS_PER_SLOT = 64;
        static constexpr size_t MAX_EVENTS = 256;
        static constexpr size_t MAX_ANIMATIONS = 256;
        static constexpr size_t MAX_TIMELINES = 2048;   // per animation
        static constexpr size_t MAX_KEYS = 4096;        // per timeline, and event keys per animation
        static constexpr size_t MAX_TOTAL_KEYS = 65536; // in the whole description
        static constexpr double MAX_TIME = 3600.0;      // seconds
        static constexpr double MAX_MAGNITUDE = 1.0e6;  // any coordinate, angle, size or scale
    };

    // sourceName names the input in errors (a path or an asset name).
    static std::shared_ptr<const SkeletonData> Read(std::string_view json, std::string_view sourceName);
    static std::shared_ptr<const SkeletonData> ReadFile(const std::string& path);
};

} // namespace engine
