// The frame loop: runs each frame's steps in a fixed order and paces the frames to the frame rate,
// sleeping on what may want a frame rather than busy-waiting; both are set out above the class.
// Thread rule: everything on the thread that created the Engine, except Post and Wake.
// Lifetime: one per program (or per test); Current() is the live one.
#pragma once

#include "engine/core/Clock.h"
#include "engine/routine/RoutineScheduler.h"
#include "engine/routine/SynchronizationContext.h"
#include "engine/routine/TimerQueue.h"
#include "engine/runtime/FrameService.h"
#include "engine/runtime/FrameTime.h"
#include "engine/runtime/PollWait.h"
#include "engine/runtime/WaitSet.h"
#include "engine/scene/SceneHost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {

class Component;
class GameObject;

// One frame, in this order:
//   1. time: game time advances by the clock's delta times the time scale; frame count + 1
//   2. main-thread posts (the synchronization context's queue)
//   3. services (network: transfers progress, completions are raised)
//   4. fixed steps due since the last frame (OnFixedUpdate), fixedDeltaTime of game time each
//   5. OnStart of components that have not started yet
//   6. OnFrame of every active, enabled component, in the order they were added
//   7. routines: those made ready by a completion, those waiting one frame, due seconds waits
//   8. repeating timers that are due
//   9. the UI rebuild: dirty widgets (layout, vertices, material), each once, then its mesh effects
//      in component order (FrameService::OnUiRebuild)
//  10. the draw (FrameService::OnDraw)
//  11. routines waiting for the end of the frame
//  12. deferred destruction of objects and components
//  13. the log's buffered lines are written (Log::FlushBuffered)
// Pacing: with a frame rate in force (the target, or the platform's when the target is -1), a
// frame that something wants (a routine waiting for a frame or its end, a request, a post, a
// finished transfer, a ready descriptor that a service added to the wait, such as the web view's
// GLib context) starts one frame period after the previous one began; with nothing wanted the
// loop sleeps until the next seconds wait or timer, a post, a finished transfer or a ready
// descriptor. Transfers move on inside that sleep. One exception keeps ready work fast: a routine
// hosted by the component granted ready work (the update flow) may ask for the next frame at once
// (RequestReadyFrame), and a transfer such a routine sent asks for it at once when it finishes.
// Every other component and routine is paced. With no frame rate (0) the loop is unpaced: the next
// frame starts at once whenever something wants it. Nothing busy-waits.
class Engine final : public SceneHost {
public:
    static constexpr int NEVER_SLEEP = -1;
    // What a target frame rate of -1 stands for on that platform: what engines use on desktops
    // and on phones.
    static constexpr int DESKTOP_FRAME_RATE = 60;
    static constexpr int MOBILE_FRAME_RATE = 30;
    static int DefaultFrameRate(bool mobilePlatform) { return mobilePlatform ? MOBILE_FRAME_RATE : DESKTOP_FRAME_RATE; }

    explicit Engine(std::shared_ptr<Clock> clock = std::make_shared<RealClock>());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();

    const FrameTime& Time() const { return m_Time; }
    void SetTimeScale(float scale) { m_Time.timeScale = scale; }
    void SetFixedDeltaTime(double seconds) { m_Time.fixedDeltaTime = seconds; }
    Clock& GetClock() const { return *m_Clock; }

    // -1 means the platform's frame rate (SetPlatformFrameRate).
    int TargetFrameRate() const { return m_TargetFrameRate; }
    void SetTargetFrameRate(int fps) { m_TargetFrameRate = fps; }
    // The rate a target of -1 stands for; 0 (a bare engine's, as tests and tools make it) leaves
    // the loop unpaced. The launcher sets DefaultFrameRate of its platform. It belongs to the host
    // program: a change from inside a frame (a component, a routine, the game logic) is ignored.
    void SetPlatformFrameRate(int fps) {
        if (!m_InFrame) m_PlatformFrameRate = fps;
    }
    // The frames per second the loop is paced to now; 0 when unpaced.
    int FrameRate() const;

    // Names the one component whose routines may skip pacing while they have work ready; false
    // (and nothing changes) when another live component holds the grant.
    bool GrantReadyWork(const Component& host);
    // From a routine step of the granted component: the next frame starts at once. Ignored from
    // anywhere else, so neither components nor the game logic's routines can unpace the loop.
    void RequestReadyFrame();
    // True while a routine step of the granted component runs.
    bool InReadyWorkRoutine() const;
    int SleepTimeout() const { return m_SleepTimeout; }
    void SetSleepTimeout(int timeout) { m_SleepTimeout = timeout; }

