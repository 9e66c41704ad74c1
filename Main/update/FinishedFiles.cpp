#include "Main/update/FinishedFiles.h"

#include <functional>
#include <string_view>

namespace {

size_t Hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

} // namespace

bool FinishedFiles::Contains(const std::vector<std::string>& list, const std::string& path) {
    Follow(list);
    auto [it, end] = m_Places.equal_range(Hash(path));
    for (; it != end; ++it)
        if (list[it->second] == path) return true;
    return false;
}

void FinishedFiles::Add(std::vector<std::string>& list, std::string path) {
    Follow(list);
    const size_t hash = Hash(path);
    list.push_back(std::move(path));
    m_Places.emplace(hash, list.size() - 1);
    m_Length = list.size();
}

void FinishedFiles::Remove(std::vector<std::string>& list, const std::vector<std::string>& paths) {
    Follow(list);
    // Marked by place, every occurrence of each path; then the list closes up in one pass.
    std::vector<bool> gone(list.size(), false);
    bool any = false;
    for (const std::string& path : paths) {
        auto [it, end] = m_Places.equal_range(Hash(path));
        for (; it != end; ++it)
            if (list[it->second] == path) gone[it->second] = any = true;
    }
    if (!any) return;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (gone[i]) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    Rebuild(list);
}

void FinishedFiles::Follow(const std::vector<std::string>& list) {
    if (&list != m_List || list.size() != m_Length) Rebuild(list);
}

void FinishedFiles::Rebuild(const std::vector<std::string>& list) {
    m_Places.clear();
    m_Places.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) m_Places.emplace(Hash(list[i]), i);
    m_List = &list;
    m_Length = list.size();
}
