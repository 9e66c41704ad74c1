/*
 * Advances game time, gives posts, services, components, routines and timers their turn, then
 * sleeps until something wants the next frame. Run and RunUntil alternate RunFrame with a wait,
 * PacedWait when a frame rate is in force and IdleWait otherwise, and both sleep through
 * SleepOnce. Wake may come from another thread, so it leaves m_WakeFlag set, which both waits
 * check before sleeping. Components are raw pointers in m_Components, where unregistering leaves a
 * null slot until compaction; scheduled destruction waits for the end of the frame.
 */
#include "engine/runtime/Engine.h"

#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/routine/Task.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace engine {

namespace {
Engine* g_Current = nullptr;
// Fixed steps caught up in one frame at most; a longer stall drops the backlog.
constexpr int MAX_FIXED_STEPS_PER_FRAME = 50;
// Destruction rounds in one frame at most: an OnDestroy that always destroys another object
// must not hang the frame.
constexpr int MAX_DESTRUCTION_ROUNDS = 100;
} // namespace

// Saves the engine, scene and synchronization context that were current, so engines nest like a
// stack: the destructor puts each one back only if this engine's is still the current one.
Engine::Engine(std::shared_ptr<Clock> clock) : m_Clock(std::move(clock)), m_MainContext([this] { Wake(); }) {
    m_PreviousEngine = g_Current;
    g_Current = this;
    m_PreviousScene = MakeCurrent(this);
    m_PreviousContext = SynchronizationContext::Current();
    SynchronizationContext::SetCurrent(&m_MainContext);
    m_LastClock = m_Clock->Now();
}

Engine::~Engine() {
    DestroyAll();
    m_MainContext.DropPending();
    DestroyDetachedTasks(m_MainContext);
    // Cleared before the services are freed: a Wake that starts after this takes the condition
    // variable path and does not touch a dead owner.
    m_IdleOwner = nullptr;
    m_ServiceOrder.clear();
    m_Services.clear();
    if (g_Current == this) g_Current = m_PreviousEngine;
    if (SceneHost::Current() == this) MakeCurrent(m_PreviousScene);
    if (SynchronizationContext::Current() == &m_MainContext) SynchronizationContext::SetCurrent(m_PreviousContext);
}

Engine* Engine::Current() { return g_Current; }

void Engine::AddService(std::type_index type, std::unique_ptr<FrameService> service) {
    FrameService* raw = service.get();
    m_Services.emplace(type, std::move(service));
    m_ServiceOrder.push_back(raw);
    if (!m_IdleOwner.load() && raw->OwnsIdleWait()) m_IdleOwner.store(raw);
}

void Engine::Wake() {
    // The flag is set before the owner is read: a wait that begins in between sees the flag.
    m_WakeFlag = true;
    if (FrameService* owner = m_IdleOwner.load()) {
        owner->Wake();
    } else {
        m_PollWait.Wake();
        // Taking the mutex closes a gap: a sleeper that has just seen the flag unset holds it
        // until it blocks, so the notification cannot fall in between.
        std::lock_guard lock(m_WaitMutex);
        m_WaitCv.notify_all();
    }
}

