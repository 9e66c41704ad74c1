// The pointer-event handler interfaces a component implements to receive events, and the helpers
// that deliver them: Execute calls every active, enabled handler on one object; GetEventHandler
// finds the first object, from a target up through its ancestors, that has such a handler.
// Thread rule: main thread only. Lifetime: interfaces only.
#pragma once

#include "engine/scene/GameObject.h"
#include "engine/ui/PointerEventData.h"

namespace engine {

struct IPointerDownHandler {
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
struct IPointerUpHandler {
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
struct IPointerClickHandler {
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
struct IBeginDragHandler {
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct IDragHandler {
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
struct IEndDragHandler {
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
// The mouse wheel over the object (PointerEventData::scrollDelta).
struct IScrollHandler {
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(PointerEventData& e) = 0;
};

namespace ExecuteEvents {

template <class Handler>
bool HasHandler(const GameObject& o) {
    for (auto& c : o.Components())
        if (dynamic_cast<Handler*>(c.get()) && c->IsActiveAndEnabled()) return true;
    return false;
}

// Calls fn on each active, enabled Handler of target; true when there was one.
template <class Handler, class F>
bool Execute(GameObject* target, F&& fn) {
    if (!target || !target->IsAlive()) return false;
    std::vector<WeakRef<Component>> handlers;
    for (auto& c : target->Components())
        if (dynamic_cast<Handler*>(c.get()) && c->IsActiveAndEnabled()) handlers.emplace_back(c.get());
    // A handler may destroy or disable the others; each is checked again just before its call.
    for (auto& ref : handlers)
        if (Component* c = ref.Get(); c && c->IsActiveAndEnabled()) fn(*dynamic_cast<Handler*>(c));
    return !handlers.empty();
}

template <class Handler>
GameObject* GetEventHandler(GameObject* target) {
    for (GameObject* o = target; o; o = o->Parent())
        if (HasHandler<Handler>(*o)) return o;
    return nullptr;
}

// Delivers to the first object from target upwards that handles it; returns that object.
template <class Handler, class F>
GameObject* ExecuteHierarchy(GameObject* target, F&& fn) {
    GameObject* handler = GetEventHandler<Handler>(target);
    if (handler) Execute<Handler>(handler, fn);
    return handler;
}

} // namespace ExecuteEvents

} // namespace engine
