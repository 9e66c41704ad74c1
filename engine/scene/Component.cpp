#include "engine/scene/Component.h"

#include "engine/core/Guarded.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <stdexcept>
#include <typeinfo>

namespace engine {

Component::~Component() = default;

void Component::TearDown() {
    if (m_Destroying) return;
    m_Destroying = true;
    Guarded([&] { OnDestroy(); });
    Engine& engine = GetEngine();
    engine.Routines().StopAll(*this);
    engine.Timers().CancelAll(*this);
    engine.UnregisterComponent(*this);
}

GameObject& Component::GetGameObject() const {
    if (!m_GameObject) throw MissingReferenceError("the component is not attached to an object");
    return *m_GameObject;
}

Transform& Component::GetTransform() const { return GetGameObject().GetTransform(); }

Engine& Component::GetEngine() const { return GetGameObject().GetEngine(); }

bool Component::IsActiveAndEnabled() const {
    return m_Enabled && m_GameObject && m_GameObject->ActiveInHierarchy() && !m_Destroying;
}

RoutineHandle Component::StartRoutine(Routine routine, std::string name) {
    return GetEngine().Routines().Start(*this, std::move(routine), std::move(name));
}

void Component::StopRoutine(const RoutineHandle& handle) { GetEngine().Routines().Stop(handle); }

void Component::StopRoutine(std::string_view name) { GetEngine().Routines().StopByName(*this, name); }

void Component::StopAllRoutines() { GetEngine().Routines().StopAll(*this); }

void Component::InvokeRepeating(std::string name, std::function<void()> fn, double delay, double period) {
    Engine& e = GetEngine();
    e.Timers().Add(*this, std::move(name), std::move(fn), e.Time().time + delay, period);
}

void Component::CancelInvoke(std::string_view name) { GetEngine().Timers().Cancel(*this, name); }

void Component::CancelInvoke() { GetEngine().Timers().CancelAll(*this); }

bool Component::IsInvoking(std::string_view name) const {
    for (auto& t : m_Timers)
        if (t->name == name && !t->cancelled) return true;
    return false;
}

std::unique_ptr<Component> Component::CloneComponent() const {
    throw std::logic_error(std::string("component type cannot be cloned: ") + typeid(*this).name());
}

} // namespace engine
