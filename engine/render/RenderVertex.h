// A vertex as the GPU reads it: position in target pixels (origin bottom-left), colour bytes and
// the four texture-coordinate sets. Thread rule: plain value. Lifetime: value.
#pragma once

#include <cstdint>

namespace engine {

struct RenderVertex {
    float position[3];
    uint8_t color[4];
    float uv0[4];
    float uv1[4];
    float uv2[4];
    float uv3[4];
};

// Attribute slots, bound by name before a program is linked.
enum RenderAttribute : unsigned {
    ATTRIBUTE_POSITION = 0,
    ATTRIBUTE_COLOR = 1,
    ATTRIBUTE_UV0 = 2,
    ATTRIBUTE_UV1 = 3,
    ATTRIBUTE_UV2 = 4,
    ATTRIBUTE_UV3 = 5,
};

} // namespace engine
