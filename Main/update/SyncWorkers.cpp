#include "Main/update/SyncWorkers.h"

#include <algorithm>

ThreadManager& SyncWorkers::Get(const std::string& fileName, size_t index) {
    std::unique_ptr<ThreadManager>* slot = &m_First[fileName];
    if (index > 0) {
        auto& extra = m_Parallel[fileName].extra;
        if (extra.size() < index) extra.resize(index);
        slot = &extra[index - 1];
    }
    if (!*slot) {
        *slot = std::make_unique<ThreadManager>();
        m_Live.insert(slot->get());
    }
    return **slot;
}

void SyncWorkers::Forget(const std::unique_ptr<ThreadManager>& worker) {
    if (worker) m_Live.erase(worker.get());
}

bool SyncWorkers::Drop(const std::string& fileName) {
    if (auto first = m_First.find(fileName); first != m_First.end()) {
        Forget(first->second);
        m_First.erase(first);
    }
    auto pool = m_Parallel.find(fileName);
    if (pool == m_Parallel.end()) return false;
    for (const auto& w : pool->second.extra) Forget(w);
    m_Parallel.erase(pool);
    return true;
}

void SyncWorkers::Clear() {
    m_First.clear();
    m_Parallel.clear();
    m_Live.clear();
}

std::vector<ThreadManager*> SyncWorkers::InTurnOrder() const {
    std::vector<ThreadManager*> workers;
    workers.reserve(m_Live.size());
    for (const auto& [name, worker] : m_First) {
        workers.push_back(worker.get());
        // A list downloading several files at once: its other workers, in their order.
        if (auto pool = m_Parallel.find(name); pool != m_Parallel.end())
            for (const auto& extra : pool->second.extra) workers.push_back(extra.get());
    }
    return workers;
}

double SyncWorkers::ListFraction(const ThreadManager& worker) {
    auto pool = m_Parallel.find(worker.fileName);
    if (pool == m_Parallel.end() || !Holds(&worker))
        return worker.allSize != 0 ? worker.downSize / worker.allSize : 0.0;
    // A worker takes back bytes it refused (a wrong digest, another version on disk); the view
    // holds its place meanwhile instead of jumping back.
    double received = 0.0;
    if (auto first = m_First.find(worker.fileName); first != m_First.end() && first->second)
        received += first->second->downSize;
    for (const auto& w : pool->second.extra)
        if (w) received += w->downSize;
    const double fraction = worker.allSize != 0 ? received / worker.allSize : 0.0;
    pool->second.shown = std::max(pool->second.shown, fraction);
    return pool->second.shown;
}
