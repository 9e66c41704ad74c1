// The local paths that the main file list names: from this run's sync of the main list once it
// was fetched, else from the data folder's own list (what a package update or the first run left).
// The module check never deletes a file the main list owns, and a repair of refused code fetches
// only what it names. The names are kept relative to the data folder, in one compact set.
// Thread rule: main thread. Lifetime: owned by the orchestrator, for its run.
#pragma once

#include "Main/update/FileListMap.h"
#include "Main/update/PathSet.h"

#include <string>

class MainListNames {
public:
    // The main list of this run's sync, its paths joined under dataPath.
    void Remember(const FileListMap& entries, const std::string& dataPath);
    // Whether the main list names the file at localPath (a path of the data folder dataPath);
    // reads the data folder's list the first time when no sync told them.
    bool Names(const std::string& dataPath, const std::string& localPath);

private:
    PathSet m_Names;
    std::string m_DataPath;
    bool m_Known = false;
};
