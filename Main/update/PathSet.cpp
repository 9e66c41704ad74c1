#include "Main/update/PathSet.h"

#include <functional>
#include <limits>
#include <stdexcept>

void PathSet::Reserve(size_t count, size_t bytes) {
    m_Bytes.reserve(bytes);
    m_Starts.reserve(count);
    if (m_Slots.size() < 2 * count) Rehash(2 * count);
}

std::string_view PathSet::At(uint32_t place) const {
    const size_t start = m_Starts[place];
    const size_t end = place + 1 < m_Starts.size() ? m_Starts[place + 1] : m_Bytes.size();
    return std::string_view(m_Bytes).substr(start, end - start);
}

size_t PathSet::SlotOf(std::string_view path) const {
    const size_t mask = m_Slots.size() - 1;
    for (size_t slot = std::hash<std::string_view>{}(path)&mask;; slot = (slot + 1) & mask) {
        const uint32_t place = m_Slots[slot];
        if (place == 0 || At(place - 1) == path) return slot;
    }
}

void PathSet::Rehash(size_t slots) {
    size_t size = 16;
    while (size < slots) size *= 2;
    m_Slots.assign(size, 0);
    for (uint32_t i = 0; i < m_Starts.size(); ++i) m_Slots[SlotOf(At(i))] = i + 1;
}

bool PathSet::Insert(std::string_view path) {
    if (m_Slots.size() < 2 * (m_Starts.size() + 1)) Rehash(4 * (m_Starts.size() + 1));
    const size_t slot = SlotOf(path);
    if (m_Slots[slot] != 0) return false;
    if (m_Bytes.size() + path.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("more than 4 GiB of paths in one set");
    m_Starts.push_back(static_cast<uint32_t>(m_Bytes.size()));
    m_Bytes.append(path);
    m_Slots[slot] = static_cast<uint32_t>(m_Starts.size());
    return true;
}

bool PathSet::Contains(std::string_view path) const { return !m_Slots.empty() && m_Slots[SlotOf(path)] != 0; }

void PathSet::Clear() {
    m_Bytes.clear();
    m_Starts.clear();
    m_Slots.clear();
}
