// Writes, deletes and wipes inside the data folder that never follow a symbolic link: the path
// below the folder is walked folder by folder (O_NOFOLLOW), and a link met on the way is removed,
// never followed, so a link planted in the data folder cannot steer a write or a delete outside.
// Thread rule: any thread; calls share no state. Lifetime: static functions.
#pragma once

#include <string>

class LinkSafeFiles {
public:
    // Makes path (inside root) a regular file that can be written: creates the missing folders,
    // removes links on the way and at the leaf, creates the file empty when it is missing and keeps
    // an existing one. Throws std::runtime_error naming the path when that cannot be done.
    static void PrepareFile(const std::string& root, const std::string& path);
    // Creates the folder (inside root or root itself) and its parents the same way.
    static void PrepareFolder(const std::string& root, const std::string& path);
    // PrepareFolder, handing back an open descriptor of the folder (the caller closes it): files
    // made relative to it with O_NOFOLLOW need no second walk of the path.
    static int OpenFolder(const std::string& root, const std::string& path);
    // Removes the file or link at path (inside root); a link on the way is removed instead and a
    // missing path is fine. Throws when an existing file cannot be removed.
    static void RemoveFile(const std::string& root, const std::string& path);
    // Removes a folder tree: a folder that is itself a link loses the link only, and links inside
    // are removed, never followed. A missing path is fine.
    static void RemoveTree(const std::string& path);
    // True when path lies below root (after removing a trailing "/" from both).
    static bool IsBelow(const std::string& root, const std::string& path);
};
