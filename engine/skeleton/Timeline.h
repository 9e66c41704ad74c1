// One animated property of one bone (rotation, translation, scale) or slot (colour): its keys in
// ascending time, each with the values it sets and the curve towards the next key.
// Thread rule: immutable once read. Lifetime: part of its Animation.
#pragma once

#include "engine/skeleton/Curve.h"

#include <array>
#include <vector>

namespace engine {

struct Keyframe {
    float time = 0;
    // rotate: degrees added to the setup rotation; translate: x, y added to the setup position;
    // scale: x, y multiplying the setup scale; colour: r, g, b, a replacing the slot's colour.
    std::array<float, 4> value{};
    Curve curve; // from this key to the next
};

struct Timeline {
    enum class Type { Rotate, Translate, Scale, Color };

    Type type = Type::Rotate;
    int target = 0; // bone index, or slot index for colour
    std::vector<Keyframe> keys;

    // Values taken by the property at `time`: the first key's before it, the last key's after.
    std::array<float, 4> Evaluate(float time) const;
    // How many of the value's four entries this type uses.
    static int ValueCount(Type type);
};

} // namespace engine