bool Engine::RunFrame() {
    if (m_Stop) return false;
    // Whatever escapes a phase, the frame is over for the host program's settings.
    m_InFrame = true;
    struct FrameEnd {
        bool& inFrame;
        ~FrameEnd() { inFrame = false; }
    } frameEnd{m_InFrame};
    double now = m_Clock->Now();
    double dt = std::max(0.0, now - m_LastClock);
    m_LastClock = now;
    m_Time.unscaledDeltaTime = dt;
    m_Time.unscaledTime += dt;
    m_Time.deltaTime = dt * m_Time.timeScale;
    m_Time.time += m_Time.deltaTime;
    ++m_Time.frameCount;
    // Cleared before any callback runs, so a request made during this frame survives to the wait
    // after it.
    m_FrameRequested = false;
    m_ReadyFrameRequested = false;
    m_Routines.BeginFrame(m_Time.frameCount, m_Time.time);

    m_MainContext.RunPending();
    // Indexed, with the size read each pass: an OnFrame that creates a service through GetService
    // grows the vector, which would invalidate iterators.
    for (size_t i = 0; i < m_ServiceOrder.size(); ++i) Guarded([&] { m_ServiceOrder[i]->OnFrame(); });

    int steps = 0;
    // Time left over stays for later frames: with fixedTime 1.00, a step of 0.02 and time 1.05,
    // steps run to 1.02 and 1.04 and 0.01 carries over. A fixedDeltaTime of 0 or less turns fixed
    // steps off.
    while (m_Time.fixedDeltaTime > 0 && m_Time.fixedTime + m_Time.fixedDeltaTime <= m_Time.time) {
        if (++steps > MAX_FIXED_STEPS_PER_FRAME) {
            m_Time.fixedTime = m_Time.time;
            break;
        }
        m_Time.fixedTime += m_Time.fixedDeltaTime;
        // The count is taken up front, so components added by a handler wait for the next step;
        // ones unregistered meanwhile leave a null slot.
        size_t n = m_Components.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = m_Components[i];
            if (c && c->m_Started && c->m_Enabled && c->m_GameObject->m_ActiveInHierarchy)
                Guarded([&] { c->OnFixedUpdate(); });
        }
    }

    if (!m_PendingStart.empty()) {
        // Swapped out so that components registered by an OnStart land in the emptied list and
        // start next frame; disabled or inactive ones are put back and tried again each frame.
        std::vector<Component*> pending;
        pending.swap(m_PendingStart);
        for (size_t i = 0; i < pending.size(); ++i) {
            Component* c = pending[i];
            if (c->m_Destroying) continue;
            if (c->m_Enabled && c->m_GameObject->m_ActiveInHierarchy) {
                c->m_Started = true;
                Guarded([&] { c->OnStart(); });
            } else {
                m_PendingStart.push_back(c);
            }
        }
    }

    {
        size_t n = m_Components.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = m_Components[i];
            if (c && c->m_Started && c->m_Enabled && c->m_GameObject->m_ActiveInHierarchy) {
                Guarded([&] { c->OnFrame(); });
            }
        }
    }

    m_Routines.RunRoutinePhase();
    m_Timers.Run(m_Time.time);
    for (size_t i = 0; i < m_ServiceOrder.size(); ++i) Guarded([&] { m_ServiceOrder[i]->OnUiRebuild(); });
    for (size_t i = 0; i < m_ServiceOrder.size(); ++i) Guarded([&] { m_ServiceOrder[i]->OnDraw(); });
    m_Routines.RunEndOfFramePhase();
    RunDestructions();
    if (m_ComponentsDirty) CompactComponents();
    // The frame's log lines go out together, before the loop sleeps.
    Log::FlushBuffered();
    return !m_Stop;
}

void Engine::Stop() {
    m_Stop = true;
    Wake();
}

bool Engine::HasImmediateWork() const {
    return m_FrameRequested || m_Routines.HasImmediateWork() || m_MainContext.HasPending();
}

// Converts the earlier due time from game to real seconds: at time 10, a due of 13 with a time
// scale of 2 gives 1.5. An overdue item gives 0; a scale of 0 or less gives -1.
double Engine::SecondsUntilNextDue() {
    std::optional<double> due = m_Routines.NextDueTime();
    if (auto t = m_Timers.NextDueTime(); t && (!due || *t < *due)) due = t;
    if (!due || m_Time.timeScale <= 0.0f) return -1.0;
    return std::max(0.0, (*due - m_Time.time) / m_Time.timeScale);
}

void Engine::IdleWait(double seconds) {
    // Consumes a wake-up that came before the sleep. One that comes during it is cleared below,
    // since the caller's loop goes round again anyway.
    if (m_WakeFlag.exchange(false) || m_MainContext.HasPending()) return;
    (void)SleepOnce(seconds);
    m_WakeFlag = false;
}

