// Base of every behaviour attached to a scene object. The frame loop calls its steps: when
// created (OnAwake), on its first frame before its first per-frame step (OnStart), every frame
// (OnFrame), every fixed step (OnFixedUpdate), on pause/resume and when destroyed (OnDestroy).
// It hosts routines and repeating timers, which end when it is destroyed.
// Thread rule: main thread only. Lifetime: owned by its GameObject; destroyed at frame end.
#pragma once

#include "engine/routine/Routine.h"
#include "engine/routine/RoutineHost.h"
#include "engine/scene/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;
class GameObject;
class Transform;

class Component : public Object, public RoutineHost {
public:
    Component() = default;
    ~Component() override;

    GameObject& GetGameObject() const;
    bool HasGameObject() const { return m_GameObject != nullptr; }
    Transform& GetTransform() const;
    Engine& GetEngine() const;
    bool Enabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsActiveAndEnabled() const;

    // Runs the routine's first step at once, then drives it from the frame loop.
    RoutineHandle StartRoutine(Routine routine, std::string name = {});
    void StopRoutine(const RoutineHandle& handle);
    void StopRoutine(std::string_view name);
    void StopAllRoutines();
    size_t RoutineCount() const { return m_Routines.size(); }
    bool AcceptsRoutines() const override { return IsAlive() && !m_Destroying; }

    // Calls fn after delay seconds of game time, then every period seconds, until cancelled.
    void InvokeRepeating(std::string name, std::function<void()> fn, double delay, double period);
    void CancelInvoke(std::string_view name);
    void CancelInvoke();
    bool IsInvoking(std::string_view name) const;
    // The calls InvokeRepeating scheduled that are still due (cancelled ones not counted).
    size_t InvokeCount() const;

    // Copy used when an object template is cloned; components that templates carry override it.
    virtual std::unique_ptr<Component> CloneComponent() const;

protected:
    // A copy belongs to no object yet and hosts nothing.
    Component(const Component& other) : Object(other), RoutineHost(other), m_Enabled(other.m_Enabled) {}

    virtual void OnAwake() {}
    virtual void OnStart() {}
    virtual void OnFrame() {}
    virtual void OnFixedUpdate() {}
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnDestroy() {}

private:
    friend class GameObject;
    friend class Engine;
    // The one teardown of a component, whichever way it goes: OnDestroy, then its routines stop,
    // its timers are cancelled and the engine forgets it. Leaves the owner's list to the caller.
    void TearDown();

    GameObject* m_GameObject = nullptr;
    bool m_Enabled = true;
    bool m_Started = false;
    bool m_Destroying = false;
    size_t m_EngineIndex = 0;
};

// Gives a component a CloneComponent that copies it.
template <class Derived, class Base = Component>
class Cloneable : public Base {
public:
    using Base::Base;
    std::unique_ptr<Component> CloneComponent() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

} // namespace engine
