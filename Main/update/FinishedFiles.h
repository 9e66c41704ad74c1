// The index beside the list of finished downloads (DownLoadManager::downloadFiles): whether the
// list holds a path, in constant time, where a search of the list grows with every file fetched.
// The list stays what the update reads and writes; the index follows it through Add and Remove,
// and is rebuilt when the list changed behind its back (cleared, or another list object).
// Thread rule: main thread. Lifetime: a cache beside the list, for the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FinishedFiles {
public:
    // list holds path (exact match).
    bool Contains(const std::vector<std::string>& list, std::string_view path);
    void Add(std::vector<std::string>& list, std::string path);
    // Every occurrence of the paths leaves the list; the list closes up from the first place that
    // goes, so taking back a path fetched a moment ago costs what came after it, not the list.
    void Remove(std::vector<std::string>& list, const std::vector<std::string_view>& paths);

private:
    static constexpr uint32_t FREE = 0;
    static constexpr uint32_t GONE = UINT32_MAX; // a place removed: probing goes on past it

    void Follow(const std::vector<std::string>& list);
    void Rebuild(const std::vector<std::string>& list, size_t room);
    // The slot holding place in the chain of path's hash.
    size_t SlotOfPlace(std::string_view path, size_t place) const;
    void Insert(std::string_view path, size_t place);

    const std::vector<std::string>* m_List = nullptr;
    size_t m_Length = 0;
    // Places in the list by their path's hash (open addressing: place + 1, FREE or GONE), rather
    // than a second copy of every path: a hit is confirmed against the list itself. At most half
    // of the slots are in use or GONE.
    std::vector<uint32_t> m_Slots;
    size_t m_Taken = 0;
};