int Engine::FrameRate() const {
    // A target of 0 or less falls back to the platform's rate; if that is negative too, as it is
    // by default, the result is 0, unpaced.
    int fps = m_TargetFrameRate > 0 ? m_TargetFrameRate : m_PlatformFrameRate;
    return std::max(fps, 0);
}

bool Engine::GrantReadyWork(const Component& host) {
    if (m_ReadyWorkHost && m_ReadyWorkHost != &host) return false;
    m_ReadyWorkHost = &host;
    return true;
}

bool Engine::InReadyWorkRoutine() const { return m_ReadyWorkHost && m_Routines.RunningHost() == m_ReadyWorkHost; }

void Engine::RequestReadyFrame() {
    if (InReadyWorkRoutine()) m_ReadyFrameRequested = true;
}

IdleActivity Engine::SleepOnce(double seconds, bool withServices) {
    // Once a frame is wanted anyway, what the services would wake for changes nothing before it:
    // their descriptors and limits are left out, so a source that stays ready cannot spin the wait.
    m_WaitSet.Clear();
    bool serviceReady = false;
    if (withServices) {
        for (FrameService* service : m_ServiceOrder) Guarded([&] { service->PrepareWait(m_WaitSet); });
        const double limited = m_WaitSet.Limit(seconds);
        serviceReady = limited == 0 && seconds != 0;
        seconds = limited;
    }
    IdleActivity activity = IdleActivity::None;
    // The service that owns the wait sleeps if there is one, else the poll wait if descriptors
    // were added, else the condition variable. Only the owner reports an activity.
    if (FrameService* owner = m_IdleOwner.load()) {
        activity = owner->WaitForActivity(seconds, m_WaitSet);
    } else if (!m_WaitSet.Empty()) {
        m_PollWait.Wait(seconds, m_WaitSet);
    } else {
        std::unique_lock lock(m_WaitMutex);
        auto pred = [this] { return m_WakeFlag.load(); };
        if (seconds < 0)
            m_WaitCv.wait(lock, pred);
        else
            m_WaitCv.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }
    if (!withServices) return activity;
    for (FrameService* service : m_ServiceOrder) Guarded([&] { service->FinishWait(m_WaitSet); });
    // A service's own work (a ready descriptor, or a limit of 0 for work it has ready) is done in
    // the next frame: it wants one.
    for (const WaitDescriptor& d : m_WaitSet.Descriptors()) serviceReady = serviceReady || d.revents != 0;
    if (activity == IdleActivity::None && serviceReady) activity = IdleActivity::FrameWanted;
    return activity;
}

// Sleeps until wakeAt, which only moves earlier as activity arrives. At 60 fps a wanted frame
// starts about 16.7 ms after frameStart; ready work, a manual clock, the limit or Stop can end the
// wait sooner.
void Engine::PacedWait(std::chrono::steady_clock::time_point frameStart, int fps,
                       std::chrono::steady_clock::time_point limit) {
    using SteadyClock = std::chrono::steady_clock;
    auto after = [](double seconds) {
        return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    };
    if (m_ReadyFrameRequested) return;
    const auto frameEnd = frameStart + after(1.0 / fps);
    bool frameWanted = false;
    auto wakeAt = SteadyClock::time_point::max();
    if (HasImmediateWork()) {
        wakeAt = frameEnd;
    } else if (double due = SecondsUntilNextDue(); due >= 0) {
        // Counted from frameStart, since game time was advanced at the start of the frame. At 60
        // fps a due of 0.005 s still waits for frameEnd, while 0.5 s sleeps until half a second
        // after frameStart.
        wakeAt = std::max(frameEnd, frameStart + after(due));
    }
    // Sleeping does not move a manual clock, so the wait is cut to 10 ms and the next frame reads
    // it again.
    if (m_Clock->IsManual()) wakeAt = std::min(wakeAt, SteadyClock::now() + after(0.01));
    wakeAt = std::min(wakeAt, limit);
    while (!m_Stop) {
        auto now = SteadyClock::now();
        if (now >= wakeAt) return;
        // A post or a wake-up wants a frame, but not before this one's period is over.
        if (m_WakeFlag.exchange(false) || m_MainContext.HasPending()) {
            // Past the period a wake-up ends the wait; within it the sleep is only shortened to
            // frameEnd. With 5 ms of 16.7 gone, about 11.7 ms remain.
            if (now >= frameEnd) return;
            wakeAt = std::min(wakeAt, frameEnd);
            frameWanted = true;
        }
        double seconds =
            wakeAt == SteadyClock::time_point::max() ? -1.0 : std::chrono::duration<double>(wakeAt - now).count();
        switch (SleepOnce(seconds, !frameWanted)) {
        case IdleActivity::ReadyWork: return;
        case IdleActivity::FrameWanted:
            wakeAt = std::min(wakeAt, frameEnd);
            frameWanted = true;
            break;
        case IdleActivity::None: break;
        }
    }
}

