// Content files made ready for writing, or removed, inside the data folder (or the launcher's
// folder of downloaded patches beside it) without following a link; a path outside both (where
// tests point a worker) is handled plainly. The update's writes and deletes of content go through
// here or through LinkSafeFiles.
// Thread rule: main thread. Lifetime: static functions.
#pragma once

#include <string>

class ContentFiles {
public:
    // Each throws std::runtime_error naming the path.
    static void PrepareFile(const std::string& localPath);
    static void RemoveFile(const std::string& localPath);
    static void PrepareFolder(const std::string& folder);
    // "<data folder>.patches/": patches and compressed forms while they download and apply, apart
    // from every listed file.
    static std::string PatchFolder();

private:
    // The folder whose links a path's writes must not follow, or empty.
    static std::string RootOf(const std::string& path);
};
