/*
 * Drives the UI event system with simulated mouse and touch input and checks which objects react.
 * Each test places raycast targets at known screen points, sets the input state and runs engine
 * frames, in that order, since a frame sees only what was set before it. Recorder components
 * append the events they receive to the fixture's one log, so the order across objects can be
 * compared too. Buttons, scroll views and sliders are judged by their effects: click counts,
 * content position and value.
 */
#include "engine/ui/EventSystem.h"

#include "UiTestFixture.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

// A Graphic with nothing added, which gives a test object something for the pointer to hit.
class Box : public Cloneable<Box, Graphic> {};

// Records every pointer event it receives.
class Recorder : public Cloneable<Recorder>,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler {
public:
    // Not owned, and to be set before the first event, since Add uses it without a null check.
    // Recorders that share a log leave their events in the order they came.
    std::vector<std::string>* log = nullptr;
    void OnPointerDown(PointerEventData&) override { Add("down"); }
    void OnPointerUp(PointerEventData&) override { Add("up"); }
    void OnPointerClick(PointerEventData&) override { Add("click"); }
    void OnBeginDrag(PointerEventData&) override { Add("begin"); }
    // The delta is cut to a whole number, so a move from 500 to 510 is logged as "drag 10".
    void OnDrag(PointerEventData& e) override { Add("drag " + std::to_string(static_cast<int>(e.delta.x))); }
    void OnEndDrag(PointerEventData&) override { Add("end"); }

private:
    void Add(const std::string& what) { log->push_back(GetGameObject().Name() + " " + what); }
};

// Replaces the click handling: clicks pass to the normal handling only while allowed.
class GuardedButton : public Cloneable<GuardedButton, Button> {
public:
    bool allow = false;
    void OnPointerClick(PointerEventData& e) override {
        // The onClick listeners run from the base handler, so leaving out this call is enough to
        // keep them silent.
        if (allow) Button::OnPointerClick(e);
    }
};

class EventSystemTest : public uitest::UiTest {
protected:
    EventSystemTest() { events = &GameObject::Create("EventSystem").AddComponent<EventSystem>(); }

    // A raycast target of the given size with its centre at a screen point.
    // A 200 x 200 scroll view at (500, 500) whose content of the given size hangs from its top left.
    struct ScrollView {
        GameObject& view;
        ScrollRect& scroll;
        RectTransform& content;
    };
    // The result holds references into the scene, so they may be used only until the view is
    // destroyed.
    ScrollView MakeScrollView(Vector2 contentSize) {
        GameObject& view = Target("View", {500, 500}, {200, 200});
        ScrollRect& scroll = view.AddComponent<ScrollRect>();
        RectTransform& content = *Widget("Content", contentSize, &view).GetComponent<RectTransform>();
        // With anchors and pivot at the top left the content starts at (0, 0). Moving it up then
        // gives a positive y and moving it left a negative x, as the expected values in the tests
        // are written.
        content.SetAnchors({0, 1}, {0, 1});
        content.SetPivot({0, 1});
        scroll.SetContent(&content);
        return {view, scroll, content};
    }
    // Anchors at the parent's bottom left make the position an offset from that corner. Directly
    // under the canvas this is a screen point, but under another target it is not, so tests that
    // want a child in the middle pass (0, 0) and then set its anchors to 0.5.
    GameObject& Target(const char* name, Vector2 centre, Vector2 size, GameObject* parent = nullptr) {
        GameObject& o = Widget(name, size, parent);
        auto* rect = o.GetComponent<RectTransform>();
        rect->SetAnchors({0, 0}, {0, 0});
        rect->SetAnchoredPosition(centre);
        o.AddComponent<Box>();
        return o;
    }
    // One call is one frame, so a press and its release take two calls.
    void MouseAt(Vector2 p, bool down) {
        Input::SetMousePosition(p);
        Input::SetMouseButton(0, down);
        engine.RunFrame();
    }
    void Tap(Vector2 p) {
        MouseAt(p, true);
        MouseAt(p, false);
    }

    EventSystem* events = nullptr;
    std::vector<std::string> log;
};

} // namespace

