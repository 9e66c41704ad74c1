#include "Core/ui/ButtonDragComponent.h"

#include "engine/core/LogSinks.h"
#include "engine/input/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiTestFixture.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

class Box : public Cloneable<Box, Graphic> {};

// A scroll view "View" (400 x 400 at the screen point (500, 500)) whose content "Content" is
// 1200 high; a row "Row" inside it holds the button "Item" at the view's centre. The button's
// great-grandparent is the view.
class ButtonDragComponentTest : public uitest::UiTest {
protected:
    ButtonDragComponentTest() {
        GameObject::Create("EventSystem").AddComponent<EventSystem>().SetPixelDragThreshold(10);
    }

    // Builds the tree from the top down. The ScrollRect has to be on the view before the button
    // component is added, because the component looks for it on creation. Without it the tree
    // keeps the same depth, so creation still succeeds.
    ButtonDragComponent& Build(bool withScrollView) {
        view = &Widget("View", {400, 400});
        auto* viewRect = view->GetComponent<RectTransform>();
        // Both anchors at the corner make the position below an offset from the parent's corner
        // instead of its centre.
        viewRect->SetAnchors({0, 0}, {0, 0});
        viewRect->SetAnchoredPosition({500, 500});
        view->AddComponent<Box>();
        GameObject& content = Widget("Content", {400, 1200}, view);
        if (withScrollView) {
            scroll = &view->AddComponent<ScrollRect>();
            scroll->SetContent(content.GetComponent<RectTransform>());
            scroll->SetHorizontal(false);
        }
        contentRect = content.GetComponent<RectTransform>();
        GameObject& row = Widget("Row", {400, 100}, &content);
        GameObject& item = Widget("Item", {200, 80}, &row);
        item.AddComponent<Box>();
        ButtonDragComponent& button = item.AddComponent<ButtonDragComponent>();
        button.onClick.AddListener([this] { log.push_back("click"); });
        button.onBeginDrag.Add([this](PointerEventData&) { log.push_back("begin"); });
        // The cast drops the fraction so that a step can be compared as text: a delta of 15.0 is
        // logged as "drag 15".
        button.onDrag.Add(
            [this](PointerEventData& e) { log.push_back("drag " + std::to_string(static_cast<int>(e.delta.y))); });
        button.onEndDrag.Add([this](PointerEventData&) { log.push_back("end"); });
        // Runs one frame with the finished tree before any mouse input arrives.
        engine.RunFrame();
        return button;
    }

    // Position and button state are both set before the frame, so the event system sees them
    // change together.
    void MouseAt(Vector2 p, bool down) {
        Input::SetMousePosition(p);
        Input::SetMouseButton(0, down);
        engine.RunFrame();
    }
    // Press at the view's centre, move up by 15 and then 10 per step, and release there, still
    // over the button (which reaches up to 540) for up to three steps.
    void DragUp(int steps) {
        MouseAt({500, 500}, true);
        float y = 500;
        // Three steps visit 515, 525 and 535, which is still below the button's top edge at 540. A
        // fourth would end at 545 and leave the button.
        for (int i = 1; i <= steps; ++i) MouseAt({500, y += (i == 1 ? 15.0f : 10.0f)}, true);
        MouseAt({500, y}, false);
    }

    GameObject* view = nullptr;
    // Stays null when Build is called without a scroll view.
    ScrollRect* scroll = nullptr;
    RectTransform* contentRect = nullptr;
    std::vector<std::string> log;
};

} // namespace

TEST_F(ButtonDragComponentTest, CreationFindsTheScrollViewThreeLevelsUpAndSetsStopScroll) {
    ButtonDragComponent& button = Build(true);
    EXPECT_EQ(button.ScrollRect.Get(), scroll);
    EXPECT_TRUE(ButtonDragComponent::StopScroll);
}

