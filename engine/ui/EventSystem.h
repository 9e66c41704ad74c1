// Turns input into pointer events once per frame, sent to the target under the pointer or the
// first handler up its hierarchy.
// Thread rule: main thread only. Lifetime: a component; Current() is the first active one.
#pragma once

#include "engine/scene/Component.h"
#include "engine/ui/PointerEventData.h"

#include <map>

namespace engine {

class EventSystem : public Cloneable<EventSystem> {
public:
    static constexpr int DEFAULT_DRAG_THRESHOLD = 10;
    static EventSystem* Current();

    int PixelDragThreshold() const { return m_DragThreshold; }
    void SetPixelDragThreshold(int pixels) { m_DragThreshold = pixels < 0 ? 0 : pixels; }
    GameObject* CurrentSelectedGameObject() const { return m_Selected.Get(); }
    void SetSelectedGameObject(GameObject* selected) { m_Selected = selected; }

    // Reads the input of this frame and raises the events; OnFrame calls it. A touch (touches win
    // over the mouse) or the left mouse button presses the top-most raycast target; down, up and
    // click go to the first handler up the hierarchy; moving past the drag threshold (pixels) begins
    // a drag on the drag handler, then drag and end-drag events. A release elsewhere, or a drag taken
    // by another object, is no click. The mouse wheel goes to the first scroll handler up from what
    // is under the mouse.
    void Process();

protected:
    void OnAwake() override;
    void OnDestroy() override;
    // Only the current event system reads the input, so a second one raises nothing twice.
    void OnFrame() override {
        if (Current() == this) Process();
    }

private:
    void Press(PointerEventData& e);
    void Move(PointerEventData& e, const Vector2& position);
    void Release(PointerEventData& e);
    void Scroll(PointerEventData& e);
    GameObject* Raycast(const Vector2& position);

    int m_DragThreshold = DEFAULT_DRAG_THRESHOLD;
    WeakRef<GameObject> m_Selected;
    std::map<int, PointerEventData> m_Pointers;
};

} // namespace engine
