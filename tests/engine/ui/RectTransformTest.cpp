/*
 * Checks where rectangles end up on a 1080 x 1920 screen, from anchors, pivot, size delta and
 * position, and how a canvas scaler changes the canvas's size and scale. Most tests are tables of
 * cases worked out by hand. Corner 0 is the bottom left and corner 2 the top right, which together
 * fix an upright rectangle. The scaler tests set the screen and the scaler first and then call
 * Rebuild, since the checks read the canvas as that leaves it.
 */
#include "engine/ui/RectTransform.h"

#include "UiTestFixture.h"
#include "engine/ui/CanvasScaler.h"

using namespace engine;

namespace {

class RectTransformTest : public uitest::UiTest {};

// A failure is reported at these lines and not at the caller's, so the table tests name their case
// with SCOPED_TRACE.
void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}

} // namespace

TEST_F(RectTransformTest, RootCanvasCoversTheScreenInPixels) {
    auto corners = canvas->GetRectTransform().GetWorldCorners();
    ExpectNear(corners[0], {0, 0, 0});
    ExpectNear(corners[2], {1080, 1920, 0});
}

TEST_F(RectTransformTest, AnchorsPivotAndPositionPlaceTheRectangle) {
    struct Case {
        const char* name;
        Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
        Vector3 bottomLeft, topRight;
    };
    const Case cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {490, 935, 0}, {590, 985, 0}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}, {10, 20, 0}, {110, 70, 0}},
        {"top-right pivot", {1, 1}, {1, 1}, {1, 1}, {100, 50}, {-10, -20}, {970, 1850, 0}, {1070, 1900, 0}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-40, -60}, {0, 0}, {20, 30, 0}, {1060, 1890, 0}},
        {"stretched across the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 100}, {0, 0}, {0, 1820, 0}, {1080, 1920, 0}},
    };
    // The size is the anchors' span plus the size delta, and the position places the pivot
    // relative to the anchors. With margins, 1080 - 40 = 1040 wide and centred gives x 20 to 1060.
    // With the top-right pivot, the right edge is 1080 - 10 = 1070 and the left 1070 - 100 = 970.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& rect = GameObject::Create(c.name, canvasObject).AddComponent<RectTransform>();
        rect.SetAnchors(c.anchorMin, c.anchorMax);
        rect.SetPivot(c.pivot);
        rect.SetSizeDelta(c.sizeDelta);
        rect.SetAnchoredPosition(c.anchoredPosition);
        auto corners = rect.GetWorldCorners();
        ExpectNear(corners[0], c.bottomLeft);
        ExpectNear(corners[2], c.topRight);
    }
}

TEST_F(RectTransformTest, StretchedChildrenFollowTheirParentsSize) {
    auto& panel = *Widget("Panel", {200, 100}).GetComponent<RectTransform>();
    auto& inner = GameObject::Create("Inner", &panel.GetGameObject()).AddComponent<RectTransform>();
    // The full width and the lower half of the panel: 200 x 50 at first, then 400 x 150 when the
    // panel is 400 x 300. The rectangle starts at (0, 0) because it is given relative to the
    // pivot, here the bottom left.
    inner.SetAnchors({0, 0}, {1, 0.5f});
    inner.SetPivot({0, 0});
    inner.SetSizeDelta({0, 0});
    EXPECT_EQ(inner.GetRect(), Rect(0, 0, 200, 50));
    panel.SetSizeDelta({400, 300});
    EXPECT_EQ(inner.GetRect(), Rect(0, 0, 400, 150));
    ExpectNear(inner.GetWorldCorners()[0], {340, 810, 0}); // bottom-left of the grown panel
}