void Engine::Run() {
    using SteadyClock = std::chrono::steady_clock;
    while (true) {
        auto frameStart = SteadyClock::now();
        if (!RunFrame()) break;
        if (int fps = FrameRate(); fps > 0) {
            PacedWait(frameStart, fps, SteadyClock::time_point::max());
            continue;
        }
        if (HasImmediateWork()) continue;
        IdleWait(m_Clock->IsManual() ? 0.01 : SecondsUntilNextDue());
    }
}

// A condition that already holds runs no frame. The deadline is looked at between frames, not
// within one.
bool Engine::RunUntil(const std::function<bool()>& done, double timeoutSeconds) {
    using SteadyClock = std::chrono::steady_clock;
    auto deadline = SteadyClock::now() +
                    std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (!done()) {
        if (SteadyClock::now() >= deadline) return false;
        auto frameStart = SteadyClock::now();
        if (!RunFrame()) return done();
        if (done()) return true;
        if (int fps = FrameRate(); fps > 0) {
            PacedWait(frameStart, fps, deadline);
            continue;
        }
        if (HasImmediateWork()) continue;
        double remaining = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
        if (remaining <= 0) return done();
        double wait = m_Clock->IsManual() ? 0.005 : SecondsUntilNextDue();
        wait = wait < 0 ? remaining : std::min(wait, remaining);
        IdleWait(wait);
    }
    return true;
}

void Engine::SetPaused(bool paused) {
    size_t n = m_Components.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = m_Components[i];
        if (c && !c->m_Destroying) Guarded([&] { c->OnApplicationPause(paused); });
    }
}

GameObject* Engine::FindRoot(std::string_view name) const {
    for (auto& r : m_Roots)
        if (r->Name() == name && !r->m_Destroying) return r.get();
    return nullptr;
}

void Engine::DestroyAll() {
    RunDestructions();
    // Repeats because an OnDestroy can add new roots. The list is moved out first, so such an
    // AddRoot does not grow the vector being walked.
    while (!m_Roots.empty()) {
        auto roots = std::move(m_Roots);
        m_Roots.clear();
        for (auto& r : roots) r->DestroyNow();
        roots.clear();
    }
    m_DestroyObjects.clear();
    m_DestroyComponents.clear();
    CompactComponents();
}

void Engine::RegisterComponent(Component& c) {
    c.m_EngineIndex = m_Components.size();
    m_Components.push_back(&c);
    m_PendingStart.push_back(&c);
}

void Engine::UnregisterComponent(Component& c) {
    if (m_ReadyWorkHost == &c) m_ReadyWorkHost = nullptr;
    // The slot is nulled rather than erased because a frame pass may be walking the list; the
    // stored index finds it without a search.
    if (c.m_EngineIndex < m_Components.size() && m_Components[c.m_EngineIndex] == &c) {
        m_Components[c.m_EngineIndex] = nullptr;
        m_ComponentsDirty = true;
    }
    auto it = std::find(m_PendingStart.begin(), m_PendingStart.end(), &c);
    if (it != m_PendingStart.end()) m_PendingStart.erase(it);
}

