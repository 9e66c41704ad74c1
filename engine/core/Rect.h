// An axis-aligned rectangle by its corner (x, y) and size; a negative width or height reaches
// left or down from the corner, and Min/Max give the true bounds either way.
// Thread rule: plain values. Lifetime: values.
#pragma once

#include "engine/core/Math.h"

#include <algorithm>

namespace engine {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}

    float XMin() const { return std::min(x, x + width); }
    float XMax() const { return std::max(x, x + width); }
    float YMin() const { return std::min(y, y + height); }
    float YMax() const { return std::max(y, y + height); }
    Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vector2 Size() const { return {width, height}; }
    bool Contains(const Vector2& p) const { return p.x >= XMin() && p.x <= XMax() && p.y >= YMin() && p.y <= YMax(); }
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

} // namespace engine
