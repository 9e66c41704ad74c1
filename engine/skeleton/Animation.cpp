/*
 * Evaluates each timeline at the given time and writes the result to the bone or slot it targets.
 * Bone values are relative to the setup pose, not to the current one, so applying twice does not
 * accumulate, and a later timeline for the same property replaces an earlier one.
 */
#include "engine/skeleton/Animation.h"

#include "engine/skeleton/Skeleton.h"

namespace engine {

void Animation::Apply(Skeleton& skeleton, float time) const {
    auto& bones = skeleton.Bones();
    auto& slots = skeleton.Slots();
    for (const Timeline& t : timelines) {
        const auto v = t.Evaluate(time);
        // A negative target would become a huge index, so the size checks cover both ends.
        const auto target = static_cast<size_t>(t.target);
        if (t.type == Timeline::Type::Color) {
            if (target < slots.size()) slots[target].color = {v[0], v[1], v[2], v[3]};
            continue;
        }
        if (target >= bones.size()) continue;
        Bone& bone = bones[target];
        const BoneData& setup = *bone.data;
        switch (t.type) {
        // Rotation and translation add to the setup value, scale multiplies it: setup scale 2
        // keyed at 1.5 gives 3.
        case Timeline::Type::Rotate: bone.rotation = setup.rotation + v[0]; break;
        case Timeline::Type::Translate:
            bone.x = setup.x + v[0];
            bone.y = setup.y + v[1];
            break;
        case Timeline::Type::Scale:
            bone.scaleX = setup.scaleX * v[0];
            bone.scaleY = setup.scaleY * v[1];
            break;
        case Timeline::Type::Color: break;
        }
    }
}

} // namespace engine
