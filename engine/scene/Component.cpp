/*
 * Connects a component to its object's scene, whose scheduler and timer queue do the work behind
 * the routine and timer calls. These calls reach the scene through GetGameObject, so they throw on
 * a component that is not attached. TearDown ends everything the component hosts and can be called
 * again without effect.
 */
#include "engine/scene/Component.h"

#include "engine/core/Guarded.h"
#include "engine/routine/RoutineScheduler.h"
#include "engine/routine/TimerQueue.h"
#include "engine/scene/GameObject.h"

#include <stdexcept>
#include <typeinfo>

namespace engine {

Component::~Component() = default;

void Component::TearDown() {
    if (m_Destroying) return;
    // Set before OnDestroy, so a nested TearDown returns early and AcceptsRoutines already answers
    // false.
    m_Destroying = true;
    Guarded([&] { OnDestroy(); });
    SceneHost& scene = GetGameObject().Scene();
    scene.Routines().StopAll(*this);
    scene.Timers().CancelAll(*this);
    scene.UnregisterComponent(*this);
}

GameObject& Component::GetGameObject() const {
    if (!m_GameObject) throw MissingReferenceError("the component is not attached to an object");
    return *m_GameObject;
}

Transform& Component::GetTransform() const { return GetGameObject().GetTransform(); }

Engine& Component::GetEngine() const { return GetGameObject().GetEngine(); }

bool Component::IsActiveAndEnabled() const {
    // Tests the pointer itself rather than calling GetGameObject, so an unattached component gives
    // false instead of an exception.
    return m_Enabled && m_GameObject && m_GameObject->ActiveInHierarchy() && !m_Destroying;
}

RoutineHandle Component::StartRoutine(Routine routine, std::string name) {
    return GetGameObject().Scene().Routines().Start(*this, std::move(routine), std::move(name));
}

void Component::StopRoutine(const RoutineHandle& handle) { GetGameObject().Scene().Routines().Stop(handle); }

void Component::StopRoutine(std::string_view name) { GetGameObject().Scene().Routines().StopByName(*this, name); }

void Component::StopAllRoutines() { GetGameObject().Scene().Routines().StopAll(*this); }

void Component::InvokeRepeating(std::string name, std::function<void()> fn, double delay, double period) {
    SceneHost& scene = GetGameObject().Scene();
    // The queue gets an absolute due time: a delay of 3 at scene time 12 is first due at 15.
    scene.Timers().Add(*this, std::move(name), std::move(fn), scene.SceneTime() + delay, period);
}

void Component::CancelInvoke(std::string_view name) { GetGameObject().Scene().Timers().Cancel(*this, name); }

void Component::CancelInvoke() { GetGameObject().Scene().Timers().CancelAll(*this); }

bool Component::IsInvoking(std::string_view name) const {
    // A cancelled timer can still be in the list, so a matching name alone is not enough.
    for (auto& t : m_Timers)
        if (t->name == name && !t->cancelled) return true;
    return false;
}

size_t Component::InvokeCount() const {
    size_t due = 0;
    for (auto& t : m_Timers)
        if (!t->cancelled) ++due;
    return due;
}

std::unique_ptr<Component> Component::CloneComponent() const {
    // Reached when a cloned tree holds a type without an override; typeid reports the object's
    // actual class.
    throw std::logic_error(std::string("component type cannot be cloned: ") + typeid(*this).name());
}

} // namespace engine