TEST_F(EventSystemTest, ClickUnlessTheDragThresholdIsPassed) {
    GameObject& view = Target("View", {500, 500}, {400, 400});
    view.AddComponent<Recorder>().log = &log;
    events->SetPixelDragThreshold(10);
    struct Case {
        float move;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"View down", "View up", "View click"}},
        {9, {"View down", "View up", "View click"}},
        // The press and the drag are one object: it is dragged and still clicked on release there.
        {10, {"View down", "View begin", "View drag 10", "View up", "View click", "View end"}},
    };
    // The threshold counts as passed at exactly 10 pixels: 9 is still a plain click, while 10
    // begins the drag and delivers its first movement in the same frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        log.clear();
        MouseAt({500, 500}, true);
        MouseAt({500 + c.move, 500}, true);
        MouseAt({500 + c.move, 500}, false);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(EventSystemTest, ADragTakenByAnAncestorCancelsTheClickOfTheButtonBelow) {
    GameObject& view = Target("View", {500, 500}, {400, 400});
    view.AddComponent<Recorder>().log = &log;
    GameObject& item = Target("Item", {0, 0}, {100, 100}, &view);
    // Puts the button's centre at (500, 500), so the tap at 510 and the later press both land on
    // it.
    item.GetComponent<RectTransform>()->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    int clicks = 0;
    item.AddComponent<Button>().onClick.AddListener([&] { ++clicks; });

    Tap({510, 500});
    EXPECT_EQ(clicks, 1) << "a tap on the button";
    EXPECT_TRUE(log.empty()) << "the button took the press; the view saw nothing";

    // The press belongs to the button but the drag bubbles up to the view, so the view logs no
    // down or up. Because the dragged object is not the pressed one, the click is dropped; when
    // both are the same object, as in the threshold test, the click stays.
    MouseAt({500, 500}, true);
    MouseAt({520, 500}, true);
    MouseAt({540, 500}, true);
    MouseAt({540, 500}, false);
    EXPECT_EQ(clicks, 1) << "the drag went to the view";
    EXPECT_EQ(log, (std::vector<std::string>{"View begin", "View drag 20", "View drag 20", "View end"}));
}

TEST_F(EventSystemTest, EventsReachTheTopMostTargetAndBubbleToTheFirstHandler) {
    GameObject& back = Target("Back", {500, 500}, {400, 400});
    back.AddComponent<Recorder>().log = &log;
    GameObject& front = Target("Front", {500, 500}, {100, 100});
    GameObject& label = Target("Label", {0, 0}, {50, 50}, &front);
    label.GetComponent<RectTransform>()->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    front.AddComponent<Recorder>().log = &log;
    // Lies over both other targets and is made last, so it would take the taps if it were a
    // raycast target.
    GameObject& ignored = Target("Ignored", {500, 500}, {400, 400});
    ignored.GetComponent<Box>()->SetRaycastTarget(false);

    Tap({500, 500}); // the label is drawn last; it has no handler, its parent does
    Tap({650, 500}); // only the back is there
    EXPECT_EQ(
        log, (std::vector<std::string>{"Front down", "Front up", "Front click", "Back down", "Back up", "Back click"}));

    log.clear();
    GameObject& over = GameObject::Create("Overlay");
    over.AddComponent<Canvas>().SetSortingOrder(5);
    Target("Cover", {500, 500}, {100, 100}, &over).AddComponent<Recorder>().log = &log;
    Tap({500, 500});
    EXPECT_EQ(log, (std::vector<std::string>{"Cover down", "Cover up", "Cover click"})) << "the higher canvas wins";
}