TEST_F(RectTransformTest, ScalerFitsTheReferenceResolution) {
    struct Case {
        int width, height;
        float match, factor;
    };
    const Case cases[] = {{1080, 1920, 0, 1.5f},
                          {1080, 1920, 1, 1.5f},
                          {720, 1920, 0, 1.0f},
                          {720, 1920, 1, 1.5f},
                          {720, 2560, 0.5f, 1.4142135f}};
    auto& scaler = canvasObject->AddComponent<CanvasScaler>();
    scaler.SetUiScaleMode(ScaleMode::ScaleWithScreenSize);
    scaler.SetReferenceResolution({720, 1280});
    // The factor blends the width and height ratios by the match value: 720 x 1920 against 720 x
    // 1280 has ratios 1 and 1.5, which match 0 and 1 pick out. The blend is geometric: ratios 1
    // and 2 at match 0.5 give the square root of 2, where a plain average would give 1.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " match " + std::to_string(c.match));
        Screen::SetResolution(c.width, c.height);
        scaler.SetMatchWidthOrHeight(c.match);
        Rebuild();
        EXPECT_NEAR(canvas->ScaleFactor(), c.factor, 1e-4f);
        Vector2 size = canvas->GetRectTransform().Size();
        // The canvas's own size times the factor must give back the screen, so content laid out in
        // canvas units still fills it.
        EXPECT_NEAR(size.x * c.factor, static_cast<float>(c.width), 1e-2f);
        EXPECT_NEAR(size.y * c.factor, static_cast<float>(c.height), 1e-2f);
        ExpectNear(canvas->GetRectTransform().GetWorldCorners()[2],
                   {static_cast<float>(c.width), static_cast<float>(c.height), 0});
    }
}

// Expanding keeps the whole reference area on the screen whatever the screen's shape (the sample
// UI relies on it from phones to tablets); shrinking covers the screen with it.
TEST_F(RectTransformTest, ScalerExpandsOrShrinksTheReferenceToTheScreen) {
    struct Case {
        int width, height;
        ScreenMatchMode mode;
        float factor;
    };
    const Case cases[] = {{360, 640, ScreenMatchMode::Expand, 1.0f / 3.0f},
                          {1440, 2560, ScreenMatchMode::Expand, 4.0f / 3.0f},
                          {1080, 2400, ScreenMatchMode::Expand, 1.0f},
                          {1536, 2048, ScreenMatchMode::Expand, 2048.0f / 1920.0f},
                          {1920, 1080, ScreenMatchMode::Expand, 1080.0f / 1920.0f},
                          {1080, 2400, ScreenMatchMode::Shrink, 2400.0f / 1920.0f},
                          {1920, 1080, ScreenMatchMode::Shrink, 1920.0f / 1080.0f},
                          {1920, 1080, static_cast<ScreenMatchMode>(7), 1920.0f / 1080.0f}};
    auto& scaler = canvasObject->AddComponent<CanvasScaler>();
    scaler.SetUiScaleMode(ScaleMode::ScaleWithScreenSize);
    scaler.SetReferenceResolution({1080, 1920});
    // Expand takes the smaller of the two ratios and Shrink the larger: 1080 x 2400 has 1 and
    // 1.25, so they give 1 and 1.25. Mode 7 is no known mode and falls back to the width ratio,
    // 1920 / 1080. It has to stay the last case, because the check after the loop reads the mode
    // it leaves.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " +
                     std::to_string(static_cast<int>(c.mode)));
        Screen::SetResolution(c.width, c.height);
        scaler.SetScreenMatchMode(c.mode);
        Rebuild();
        EXPECT_NEAR(canvas->ScaleFactor(), c.factor, 1e-4f);
        const Vector2 size = canvas->GetRectTransform().Size();
        // Asks the scaler for its mode rather than the case, so the check follows the mode in
        // force.
        if (scaler.GetScreenMatchMode() == ScreenMatchMode::Expand) {
            EXPECT_GE(size.x, 1080.0f - 0.01f);
            EXPECT_GE(size.y, 1920.0f - 0.01f);
        }
    }
    EXPECT_EQ(scaler.GetScreenMatchMode(), ScreenMatchMode::MatchWidthOrHeight) << "an unknown mode matches the width";
}

TEST_F(RectTransformTest, DeepTreesLayOutWithoutRecursion) {
    GameObject* parent = canvasObject;
    // Each object becomes the parent of the next, giving a chain 2000 deep. Every link is
    // stretched with no margin, so the innermost one must come out at exactly the canvas's size
    // after a single layout from the root.
    for (int i = 0; i < 2000; ++i) {
        GameObject& o = GameObject::Create("n", parent);
        auto& r = o.AddComponent<RectTransform>();
        r.SetAnchors({0, 0}, {1, 1});
        r.SetSizeDelta({0, 0});
        parent = &o;
    }
    canvas->GetRectTransform().LayoutTree();
    EXPECT_EQ(parent->GetComponent<RectTransform>()->Size(), Vector2(1080, 1920));
}
