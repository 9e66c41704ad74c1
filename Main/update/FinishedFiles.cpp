#include "Main/update/FinishedFiles.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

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
    std::unordered_set<std::string_view> doomed;
    for (const std::string& path : paths)
        if (Contains(list, path)) doomed.insert(path);
    if (doomed.empty()) return;
    std::erase_if(list, [&doomed](const std::string& path) { return doomed.count(path) > 0; });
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
