// The download workers of the lists being synced: a list's first worker is its entry in threadDic,
// the others (several files at once) live here beside it. Says in constant time whether a worker
// is still held (a turn may drop workers while the pump goes on), the pump's order, and a list's
// progress over all its workers. Workers are made and dropped only through this.
// Thread rule: main thread. Lifetime: owned by the orchestrator, whose threadDic outlives it.
#pragma once

#include "Main/update/ThreadManager.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class SyncWorkers {
public:
    using FirstWorkers = std::map<std::string, std::unique_ptr<ThreadManager>>;

    explicit SyncWorkers(FirstWorkers& threadDic) : m_First(threadDic) {}
    SyncWorkers(const SyncWorkers&) = delete;
    SyncWorkers& operator=(const SyncWorkers&) = delete;

    // Worker index of a list: 0 is the list's entry in threadDic, the others its parallel workers.
    // Made on first use.
    ThreadManager& Get(const std::string& fileName, size_t index);
    // True when the list has workers beyond its first.
    bool HasParallel(const std::string& fileName) const { return m_Parallel.count(fileName) > 0; }
    bool AnyParallel() const { return !m_Parallel.empty(); }
    // A sync of the list starts its progress from 0.
    void ResetShown(const std::string& fileName) { m_Shown[fileName] = 0.0; }
    // Drops every worker of the list; true when the list had parallel workers.
    bool Drop(const std::string& fileName);
    void Clear();

    bool Holds(const ThreadManager* worker) const { return m_Live.count(worker) > 0; }
    // Every worker, each list's first one followed by its others in their order.
    std::vector<ThreadManager*> InTurnOrder() const;
    // The list's progress as a worker reports it: the bytes of its workers over the list's total,
    // never above 1 and never below what was shown before in this sync of the list.
    double ListFraction(const ThreadManager& worker);

private:
    struct ParallelWorkers {
        std::vector<std::unique_ptr<ThreadManager>> extra;
    };
    void Forget(const std::unique_ptr<ThreadManager>& worker);

    FirstWorkers& m_First;
    std::map<std::string, ParallelWorkers> m_Parallel;
    std::map<std::string, double> m_Shown;
    std::unordered_set<const ThreadManager*> m_Live;
};
