// What a pointer event tells its handler: the pointer (finger id, or -1 for the mouse), where it is
// and where it was pressed (screen pixels), its movement since the last event, the objects it
// pressed, drags and is over, and whether a drag is under way.
// Thread rule: main thread only. Lifetime: held by the event system while its pointer is down.
#pragma once

#include "engine/core/Math.h"
#include "engine/scene/Object.h"

namespace engine {

class GameObject;

struct PointerEventData {
    int pointerId = -1;
    Vector2 position;
    Vector2 pressPosition;
    Vector2 delta;
    Vector2 scrollDelta;                 // the wheel's movement this frame, in notches (Input::MouseScrollDelta)
    WeakRef<GameObject> pointerEnter;    // top-most target under the pointer now
    WeakRef<GameObject> rawPointerPress; // what the press hit
    WeakRef<GameObject> pointerPress;    // the object that took the press (and may get the click)
    WeakRef<GameObject> pointerDrag;     // the object that gets the drag events
    bool dragging = false;
    bool eligibleForClick = false;
    int clickCount = 0;
};

} // namespace engine
