/*
 * Builds bones and slots from shared data, resets them to the setup pose and turns local poses
 * into world transforms. The constructor checks parent order and slot bones first, since later
 * code indexes by them without checks, and leaves the skeleton posed and computed. The setup pose
 * methods write only local values, so UpdateWorldTransform must follow them, or any other change
 * to a bone's local pose, before world values are read.
 */
#include "engine/skeleton/Skeleton.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace engine {
namespace {
constexpr float DEG2RAD = 3.14159265358979323846f / 180.0f;
constexpr float RAD2DEG = 180.0f / 3.14159265358979323846f;
} // namespace

float Bone::WorldRotation() const { return std::atan2(c, a) * RAD2DEG; }
// This is the length of the transformed x axis, so the sign is lost: a root bone with scaleX -2
// reads as 2.
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : m_Data(std::move(data)) {
    if (!m_Data) throw std::invalid_argument("a skeleton needs skeleton data");
    // Data built by hand gets the reader's ordering checks too: the world pass relies on them.
    for (size_t i = 0; i < m_Data->bones.size(); ++i) {
        int parent = m_Data->bones[i].parent;
        if (parent >= static_cast<int>(i) || parent < -1)
            throw std::invalid_argument("bone " + std::to_string(i) + " has a parent that is not declared before it");
    }
    for (const SlotData& slot : m_Data->slots)
        if (slot.bone < 0 || static_cast<size_t>(slot.bone) >= m_Data->bones.size())
            throw std::invalid_argument("a slot names a bone that does not exist");
    m_Bones.resize(m_Data->bones.size());
    // The pointer reaches into the data's own vector, which m_Data keeps alive as long as the
    // skeleton.
    for (size_t i = 0; i < m_Bones.size(); ++i) m_Bones[i].data = &m_Data->bones[i];
    m_Slots.resize(m_Data->slots.size());
    for (size_t i = 0; i < m_Slots.size(); ++i) m_Slots[i].data = &m_Data->slots[i];
    SetToSetupPose();
    UpdateWorldTransform();
}

Bone* Skeleton::FindBone(std::string_view name) {
    int i = m_Data->FindBone(name);
    return i < 0 ? nullptr : &m_Bones[static_cast<size_t>(i)];
}

Slot* Skeleton::FindSlot(std::string_view name) {
    int i = m_Data->FindSlot(name);
    return i < 0 ? nullptr : &m_Slots[static_cast<size_t>(i)];
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone& bone : m_Bones) {
        const BoneData& s = *bone.data;
        bone.x = s.x;
        bone.y = s.y;
        bone.rotation = s.rotation;
        bone.scaleX = s.scaleX;
        bone.scaleY = s.scaleY;
    }
}

void Skeleton::SetSlotsToSetupPose() {
    for (Slot& slot : m_Slots) {
        slot.color = slot.data->color;
        slot.attachment = slot.data->attachment.empty() ? nullptr : slot.data->FindAttachment(slot.data->attachment);
    }
}

void Skeleton::UpdateWorldTransform() {
    for (Bone& bone : m_Bones) {
        const float r = bone.rotation * DEG2RAD;
        const float cs = std::cos(r), sn = std::sin(r);
        // The local matrix scales along the bone's own axes first and turns afterwards. With
        // rotation 90 and scaleX 2 the x axis becomes (0, 2): la is about 0 and lc is 2.
        const float la = cs * bone.scaleX, lb = -sn * bone.scaleY;
        const float lc = sn * bone.scaleX, ld = cs * bone.scaleY;
        const int parent = bone.data->parent;
        if (parent < 0) {
            bone.a = la;
            bone.b = lb;
            bone.c = lc;
            bone.d = ld;
            bone.worldX = bone.x;
            bone.worldY = bone.y;
            continue;
        }
        // The reader guarantees parents come first, so the parent is already up to date.
        const Bone& p = m_Bones[static_cast<size_t>(parent)];
        // Parent matrix times local matrix, so a parent's turn and scale reach its children. Under
        // an unscaled root at (10, 0) turned 90 degrees, a child at (5, 0) lands at (10, 5).
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
    }
}

} // namespace engine
