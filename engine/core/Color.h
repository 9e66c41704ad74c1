// Colours: four 32-bit float channels (r, g, b, a, nominally 0 to 1) and four 8-bit channels,
// the form a vertex carries. Float to 8-bit clamps to [0, 1], scales by 255 and rounds half to
// even, so 0.5 gives 128. Thread rule: plain values. Lifetime: values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr Color32() = default;
    constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color32& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    static constexpr Color White() { return {1, 1, 1, 1}; }

    static uint8_t ToByte(float channel) {
        float c = std::clamp(std::isnan(channel) ? 0.0f : channel, 0.0f, 1.0f) * 255.0f;
        return static_cast<uint8_t>(std::nearbyint(c)); // the default rounding mode: half to even
    }
    Color32 ToColor32() const { return {ToByte(r), ToByte(g), ToByte(b), ToByte(a)}; }
    static Color FromColor32(const Color32& c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
};

} // namespace engine