// Closes the gaps in place and keeps the order: A, null, B becomes A, B, and B's index goes from 2
// to 1.
void Engine::CompactComponents() {
    size_t out = 0;
    for (size_t i = 0; i < m_Components.size(); ++i) {
        if (Component* c = m_Components[i]) {
            c->m_EngineIndex = out;
            m_Components[out++] = c;
        }
    }
    m_Components.resize(out);
    m_ComponentsDirty = false;
}

void Engine::ScheduleDestroy(GameObject* object) { m_DestroyObjects.push_back(object); }
void Engine::ScheduleDestroy(Component* component) { m_DestroyComponents.push_back(component); }

void Engine::RunDestructions() {
    // Destruction can schedule more destruction (OnDestroy may destroy others): loop until quiet.
    int round = 0;
    for (; round < MAX_DESTRUCTION_ROUNDS && (!m_DestroyObjects.empty() || !m_DestroyComponents.empty()); ++round) {
        // Weak references, since tearing down one entry can free another in the batch. The lists
        // are emptied before any handler runs, so new requests fall to the next round.
        std::vector<WeakRef<Component>> components;
        for (auto* c : m_DestroyComponents) components.emplace_back(c);
        std::vector<WeakRef<GameObject>> objects;
        for (auto* o : m_DestroyObjects) objects.emplace_back(o);
        m_DestroyComponents.clear();
        m_DestroyObjects.clear();

        for (auto& ref : components) {
            Component* c = ref.Get();
            if (!c || c->m_Destroying) continue;
            GameObject* owner = c->m_GameObject;
            c->TearDown();
            auto& list = owner->m_Components;
            auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
            if (it != list.end()) list.erase(it);
        }
        std::vector<GameObject*> doomed;
        for (auto& ref : objects)
            if (GameObject* o = ref.Get()) doomed.push_back(o);
        // owned keeps the objects alive until the end of the round, so the raw pointers in doomed
        // stay valid while DestroyNow runs.
        const std::vector<std::unique_ptr<GameObject>> owned = DetachAll(doomed);
        for (GameObject* o : doomed) o->DestroyNow();
    }
    if (!m_DestroyObjects.empty() || !m_DestroyComponents.empty()) {
        Log::Error("Destruction did not settle after " + std::to_string(MAX_DESTRUCTION_ROUNDS) +
                   " rounds (OnDestroy keeps destroying more): " + std::to_string(m_DestroyObjects.size()) +
                   " objects and " + std::to_string(m_DestroyComponents.size()) +
                   " components wait for the next frame");
    }
}

// Each list (a parent's children, or the roots) gives up its doomed objects in one pass: taking
// them one at a time would shift the rest of a long list for every one.
std::vector<std::unique_ptr<GameObject>> Engine::DetachAll(const std::vector<GameObject*>& doomed) {
    const std::unordered_set<const GameObject*> leaving(doomed.begin(), doomed.end());
    std::unordered_set<const void*> visited;
    std::vector<std::unique_ptr<GameObject>> owned;
    for (GameObject* o : doomed) {
        auto& list = o->m_Parent ? o->m_Parent->m_Children : m_Roots;
        if (!visited.insert(&list).second) continue;
        // Kept entries slide forward over the gaps: from A, B, C, D with B and D leaving, A and C
        // fill the front and resize drops the two emptied slots.
        size_t kept = 0;
        for (auto& p : list) {
            if (leaving.contains(p.get()))
                owned.push_back(std::move(p));
            else
                list[kept++] = std::move(p);
        }
        list.resize(kept);
    }
    return owned;
}

// Hands ownership to the caller without destroying the object; null when it is not a root, such as
// a child.
std::unique_ptr<GameObject> Engine::TakeRoot(GameObject& object) {
    auto it = std::find_if(m_Roots.begin(), m_Roots.end(), [&](auto& p) { return p.get() == &object; });
    if (it == m_Roots.end()) return nullptr;
    auto owned = std::move(*it);
    m_Roots.erase(it);
    return owned;
}

void Engine::AddRoot(std::unique_ptr<GameObject> object) { m_Roots.push_back(std::move(object)); }

} // namespace engine
