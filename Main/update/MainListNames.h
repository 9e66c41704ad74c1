// The local paths that the main file list names: from this run's sync of the main list once it
// was fetched, else from the data folder's own list (what a package update or the first run left).
// The module check never deletes a file the main list owns, and a repair of refused code fetches
// only what it names.
// Thread rule: main thread. Lifetime: owned by the orchestrator, for its run.
#pragma once

#include "Main/update/FileListMap.h"

#include <string>
#include <unordered_set>

class MainListNames {
public:
    // The main list of this run's sync, its paths joined under dataPath.
    void Remember(const FileListMap& entries, const std::string& dataPath);
    // Reads the data folder's list the first time when no sync told them.
    const std::unordered_set<std::string>& Get(const std::string& dataPath);

private:
    std::unordered_set<std::string> m_Names;
    bool m_Known = false;
};
