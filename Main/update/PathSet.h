// A set of paths kept compactly: each path once, in one buffer, found by its hash through a table
// of places (open addressing, at most half full). A set of a long list's names costs their bytes
// and 12 more each, where a hashed set of strings costs a node, a string and its buffer apiece.
// Thread rule: a value, used on one thread at a time. Lifetime: a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PathSet {
public:
    // Room for count paths of bytes bytes in all without growing.
    void Reserve(size_t count, size_t bytes);
    // True when path was not in the set before. Throws std::length_error past 4 GiB of paths.
    bool Insert(std::string_view path);
    bool Contains(std::string_view path) const;
    size_t Size() const { return m_Starts.size(); }
    bool Empty() const { return m_Starts.empty(); }
    void Clear();

private:
    std::string_view At(uint32_t place) const;
    // The slot holding path's place, or the free one where it would go.
    size_t SlotOf(std::string_view path) const;
    void Rehash(size_t slots);

    std::string m_Bytes;
    std::vector<uint32_t> m_Starts; // where each path begins in m_Bytes; it ends where the next begins
    std::vector<uint32_t> m_Slots;  // 0: free, else place + 1
};
