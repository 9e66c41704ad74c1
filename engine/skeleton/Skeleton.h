// One posed instance of a SkeletonData: each bone's local pose and world transform, each slot's
// colour and shown attachment. Bones are kept parents first, so one pass in order computes every
// world transform without walking the hierarchy recursively.
// Thread rule: main thread (whoever owns it). Lifetime: owned by its component; shares the data.
#pragma once

#include "engine/skeleton/SkeletonData.h"

#include <memory>
#include <string_view>
#include <vector>

namespace engine {

struct Bone {
    const BoneData* data = nullptr;
    // Local pose, relative to the parent bone.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    // World transform: world point = (a*px + b*py + worldX, c*px + d*py + worldY) for a point
    // (px, py) in the bone's own space.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

    float WorldRotation() const; // degrees of the bone's x axis in world space
    float WorldScaleX() const;
    float WorldScaleY() const;
    // The bone's tip: its own x axis stretched to its length.
    float TipX() const { return worldX + a * data->length; }
    float TipY() const { return worldY + c * data->length; }
    void LocalToWorld(float localX, float localY, float& outX, float& outY) const {
        outX = a * localX + b * localY + worldX;
        outY = c * localX + d * localY + worldY;
    }
};

struct Slot {
    const SlotData* data = nullptr;
    SlotColor color;
    const RegionAttachment* attachment = nullptr;
};

class Skeleton {
public:
    explicit Skeleton(std::shared_ptr<const SkeletonData> data);

    const SkeletonData& Data() const { return *m_Data; }
    const std::shared_ptr<const SkeletonData>& SharedData() const { return m_Data; }
    std::vector<Bone>& Bones() { return m_Bones; }
    const std::vector<Bone>& Bones() const { return m_Bones; }
    std::vector<Slot>& Slots() { return m_Slots; }
    const std::vector<Slot>& Slots() const { return m_Slots; }
    Bone* FindBone(std::string_view name);
    Slot* FindSlot(std::string_view name);

    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    // Recomputes every bone's world transform from the local poses, parents first.
    void UpdateWorldTransform();

private:
    std::shared_ptr<const SkeletonData> m_Data;
    std::vector<Bone> m_Bones;
    std::vector<Slot> m_Slots;
};

} // namespace engine