TEST_F(ButtonDragComponentTest, ADragScrollsTheListAndATapPressesTheButton) {
    Build(true);
    const Vector2 start = contentRect->AnchoredPosition();
    DragUp(3);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end"}))
        << "no click at the end of a scroll drag over the button, no onDrag";
    EXPECT_GT(contentRect->AnchoredPosition().y, start.y) << "the list followed the pointer up";
    EXPECT_FALSE(scroll->Dragging());
    EXPECT_TRUE(ButtonDragComponent::StopScroll);

    log.clear();
    // The button moved up together with the content, so the tap lands at 560, above the old top
    // edge at 540. Press and release share one point, so no drag begins.
    MouseAt({500, 560}, true);
    MouseAt({500, 560}, false);
    EXPECT_EQ(log, (std::vector<std::string>{"click"}));
}

TEST_F(ButtonDragComponentTest, TakingTheDragOverEndsTheListsDragAndSendsTheDragEventsToTheListeners) {
    ButtonDragComponent& button = Build(true);
    // Added after the logging listener from Build. It has to set the flag here, because by the
    // time the listeners run the flag is no longer the true left by creation.
    button.onBeginDrag.Add([](PointerEventData&) { ButtonDragComponent::StopScroll = true; });
    const Vector2 start = contentRect->AnchoredPosition();
    MouseAt({500, 500}, true);
    // Begins the drag: the list takes it, the listener takes it over, and the drag event of the
    // same frame already ends the list's drag.
    MouseAt({500, 515}, true);
    EXPECT_TRUE(ButtonDragComponent::StopScroll);
    EXPECT_FALSE(scroll->Dragging());
    MouseAt({500, 525}, true);
    MouseAt({500, 535}, true);
    EXPECT_EQ(contentRect->AnchoredPosition().y, start.y) << "the list never moved";
    // Released over the button (it reaches up to 540): the click comes while StopScroll is true,
    // so it presses the button.
    MouseAt({500, 535}, false);
    // The first drag event carries the whole 15 from the press and arrives in the frame that began
    // the drag. On release the click is delivered before the end of the drag.
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "drag 15", "drag 10", "drag 10", "click", "end"}));
}

TEST_F(ButtonDragComponentTest, WithoutAScrollViewItIsAPlainButtonWhoseDragListenersSkipOnDrag) {
    ButtonDragComponent& button = Build(false);
    EXPECT_FALSE(button.ScrollRect);
    MouseAt({500, 500}, true);
    MouseAt({500, 500}, false);
    DragUp(3);
    // The tap gives the click. The drag adds begin and end but neither onDrag nor a second click,
    // since no listener set StopScroll.
    EXPECT_EQ(log, (std::vector<std::string>{"click", "begin", "end"}));
}

TEST_F(ButtonDragComponentTest, FewerThanThreeAncestorsFailCreationAndItsDragsReachNoListener) {
    GameObject& parent = Widget("Parent", {400, 400});
    auto* rect = parent.GetComponent<RectTransform>();
    rect->SetAnchors({0, 0}, {0, 0});
    rect->SetAnchoredPosition({500, 500});
    GameObject& item = Widget("Item", {200, 80}, &parent);
    item.AddComponent<Box>();
    // The capture must exist before the component is added, because the error is logged during
    // that call.
    ScopedLogCapture logs;
    ButtonDragComponent& button = item.AddComponent<ButtonDragComponent>();
    EXPECT_TRUE((*logs).Contains(LogLevel::Error, "ButtonDragComponent on \"Item\" needs a great-grandparent"));
    EXPECT_TRUE(ButtonDragComponent::StopScroll) << "set before the failure";
    int reached = 0;
    button.onBeginDrag.Add([&](PointerEventData&) { ++reached; });
    button.onEndDrag.Add([&](PointerEventData&) { ++reached; });
    int clicks = 0;
    button.onClick.AddListener([&] { ++clicks; });
    engine.RunFrame();
    DragUp(2);
    EXPECT_EQ(reached, 0);
    MouseAt({500, 500}, true);
    MouseAt({500, 500}, false);
    // The counter runs through both the drag and the tap, so 1 means that just one of the two
    // gestures pressed the button.
    EXPECT_EQ(clicks, 1);
}
