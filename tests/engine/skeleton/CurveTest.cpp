#include "engine/skeleton/Curve.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(CurveTest, EachTypeEasesAsExpectedIncludingFlatBezierSlopes) {
    struct Case {
        const char* name;
        Curve curve;
        float x, y;
    };
    const Case cases[] = {
        {"linear", Curve::Linear(), 0.3f, 0.3f},
        {"stepped", Curve::Stepped(), 0.99f, 0.0f},
        {"stepped at the end", Curve::Stepped(), 1.0f, 1.0f},
        // x(t) = t with these control x, so y(0.25) = 3 * 0.75 * 0.0625 + 0.015625
        {"bezier ease-in", Curve::Bezier(1 / 3.0f, 0, 2 / 3.0f, 1), 0.25f, 0.15625f},
        // the curve's x is flat at t = 0.5, where Newton steps cannot go on: bisection finishes
        {"bezier flat middle", Curve::Bezier(1, 0, 0, 1), 0.5f, 0.5f},
        {"bezier before start", Curve::Bezier(0.25f, 0, 0.75f, 1), -1.0f, 0.0f},
        {"bezier past end", Curve::Bezier(0.25f, 0, 0.75f, 1), 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.curve.Apply(c.x), c.y, 1e-4);
    }
    // A Bezier whose y stays within 0..1 never runs backwards.
    const Curve flat = Curve::Bezier(1, 0, 0, 1);
    float last = 0;
    for (int i = 0; i <= 100; ++i) {
        const float y = flat.Apply(i / 100.0f);
        EXPECT_GE(y, last - 1e-5f) << i;
        last = y;
    }
}

} // namespace
} // namespace engine