    // Runs one frame; false once Stop() was called.
    bool RunFrame();
    // Runs frames, paced as described above, until Stop().
    void Run();
    void Stop();
    bool IsStopping() const { return m_Stop; }
    // Runs frames, paced like Run(), until done() holds or timeoutSeconds of real time passed;
    // returns done().
    // With a manual clock, timed waits are not slept on: the caller steps the clock.
    bool RunUntil(const std::function<bool()>& done, double timeoutSeconds);
    void RequestFrame() { m_FrameRequested = true; }

    // Calls OnApplicationPause(paused) on every live component.
    void SetPaused(bool paused);

    // Any thread: runs callback on the main thread during the next frame.
    void Post(std::function<void()> callback) { m_MainContext.Post(std::move(callback)); }
    MainThreadContext& MainContext() { return m_MainContext; }
    RoutineScheduler& Routines() override { return m_Routines; }
    TimerQueue& Timers() override { return m_Timers; }
    Engine& HostEngine() override { return *this; }
    double SceneTime() const override { return m_Time.time; }

    // Scene roots.
    GameObject* FindRoot(std::string_view name) const;
    const std::vector<std::unique_ptr<GameObject>>& Roots() const { return m_Roots; }
    // Destroys every object now (shutdown and tests), calling OnDestroy.
    void DestroyAll();

    template <class T>
    T& GetService() {
        auto it = m_Services.find(std::type_index(typeid(T)));
        if (it != m_Services.end()) return static_cast<T&>(*it->second);
        auto service = std::make_unique<T>(*this);
        T& ref = *service;
        AddService(std::type_index(typeid(T)), std::move(service));
        return ref;
    }

    // Wakes an idle wait from any thread.
    void Wake();

private:
    friend class GameObject;
    friend class Component;

    void AddService(std::type_index type, std::unique_ptr<FrameService> service);
    void RegisterComponent(Component& c) override;
    void UnregisterComponent(Component& c) override;
    void ScheduleDestroy(GameObject* object) override;
    void ScheduleDestroy(Component* component) override;
    void RunDestructions();
    void CompactComponents();
    void IdleWait(double realSeconds);
    // Waits between paced frames until the next one is due (see the pacing above the class).
    void PacedWait(std::chrono::steady_clock::time_point frameStart, int fps,
                   std::chrono::steady_clock::time_point limit);
    // One sleep of the idle owner (or the wake condition); returns what the service reported.
    // withServices false: a plain sleep without the services' descriptors and limits.
    IdleActivity SleepOnce(double realSeconds, bool withServices = true);
    bool HasImmediateWork() const;
    // Real seconds until the next timed item, or negative when nothing is timed.
    double SecondsUntilNextDue();
    std::unique_ptr<GameObject> TakeRoot(GameObject& object) override;
    std::vector<std::unique_ptr<GameObject>> DetachAll(const std::vector<GameObject*>& doomed);
    void AddRoot(std::unique_ptr<GameObject> object) override;

    std::shared_ptr<Clock> m_Clock;
    FrameTime m_Time;
    double m_LastClock = 0.0;
    int m_TargetFrameRate = -1;
    int m_PlatformFrameRate = -1;
    int m_SleepTimeout = 0;
    bool m_Stop = false;
    bool m_FrameRequested = false;
    bool m_ReadyFrameRequested = false;
    const Component* m_ReadyWorkHost = nullptr;
    bool m_InFrame = false;

    std::mutex m_WaitMutex;
    std::condition_variable m_WaitCv;
    std::atomic<bool> m_WakeFlag{false};
    // Used instead of the condition variable when services add descriptors but none owns the wait.
    PollWait m_PollWait;
    WaitSet m_WaitSet;

    MainThreadContext m_MainContext;
    SynchronizationContext* m_PreviousContext = nullptr;
    RoutineScheduler m_Routines;
    TimerQueue m_Timers;
    std::vector<std::unique_ptr<GameObject>> m_Roots;
    std::vector<Component*> m_Components;
    std::vector<Component*> m_PendingStart;
    bool m_ComponentsDirty = false;
    std::vector<GameObject*> m_DestroyObjects;
    std::vector<Component*> m_DestroyComponents;
    std::unordered_map<std::type_index, std::unique_ptr<FrameService>> m_Services;
    std::vector<FrameService*> m_ServiceOrder;
    // Set on the main thread when the first service that owns the idle wait appears (the network
    // service appears at the first send); read by Wake from any thread.
    std::atomic<FrameService*> m_IdleOwner{nullptr};
    Engine* m_PreviousEngine = nullptr;
    SceneHost* m_PreviousScene = nullptr;
};

} // namespace engine
