// An event a widget raises (a click, a value change): listeners added in order and called in that
// order; a listener added or removed during a call takes effect from the next call.
// Thread rule: main thread only. Lifetime: a member of its widget; copies carry the listeners.
#pragma once

#include <functional>
#include <vector>

namespace engine {

template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;
    void AddListener(Listener listener) { m_Listeners.push_back(std::move(listener)); }
    void RemoveAllListeners() { m_Listeners.clear(); }
    size_t ListenerCount() const { return m_Listeners.size(); }
    void Invoke(Args... args) const {
        auto listeners = m_Listeners;
        for (auto& l : listeners)
            if (l) l(args...);
    }

private:
    std::vector<Listener> m_Listeners;
};

} // namespace engine
