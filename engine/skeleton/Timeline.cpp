/*
 * Samples a timeline by finding the two keys around the given time and blending their values
 * through the earlier key's curve.
 */
#include "engine/skeleton/Timeline.h"

#include <algorithm>

namespace engine {

std::array<float, 4> Timeline::Evaluate(float time) const {
    if (keys.empty()) return {};
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // The returns above leave time strictly between the first and last key, so next is neither
    // begin nor end.
    auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *next;
    const Keyframe& a = *(next - 1);
    float span = b.time - a.time;
    float eased = a.curve.Apply(span > 0 ? (time - a.time) / span : 1.0f);
    std::array<float, 4> out{};
    // With values 0 and 45, an eased 0.5 gives 22.5.
    for (size_t i = 0; i < out.size(); ++i) out[i] = a.value[i] + (b.value[i] - a.value[i]) * eased;
    return out;
}

int Timeline::ValueCount(Type type) {
    switch (type) {
    case Type::Rotate: return 1;
    case Type::Translate:
    case Type::Scale: return 2;
    case Type::Color: return 4;
    }
    return 0;
}

} // namespace engine
