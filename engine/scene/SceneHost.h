// What a scene lives in: the frame loop that owns its root objects, runs its components' steps,
// hosts their routines and timers and destroys what was destroyed at the end of a frame. The
// scene reaches that loop only through this interface, so it never depends on the runtime above.
// Thread rule: main thread only. Lifetime: outlives every object of its scene; Current() is the
// live one (the newest that still exists).
#pragma once

#include <memory>

namespace engine {

class Component;
class Engine;
class GameObject;
class RoutineScheduler;
class TimerQueue;

class SceneHost {
public:
    static SceneHost* Current();

    virtual Engine& HostEngine() = 0;
    virtual RoutineScheduler& Routines() = 0;
    virtual TimerQueue& Timers() = 0;
    // Game time of the current frame.
    virtual double SceneTime() const = 0;

protected:
    SceneHost() = default;
    ~SceneHost() = default;
    SceneHost(const SceneHost&) = delete;
    SceneHost& operator=(const SceneHost&) = delete;
    // Makes host the current one and returns the one it replaces.
    static SceneHost* MakeCurrent(SceneHost* host);

private:
    friend class Component;
    friend class GameObject;

    virtual void AddRoot(std::unique_ptr<GameObject> object) = 0;
    virtual std::unique_ptr<GameObject> TakeRoot(GameObject& object) = 0;
    virtual void RegisterComponent(Component& component) = 0;
    virtual void UnregisterComponent(Component& component) = 0;
    virtual void ScheduleDestroy(GameObject* object) = 0;
    virtual void ScheduleDestroy(Component* component) = 0;
};

} // namespace engine
