/*
 * Drives coroutine frames from start to end on one thread. Start runs the first step at once; at a
 * wait, the routine's state is put in one of the wait lists, and a later phase takes it out and
 * passes it to Resume. Resume is the one place where a frame runs, and after each step it decides
 * whether the routine goes on, ends through Finish or is stopped. The done flag is set before a
 * frame is destroyed, so entries left in other lists are skipped. BeginFrame has to come before a
 * frame's phases, as waits are compared with its frame number and time.
 */
#include "engine/routine/RoutineScheduler.h"

#include "engine/core/Log.h"
#include "engine/routine/RoutineHost.h"

namespace engine {

namespace {
std::string ErrorMessage(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}
} // namespace

RoutineScheduler::~RoutineScheduler() {
    // Frames still suspended when the engine goes away are destroyed without resuming them.
    auto destroyAll = [](std::vector<std::shared_ptr<RoutineState>>& list) {
        for (auto& s : list)
            if (s && !s->done && s->frame) {
                // Set before destroy, so that a Stop called by a destructor inside the frame
                // returns at once and a second list entry for the same state is passed over.
                s->done = true;
                s->frame.destroy();
                s->frame = {};
            }
        list.clear();
    };
    destroyAll(m_FrameWaiters);
    destroyAll(m_FrameDue);
    destroyAll(m_EndOfFrame);
    destroyAll(m_Ready);
    while (!m_Timed.empty()) {
        // Copied before the pop, which destroys the queue's own entry.
        auto s = m_Timed.top().state;
        m_Timed.pop();
        if (!s->done && s->frame) {
            s->done = true;
            s->frame.destroy();
            s->frame = {};
        }
    }
}

RoutineHandle RoutineScheduler::Start(RoutineHost& host, Routine routine, std::string name) {
    if (!routine) return {};
    if (!host.AcceptsRoutines()) return {}; // the Routine's destructor drops the frame
    auto s = std::make_shared<RoutineState>();
    s->frame = routine.Release();
    s->scheduler = this;
    s->host = &host;
    s->name = std::move(name);
    // A plain pointer back to the state; the frame is destroyed while the state still exists, so
    // it does not dangle.
    s->frame.promise().state = s.get();
    // The routine is entered in the host's list before its first step, so a StopAll made within
    // that step already finds it.
    s->hostIndex = host.m_Routines.size();
    host.m_Routines.push_back(s);
    ++m_Running;
    RoutineHandle handle{s};
    Resume(s);
    return handle;
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
    // Resuming a finished or currently executing coroutine is undefined behaviour. This check also
    // makes stale wait entries of stopped routines harmless.
    if (s->done || s->running) return;
    s->running = true;
    // Steps nest: when routine A starts B, m_Current is B during B's first step and A again
    // afterwards.
    RoutineState* outer = m_Current;
    m_Current = s.get();
    s->frame.resume();
    m_Current = outer;
    s->running = false;
    if (s->frame.done())
        Finish(s);
    else if (s->stopRequested)
        Stop(s);
}

// Removes the state from its host in constant time by moving the last entry into its slot.
// Removing index 1 of 4 moves entry 3 to slot 1 and updates its hostIndex. The list therefore does
// not keep start order. Clearing host makes a second call do nothing, so m_Running drops once per
// routine.
void RoutineScheduler::Detach(RoutineState& s) {
    if (!s.host) return;
    auto& list = s.host->m_Routines;
    if (s.hostIndex < list.size() && list[s.hostIndex].get() == &s) {
        if (s.hostIndex != list.size() - 1) {
            list[s.hostIndex] = std::move(list.back());
            list[s.hostIndex]->hostIndex = s.hostIndex;
        }
        list.pop_back();
    }
    s.host = nullptr;
    --m_Running;
}

void RoutineScheduler::Finish(const std::shared_ptr<RoutineState>& s) {
    // The argument may refer to a pointer in a list that changes below; this copy keeps the state
    // alive until the end.
    auto keep = s;
    s->done = true;
    auto& promise = s->frame.promise();
    // Must precede destroy, because the promise lives inside the frame. The error itself stays in
    // the state, where handles can still read it.
    if (s->error && s->error != promise.propagated) Log::Error(ErrorMessage(s->error));
    s->frame.destroy();
    s->frame = {};
    Detach(*s);
    // Moved out first, so the loop runs over a list that resumed routines cannot change. They
    // resume within this call, not in a later phase.
    auto waiters = std::move(s->waiters);
    for (auto& w : waiters) Resume(w);
}

void RoutineScheduler::Stop(const std::shared_ptr<RoutineState>& s) {
    if (!s || s->done) return;
    // A frame can be destroyed only while suspended. A routine that stops itself is just marked,
    // and Resume completes the stop when the step returns.
    if (s->running) {
        s->stopRequested = true;
        return;
    }
    auto keep = s;
    s->done = true;
    if (s->frame) {
        s->frame.destroy();
        s->frame = {};
    }
    Detach(*s);
    auto waiters = std::move(s->waiters);
    for (auto& w : waiters) Resume(w);
}

void RoutineScheduler::Stop(const RoutineHandle& handle) { Stop(handle.m_State); }

void RoutineScheduler::StopByName(RoutineHost& host, std::string_view name) {
    // Collected first, since Stop reorders and shrinks the host's list.
    std::vector<std::shared_ptr<RoutineState>> matching;
    for (auto& s : host.m_Routines)
        if (s->name == name) matching.push_back(s);
    for (auto& s : matching) Stop(s);
}

void RoutineScheduler::StopAll(RoutineHost& host) {
    // A copy for the same reason; routines started while the loop runs are not part of it.
    auto all = host.m_Routines;
    for (auto& s : all) Stop(s);
}

void RoutineScheduler::BeginFrame(int64_t frame, double gameTime) {
    m_Frame = frame;
    m_GameTime = gameTime;
}

void RoutineScheduler::RunRoutinePhase() {
    if (!m_Ready.empty()) {
        std::vector<std::shared_ptr<RoutineState>> ready;
        // Swapped out, so a routine made ready during these steps waits for the next routine
        // phase.
        ready.swap(m_Ready);
        for (auto& s : ready) Resume(s);
    }
    if (!m_FrameWaiters.empty()) {
        // Waits registered during this frame stay for the next one.
        m_FrameDue.swap(m_FrameWaiters);
        // Splits the list in place, keeping its order. In frame 10, waits registered in frame 9
        // are compacted to the front and resumed, while those from frame 10 go back to
        // m_FrameWaiters.
        size_t keepFrom = 0;
        for (size_t i = 0; i < m_FrameDue.size(); ++i) {
            if (m_FrameDue[i]->waitFrame >= m_Frame)
                m_FrameWaiters.push_back(std::move(m_FrameDue[i]));
            else
                m_FrameDue[keepFrom++] = std::move(m_FrameDue[i]);
        }
        m_FrameDue.resize(keepFrom);
        for (auto& s : m_FrameDue) Resume(s);
        m_FrameDue.clear();
    }
    // Holds waits that are due but were registered in this frame, such as a wait of zero seconds.
    // Pushed back inside the loop, they would come to the top again and the loop would not end.
    std::vector<Timed> later;
    while (!m_Timed.empty() && m_Timed.top().due <= m_GameTime) {
        // A copy, because the resumed step may push new waits into the queue.
        Timed t = m_Timed.top();
        m_Timed.pop();
        if (t.state->done) continue;
        if (t.state->waitFrame >= m_Frame) {
            later.push_back(std::move(t));
            continue;
        }
        Resume(t.state);
    }
    for (auto& t : later) m_Timed.push(std::move(t));
}

void RoutineScheduler::RunEndOfFramePhase() {
    if (m_EndOfFrame.empty()) return;
    std::vector<std::shared_ptr<RoutineState>> due;
    // There is no frame check here: a wait registered earlier in the frame resumes at this frame's
    // end, one registered during these steps at the next.
    due.swap(m_EndOfFrame);
    for (auto& s : due) Resume(s);
}

// Timed waits are left out; NextDueTime reports the earliest of them.
bool RoutineScheduler::HasImmediateWork() const {
    return !m_FrameWaiters.empty() || !m_EndOfFrame.empty() || !m_Ready.empty();
}

std::optional<double> RoutineScheduler::NextDueTime() const {
    if (m_Timed.empty()) return std::nullopt;
    return m_Timed.top().due;
}

void RoutineScheduler::WaitFrame(RoutineState& s) {
    s.waitFrame = m_Frame;
    m_FrameWaiters.push_back(s.shared_from_this());
}

void RoutineScheduler::WaitEndOfFrame(RoutineState& s) { m_EndOfFrame.push_back(s.shared_from_this()); }

void RoutineScheduler::WaitUntil(RoutineState& s, double due) {
    s.waitFrame = m_Frame;
    s.dueTime = due;
    // The sequence number breaks ties: two waits due at 5.0 resume in the order they were
    // registered.
    m_Timed.push({due, m_Seq++, s.shared_from_this()});
}

void RoutineScheduler::MakeReady(const std::shared_ptr<RoutineState>& s) { m_Ready.push_back(s); }

} // namespace engine
