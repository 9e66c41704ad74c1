// Content files made ready for writing, or removed, inside the data folder without following a
// link; a path outside the data folder (where tests point a worker) is handled plainly. The
// update's writes and deletes of content go through here or through LinkSafeFiles.
// Thread rule: main thread. Lifetime: static functions.
#pragma once

#include <string>

class ContentFiles {
public:
    // Each throws std::runtime_error naming the path.
    static void PrepareFile(const std::string& localPath);
    static void RemoveFile(const std::string& localPath);
    static void PrepareFolder(const std::string& folder);
};
