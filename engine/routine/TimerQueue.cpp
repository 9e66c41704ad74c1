/*
 * Keeps each timer in two places, its host's list and a queue ordered by due time and then by
 * order of queueing. Cancelling marks the shared record, whose queue entry is dropped once it
 * reaches the top.
 */
#include "engine/routine/TimerQueue.h"

#include "engine/core/Guarded.h"
#include "engine/routine/RoutineHost.h"

#include <algorithm>

namespace engine {

void TimerQueue::Add(RoutineHost& host, std::string name, std::function<void()> fn, double due, double period) {
    auto t = std::make_shared<TimerRecord>();
    t->name = std::move(name);
    t->fn = std::move(fn);
    t->due = due;
    t->period = period;
    t->seq = m_Seq++;
    t->host = &host;
    host.m_Timers.push_back(t);
    m_Queue.push({t->due, t->seq, t});
}

void TimerQueue::Cancel(RoutineHost& host, std::string_view name) {
    auto& list = host.m_Timers;
    for (auto& t : list)
        if (t->name == name) t->cancelled = true;
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& t) { return t->cancelled; }), list.end());
}

void TimerQueue::CancelAll(RoutineHost& host) {
    for (auto& t : host.m_Timers) t->cancelled = true;
    host.m_Timers.clear();
}

void TimerQueue::Run(double gameTime) {
    while (!m_Queue.empty() && m_Queue.top().due <= gameTime) {
        Entry e = m_Queue.top();
        m_Queue.pop();
        auto& t = *e.timer;
        if (t.cancelled) continue;
        // Queued again before the call, so fn can cancel its own timer. Due times step from the
        // last due, not from gameTime: due 1.0 with period 0.5 runs at 1.0, 1.5 and 2.0 under
        // Run(2.2).
        if (t.period > 0) {
            t.due += t.period;
            t.seq = m_Seq++;
            m_Queue.push({t.due, t.seq, e.timer});
        } else {
            t.cancelled = true;
        }
        Guarded(t.fn);
    }
}

std::optional<double> TimerQueue::NextDueTime() {
    while (!m_Queue.empty() && m_Queue.top().timer->cancelled) m_Queue.pop();
    if (m_Queue.empty()) return std::nullopt;
    return m_Queue.top().due;
}

} // namespace engine
