/*
 * Finds paths through an open-addressed table of list places, probed linearly from each path's
 * hash. Contains, Add and Remove first call Follow, which rebuilds the table when the list's
 * address or length differs from what was last seen. A change that keeps both goes unnoticed, so
 * such edits must go through Add or Remove.
 */
#include "Main/update/FinishedFiles.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

size_t Hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

} // namespace

bool FinishedFiles::Contains(const std::vector<std::string>& list, std::string_view path) {
    Follow(list);
    const size_t mask = m_Slots.size() - 1;
    for (size_t slot = Hash(path) & mask;; slot = (slot + 1) & mask) {
        const uint32_t value = m_Slots[slot];
        // A FREE slot ends the chain. The load limit in Add keeps some slots FREE, so this loop
        // ends.
        if (value == FREE) return false;
        if (value != GONE && list[value - 1] == path) return true;
    }
}

void FinishedFiles::Add(std::vector<std::string>& list, std::string path) {
    Follow(list);
    // Slots store place + 1 in 32 bits, and that number must stay below GONE.
    if (list.size() >= GONE - 1) throw std::length_error("too many finished downloads to index");
    list.push_back(std::move(path));
    m_Length = list.size();
    // m_Taken still counts GONE slots, which Insert never reuses. With 16 slots, the eighth entry
    // fits (2 * 8 = 16) and a ninth forces a rebuild.
    if (2 * (m_Taken + 1) > m_Slots.size())
        Rebuild(list, list.size());
    else
        Insert(list.back(), list.size() - 1);
}

void FinishedFiles::Remove(std::vector<std::string>& list, const std::vector<std::string_view>& paths) {
    Follow(list);
    // The places of every occurrence, through the index.
    std::vector<size_t> gone;
    const size_t mask = m_Slots.size() - 1;
    for (std::string_view path : paths)
        for (size_t slot = Hash(path) & mask; m_Slots[slot] != FREE; slot = (slot + 1) & mask)
            if (m_Slots[slot] != GONE && list[m_Slots[slot] - 1] == path) gone.push_back(m_Slots[slot] - 1);
    if (gone.empty()) return;
    std::sort(gone.begin(), gone.end());
    // A path given twice yields the same places twice, and the walk below needs each place once,
    // in ascending order.
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    // From the first place that goes: each removed path's slot is marked GONE, each later path
    // moves down and its slot follows it.
    size_t kept = gone.front();
    auto next = gone.begin();
    for (size_t i = gone.front(); i < list.size(); ++i) {
        // Looked up before the move below, because the search hashes the path's text.
        const size_t slot = SlotOfPlace(list[i], i);
        if (next != gone.end() && *next == i) {
            m_Slots[slot] = GONE;
            ++next;
            continue;
        }
        // kept never passes i, so this number cannot match a slot still to be looked up. Removing
        // b from a, b, c, d turns c's 3 into 2 and d's 4 into 3.
        m_Slots[slot] = static_cast<uint32_t>(kept + 1);
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    m_Length = list.size();
}

void FinishedFiles::Follow(const std::vector<std::string>& list) {
    if (&list != m_List || list.size() != m_Length || m_Slots.empty()) Rebuild(list, list.size());
}

void FinishedFiles::Rebuild(const std::vector<std::string>& list, size_t room) {
    // The size stays a power of two so that size - 1 works as a mask. Three paths get 16 slots,
    // four get 32.
    size_t size = 16;
    while (size < 4 * (room + 1)) size *= 2;
    m_Slots.assign(size, FREE);
    m_Taken = 0;
    for (size_t i = 0; i < list.size(); ++i) Insert(list[i], i);
    m_List = &list;
    m_Length = list.size();
}

// The place must already be indexed under this path's hash: the loop does not stop at a FREE slot.
size_t FinishedFiles::SlotOfPlace(std::string_view path, size_t place) const {
    const size_t mask = m_Slots.size() - 1;
    size_t slot = Hash(path) & mask;
    while (m_Slots[slot] != place + 1) slot = (slot + 1) & mask;
    return slot;
}

void FinishedFiles::Insert(std::string_view path, size_t place) {
    const size_t mask = m_Slots.size() - 1;
    size_t slot = Hash(path) & mask;
    while (m_Slots[slot] != FREE) slot = (slot + 1) & mask;
    m_Slots[slot] = static_cast<uint32_t>(place + 1);
    ++m_Taken;
}
