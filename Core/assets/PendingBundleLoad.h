// A first load of a bundle that is in progress, so that other requests for the same bundle wait
// for it (and share its one read) instead of starting their own. Awaitable as a completion source.
// Thread rule: main thread only. Lifetime: shared by the registry and the requests that wait.
#pragma once

#include <exception>
#include <functional>
#include <utility>
#include <vector>

class PendingBundleLoad {
public:
    explicit PendingBundleLoad(bool synchronous) : m_Synchronous(synchronous) {}

    bool Synchronous() const { return m_Synchronous; }
    bool IsDone() const { return m_Done; }
    // Runs once on completion; added after completion it runs at once.
    void OnCompleted(std::function<void()> handler) {
        if (!handler) return;
        if (m_Done)
            handler();
        else
            m_Handlers.push_back(std::move(handler));
    }
    const std::exception_ptr& Error() const { return m_Error; }
    void Complete(std::exception_ptr failure) {
        m_Done = true;
        m_Error = std::move(failure);
        auto waiting = std::move(m_Handlers);
        m_Handlers.clear();
        for (auto& handler : waiting) handler();
    }

private:
    bool m_Synchronous;
    bool m_Done = false;
    std::exception_ptr m_Error;
    std::vector<std::function<void()>> m_Handlers;
};