TEST_F(EventSystemTest, ATouchWinsOverTheMouseAndAReleaseElsewhereIsNoClick) {
    GameObject& a = Target("A", {200, 200}, {100, 100});
    a.AddComponent<Recorder>().log = &log;
    GameObject& b = Target("B", {600, 200}, {100, 100});
    b.AddComponent<Recorder>().log = &log;
    // The mouse goes down over B in the same frame in which a touch begins on A. B logs nothing,
    // so the mouse is passed over while there is a touch.
    Input::SetMousePosition({600, 200});
    Input::SetMouseButton(0, true);
    Input::SetTouches({{3, {200, 200}, {0, 0}, TouchPhase::Began}});
    engine.RunFrame();
    Input::SetTouches({{3, {200, 200}, {0, 0}, TouchPhase::Ended}});
    engine.RunFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"A down", "A up", "A click"}));

    log.clear();
    // Both pointers are let go for a frame, so that the next mouse press counts as a new one.
    Input::SetTouches({});
    Input::SetMouseButton(0, false);
    engine.RunFrame();
    // Far above the 400 pixels of the coming move, so the missing click is due to the release over
    // another object and not to a drag.
    events->SetPixelDragThreshold(1000);
    MouseAt({200, 200}, true);
    MouseAt({600, 200}, false);
    EXPECT_EQ(log, (std::vector<std::string>{"A down", "A up"}));
}

TEST_F(EventSystemTest, ButtonsClickOnlyWhenInteractableAndEnabled) {
    GameObject& o = Target("Button", {300, 300}, {100, 100});
    Button& button = o.AddComponent<Button>();
    int clicks = 0;
    button.onClick.AddListener([&] { ++clicks; });
    Tap({300, 300});
    button.SetInteractable(false);
    Tap({300, 300});
    // Set back so that the third tap tests the disabled state alone. Of the three taps only the
    // first may count.
    button.SetInteractable(true);
    button.SetEnabled(false);
    Tap({300, 300});
    EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, ADerivedButtonCanReplaceTheNormalClickHandling) {
    GameObject& o = Target("Guarded", {300, 300}, {100, 100});
    auto& button = o.AddComponent<GuardedButton>();
    int clicks = 0;
    button.onClick.AddListener([&] { ++clicks; });
    Tap({300, 300});
    EXPECT_EQ(clicks, 0);
    button.allow = true;
    Tap({300, 300});
    EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, AScrollViewDragMovesItsContentWithinItsBounds) {
    auto [view, scroll, content] = MakeScrollView({200, 600});
    scroll.SetHorizontal(false);
    events->SetPixelDragThreshold(5);
    struct Step {
        float y;
        float expected;
    };
    // Content 600 high in a 200 high view: it may move up by 0 to 400.
    const Step steps[] = {{550, 50}, {700, 200}, {1200, 400}, {300, 0}, {520, 20}};
    // Positions follow from the distance to this press, limited to 0 to 400: y 1200 asks for 700
    // and gives 400, 300 asks for -200 and gives 0. Then 520 gives 20, counted from the press and
    // not from the last clamped position.
    MouseAt({500, 500}, true);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.y);
        // The pointer is also 30 to the right of the press, which must not show in x because
        // horizontal movement is off.
        MouseAt({530, s.y}, true);
        EXPECT_EQ(content.AnchoredPosition(), Vector2(0, s.expected)) << "vertical only";
    }
    MouseAt({530, 520}, false);
    EXPECT_FALSE(scroll.Dragging());
}

