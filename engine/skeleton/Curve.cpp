#include "engine/skeleton/Curve.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
// One coordinate of the cubic through 0, p1, p2, 1 at parameter t.
float Cubic(float p1, float p2, float t) {
    float u = 1.0f - t;
    return 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t;
}
float CubicSlope(float p1, float p2, float t) {
    float u = 1.0f - t;
    return 3.0f * u * u * p1 + 6.0f * u * t * (p2 - p1) + 3.0f * t * t * (1.0f - p2);
}
constexpr float PRECISION = 1e-6f;
constexpr int NEWTON_STEPS = 8;
// Halving the parameter range this often gets below a float's precision on [0, 1].
constexpr int BISECTION_STEPS = 30;
} // namespace

Curve Curve::Bezier(float cx1, float cy1, float cx2, float cy2) {
    Curve c;
    c.m_Type = Type::Bezier;
    c.m_Cx1 = std::clamp(cx1, 0.0f, 1.0f);
    c.m_Cy1 = cy1;
    c.m_Cx2 = std::clamp(cx2, 0.0f, 1.0f);
    c.m_Cy2 = cy2;
    return c;
}

float Curve::Apply(float x) const {
    if (!(x > 0.0f)) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    switch (m_Type) {
    case Type::Linear: return x;
    case Type::Stepped: return 0.0f;
    case Type::Bezier: break;
    }
    // Newton's method from t = x converges in a few steps on the usual curves; where the slope
    // flattens it may not, and bisection (the curve's x grows with t for control x in [0, 1])
    // finds the one t.
    float t = x;
    for (int i = 0; i < NEWTON_STEPS; ++i) {
        const float err = Cubic(m_Cx1, m_Cx2, t) - x;
        if (std::fabs(err) < PRECISION) return Cubic(m_Cy1, m_Cy2, t);
        const float slope = CubicSlope(m_Cx1, m_Cx2, t);
        if (std::fabs(slope) < 1e-4f) break;
        t -= err / slope;
        if (t < 0.0f || t > 1.0f) break;
    }
    float lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < BISECTION_STEPS; ++i) {
        float mid = 0.5f * (lo + hi);
        if (Cubic(m_Cx1, m_Cx2, mid) < x)
            lo = mid;
        else
            hi = mid;
    }
    return Cubic(m_Cy1, m_Cy2, 0.5f * (lo + hi));
}

} // namespace engine
