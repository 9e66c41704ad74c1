// A pending asset operation (UnloadUnusedAssets): done once its work ran in a later frame;
// awaitable by routines and tasks (IsDone / OnCompleted), or simply started and not awaited.
// Thread rule: main thread only. Lifetime: shared by its starter and whoever awaits it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace engine {

class AssetOperation {
public:
    bool IsDone() const { return m_Done; }
    // Runs once on completion; added after completion it runs at once.
    void OnCompleted(std::function<void()> handler) {
        if (m_Done) {
            if (handler) handler();
            return;
        }
        m_Handlers.push_back(std::move(handler));
    }
    // How many assets the operation freed (once done).
    size_t FreedCount() const { return m_Freed; }

    void Complete(size_t freed) {
        if (m_Done) return;
        m_Done = true;
        m_Freed = freed;
        auto handlers = std::move(m_Handlers);
        for (auto& h : handlers)
            if (h) h();
    }

private:
    bool m_Done = false;
    size_t m_Freed = 0;
    std::vector<std::function<void()>> m_Handlers;
};

} // namespace engine