TEST_F(EventSystemTest, TheWheelOverAScrollViewMovesItsContentWithinItsBounds) {
    struct Case {
        const char* name;
        bool horizontal, vertical;
        Vector2 mouse;
        std::vector<Vector2> wheel; // one entry a frame
        Vector2 expected;
    };
    // Content 600 x 600 in a 200 x 200 view centred at (500, 500), starting at its top-left: it may
    // move up by 0 to 400 and left by 0 to 400. 20 units a notch.
    const Case cases[] = {
        {"wheel down shows what is below", false, true, {500, 500}, {{0, -1}, {0, -2}}, {0, 60}},
        {"wheel up at the top stays", false, true, {500, 500}, {{0, 3}}, {0, 0}},
        {"down past the end stops at the bottom", false, true, {500, 500}, {{0, -50}}, {0, 400}},
        {"down then up again", false, true, {500, 500}, {{0, -5}, {0, 2}}, {0, 60}},
        {"outside the view nothing moves", false, true, {700, 500}, {{0, -2}}, {0, 0}},
        {"sideways wheel on a vertical view", false, true, {500, 500}, {{3, 0}}, {0, 0}},
        {"a sideways view takes the vertical wheel sideways", true, false, {500, 500}, {{0, -2}}, {-40, 0}},
        {"both axes", true, true, {450, 550}, {{1, -1}}, {-20, 20}},
    };
    // At 20 units a notch, -1 and -2 give 20 + 40 = 60, and -5 then +2 give 100 - 40 = 60. A wheel
    // move of -50 asks for 1000 and stops at 400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [view, scroll, content] = MakeScrollView({600, 600});
        scroll.SetHorizontal(c.horizontal);
        scroll.SetVertical(c.vertical);
        int changes = 0;
        scroll.onValueChanged.AddListener([&](Vector2) { ++changes; });
        Input::SetMousePosition(c.mouse);
        for (const Vector2& notches : c.wheel) {
            Input::AddScroll(notches);
            engine.RunFrame();
        }
        // A frame without new notches: the content must stay put, so each notch counts once.
        engine.RunFrame();
        EXPECT_EQ(content.AnchoredPosition(), c.expected);
        // The change event is expected exactly where the content moved; a wheel move that is
        // clamped away raises none.
        EXPECT_EQ(changes > 0, !(c.expected == Vector2(0, 0)));
        // The next case builds its view at the same place, so this one is removed first, with a
        // frame run after it.
        GameObject::Destroy(&view);
        engine.RunFrame();
    }
}

TEST_F(EventSystemTest, TheWheelWaitsWhileTheScrollViewIsDragged) {
    auto [view, scroll, content] = MakeScrollView({200, 600});
    events->SetPixelDragThreshold(5);
    MouseAt({500, 500}, true);
    MouseAt({500, 550}, true);
    ASSERT_TRUE(scroll.Dragging());
    // Three notches would add 60, but the drag keeps the content at 50. They are dropped and not
    // saved up: after the release a new -3 gives 50 + 60 = 110, not 170.
    Input::AddScroll({0, -3});
    MouseAt({500, 550}, true);
    EXPECT_EQ(content.AnchoredPosition(), Vector2(0, 50)) << "the content stays under the pointer";
    MouseAt({500, 550}, false);
    Input::AddScroll({0, -3});
    engine.RunFrame();
    EXPECT_EQ(content.AnchoredPosition(), Vector2(0, 110));
}

TEST_F(EventSystemTest, PressingAndDraggingASliderSetsItsValueUnlessItIsNotInteractable) {
    GameObject& o = Target("Slider", {300, 100}, {200, 20});
    Slider& slider = o.AddComponent<Slider>();
    slider.SetRange(0, 10);
    // The slider spans x 200 to 400, so 250 is a quarter of the way and gives 2.5 of 10, and 360
    // gives 160 / 200 * 10 = 8.
    MouseAt({250, 100}, true);
    EXPECT_EQ(slider.Value(), 2.5f);
    MouseAt({360, 100}, true);
    EXPECT_EQ(slider.Value(), 8.0f);
    MouseAt({900, 100}, true);
    EXPECT_EQ(slider.Value(), 10.0f) << "clamped at the end";
    MouseAt({900, 100}, false);
    slider.SetInteractable(false);
    // This is the slider's left end, which would set the value to 0 if it still took input.
    Tap({200, 100});
    EXPECT_EQ(slider.Value(), 10.0f);
}

TEST_F(EventSystemTest, ContentSmallerThanTheViewStaysAtItsStartAndSideways) {
    auto [view, scroll, content] = MakeScrollView({400, 100});
    events->SetPixelDragThreshold(0);
    struct Step {
        float x, y;
        Vector2 expected;
    };
    // 400 wide in 200: it may move left by 0 to 200; 100 high in 200: it stays at the top.
    const Step steps[] = {{450, 560, {-50, 0}}, {100, 300, {-200, 0}}, {900, 500, {0, 0}}};
    // Counted from this press, x 450 gives -50, 100 asks for -400 and stops at -200, and 900 asks
    // for 400 and stops at 0. The vertical moves change nothing.
    MouseAt({500, 500}, true);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        MouseAt({s.x, s.y}, true);
        EXPECT_EQ(content.AnchoredPosition(), s.expected);
    }
    MouseAt({900, 500}, false);
}
