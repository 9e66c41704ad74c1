// The shared, read-only description of a skeleton: bones with their setup pose, slots with
// their region attachments, event definitions and animations. Made by SkeletonJson; many
// Skeleton instances share one. Thread rule: immutable once built, so any thread may read it.
// Lifetime: held by std::shared_ptr<const SkeletonData> by every skeleton and state using it.
#pragma once

#include "engine/skeleton/Animation.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct BoneData {
    std::string name;
    int parent = -1; // index of a bone declared earlier, or -1 for a root
    float length = 0;
    float x = 0, y = 0;
    float rotation = 0; // degrees, counter-clockwise
    float scaleX = 1, scaleY = 1;
};

// A textured rectangle centred on its offset from the slot's bone, showing one sprite of the
// skeleton's atlas, found by name.
struct RegionAttachment {
    std::string name;
    std::string sprite;
    float x = 0, y = 0;
    float rotation = 0;
    float scaleX = 1, scaleY = 1;
    float width = 0, height = 0;
};

struct SlotData {
    std::string name;
    int bone = 0;
    SlotColor color;
    std::string attachment; // shown in the setup pose; empty for none
    std::vector<RegionAttachment> attachments;

    const RegionAttachment* FindAttachment(std::string_view attachmentName) const;
};

class SkeletonData {
public:
    std::string name;            // where it was read from, for messages
    std::string atlas;           // the atlas whose sprites the region attachments name
    std::vector<BoneData> bones; // parents before children
    std::vector<SlotData> slots; // in draw order
    std::vector<EventData> events;
    std::vector<Animation> animations;

    int FindBone(std::string_view boneName) const;
    int FindSlot(std::string_view slotName) const;
    int FindEvent(std::string_view eventName) const;
    const Animation* FindAnimation(std::string_view animationName) const;
};

} // namespace engine
