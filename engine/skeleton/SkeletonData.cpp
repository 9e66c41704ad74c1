/*
 * Finds parts of a skeleton description by exact name, scanning each list from its start so that
 * the first match wins. A miss gives -1 from the index lookups and null from the pointer lookups.
 * Returned pointers reach into the description's own vectors and last only while those stay alive
 * and unchanged.
 */
#include "engine/skeleton/SkeletonData.h"

namespace engine {
namespace {
template <class List>
int IndexByName(const List& list, std::string_view name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}
} // namespace

const RegionAttachment* SlotData::FindAttachment(std::string_view attachmentName) const {
    int i = IndexByName(attachments, attachmentName);
    return i < 0 ? nullptr : &attachments[static_cast<size_t>(i)];
}

int SkeletonData::FindBone(std::string_view boneName) const { return IndexByName(bones, boneName); }

int SkeletonData::FindSlot(std::string_view slotName) const { return IndexByName(slots, slotName); }

int SkeletonData::FindEvent(std::string_view eventName) const { return IndexByName(events, eventName); }

const Animation* SkeletonData::FindAnimation(std::string_view animationName) const {
    int i = IndexByName(animations, animationName);
    return i < 0 ? nullptr : &animations[static_cast<size_t>(i)];
}

} // namespace engine
