// Repeating timers of components, ordered by the game time they are due at.
// Thread rule: main thread only. Lifetime: owned by the Engine; a timer ends when cancelled or
// when its component is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

namespace engine {

class RoutineHost;

struct TimerRecord {
    std::string name;
    std::function<void()> fn;
    double due = 0.0;
    double period = 0.0;
    uint64_t seq = 0;
    bool cancelled = false;
    RoutineHost* host = nullptr;
};

class TimerQueue {
public:
    void Add(RoutineHost& host, std::string name, std::function<void()> fn, double due, double period);
    void Cancel(RoutineHost& host, std::string_view name);
    void CancelAll(RoutineHost& host);
    // Runs every timer due at or before gameTime; a timer that is due several times runs once per period.
    void Run(double gameTime);
    std::optional<double> NextDueTime();

private:
    struct Entry {
        double due;
        uint64_t seq;
        std::shared_ptr<TimerRecord> timer;
        bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> m_Queue;
    uint64_t m_Seq = 0;
};

} // namespace engine
