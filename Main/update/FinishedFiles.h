// The index beside the list of finished downloads (DownLoadManager::downloadFiles): whether the
// list holds a path, in constant time, where a search of the list grows with every file fetched.
// The list stays what the update reads and writes; the index follows it through Add and Remove,
// and is rebuilt when the list changed behind its back (cleared, or another list object).
// Thread rule: main thread. Lifetime: a cache beside the list, for the process.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class FinishedFiles {
public:
    // list holds path (exact match).
    bool Contains(const std::vector<std::string>& list, const std::string& path);
    void Add(std::vector<std::string>& list, std::string path);
    // Every occurrence of the paths leaves the list, in one pass over it.
    void Remove(std::vector<std::string>& list, const std::vector<std::string>& paths);

private:
    void Follow(const std::vector<std::string>& list);
    void Rebuild(const std::vector<std::string>& list);

    const std::vector<std::string>* m_List = nullptr;
    size_t m_Length = 0;
    // A path's hash to its places in the list, rather than a second copy of every path: a hit is
    // confirmed against the list itself.
    std::unordered_multimap<size_t, size_t> m_Places;
};
