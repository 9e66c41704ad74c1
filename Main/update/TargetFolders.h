// Open descriptors of the first-run extraction's target folders met so far, each reached once
// without following a link; the files are then created relative to them, so no file walks its
// path again. Bounded: past MAX_OPEN folders one held folder is closed for each new one (any one:
// lists visit their folders in turn, and dropping them all would reopen every folder for every file).
// Thread rule: main thread. Lifetime: one extraction; closes what it holds when it goes.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

class TargetFolders {
public:
    explicit TargetFolders(std::string root) : m_Root(std::move(root)) {}
    ~TargetFolders();
    TargetFolders(const TargetFolders&) = delete;
    TargetFolders& operator=(const TargetFolders&) = delete;

    // The folder's descriptor, the folder created when missing (as ContentFiles::PrepareFolder
    // does). Throws std::runtime_error naming the folder.
    int Get(const std::string& folder);

private:
    // Well below the usual limit of 1,024 descriptors, next to the transfers' sockets.
    static constexpr size_t MAX_OPEN = 256;

    int Open(const std::string& folder) const;

    std::string m_Root;
    std::unordered_map<std::string, int> m_Open;
};
