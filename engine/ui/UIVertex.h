// One vertex of a UI mesh: position in the widget's local space, normal, tangent, a colour of
// four 8-bit channels and four texture-coordinate sets of four components each (uv0 to uv3).
// Thread rule: plain value. Lifetime: value.
#pragma once

#include "engine/core/Color.h"
#include "engine/core/Math.h"

namespace engine {

struct UIVertex {
    Vector3 position;
    Vector3 normal{0, 0, -1};
    Vector4 tangent{1, 0, 0, -1};
    Color32 color{255, 255, 255, 255};
    Vector4 uv0;
    Vector4 uv1;
    Vector4 uv2;
    Vector4 uv3;

    bool operator==(const UIVertex& o) const {
        return position == o.position && normal == o.normal && tangent == o.tangent && color == o.color &&
               uv0 == o.uv0 && uv1 == o.uv1 && uv2 == o.uv2 && uv3 == o.uv3;
    }
};

} // namespace engine
