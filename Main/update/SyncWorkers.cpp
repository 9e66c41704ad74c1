/*
 * Owns the download workers of each list and keeps the addresses of the living ones in m_Live, so
 * that a pointer can be checked without being followed. Get fills m_First and m_Parallel on
 * demand, Drop and Clear empty them together with m_Live, and ListFraction sums a list's workers
 * into one progress value.
 */
#include "Main/update/SyncWorkers.h"

#include <algorithm>

ThreadManager& SyncWorkers::Get(const std::string& fileName, size_t index) {
    // Makes the list's map entry even for an index above 0: InTurnOrder reaches a parallel pool
    // only through its name in m_First.
    std::unique_ptr<ThreadManager>* slot = &m_First[fileName];
    if (index > 0) {
        auto& extra = m_Parallel[fileName].extra;
        // Index 3 on an empty pool makes three slots but fills only extra[2]; the others stay null
        // until asked for.
        if (extra.size() < index) extra.resize(index);
        slot = &extra[index - 1];
    }
    if (!*slot) {
        *slot = std::make_unique<ThreadManager>();
        m_Live.insert(slot->get());
    }
    return **slot;
}

// Must run before the owning pointer is erased, or Holds would still answer true for a destroyed
// worker.
void SyncWorkers::Forget(const std::unique_ptr<ThreadManager>& worker) {
    if (worker) m_Live.erase(worker.get());
}

bool SyncWorkers::Drop(const std::string& fileName) {
    m_Shown.erase(fileName);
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
    m_Shown.clear();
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
    auto clamped = [&](double received) {
        return worker.allSize > 0 ? std::clamp(received / worker.allSize, 0.0, 1.0) : 0.0;
    };
    // A dropped worker reports its own bytes alone and leaves m_Shown untouched.
    if (!Holds(&worker)) return clamped(worker.downSize);
    double received = worker.downSize;
    if (auto pool = m_Parallel.find(worker.fileName); pool != m_Parallel.end()) {
        received = 0.0;
        if (auto first = m_First.find(worker.fileName); first != m_First.end() && first->second)
            received += first->second->downSize;
        for (const auto& w : pool->second.extra)
            if (w) received += w->downSize;
    }
    // A worker takes back bytes it refused (a wrong digest, another version on disk, a write that
    // failed); the view holds its place meanwhile instead of jumping back.
    double& shown = m_Shown[worker.fileName];
    // With 30 and 50 bytes of 100 this shows 0.8; if the second worker falls back to 20, the sum
    // gives 0.5 but 0.8 stays.
    shown = std::max(shown, clamped(received));
    return shown;
}
