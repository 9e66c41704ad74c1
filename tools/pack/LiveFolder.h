// The folder a content server serves, as a publish changes it: each file goes in by atomic rename
// (a temporary file in the same folder, flushed, renamed over the name), so a reader gets the
// old bytes or the new ones, never a mix; the folders touched are flushed after each stage, so
// the stages reach the disk in their order. One publish at a time: the constructor takes a lock
// in the folder's state folder ".mirto-publish/", which also keeps the record of dropped files.
// Nothing is written or removed through a symbolic link inside the folder.
// Thread rule: single-threaded tool. Lifetime: the lock is held from construction to destruction.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

class LiveFolder {
public:
    static constexpr const char* STATE_FOLDER = ".mirto-publish";
    // Temporary files start with this; a publish that died left them, the next one removes them.
    static constexpr const char* TEMP_PREFIX = ".mirto-publish-";

    // Creates root when missing. Throws when another publish holds the lock.
    explicit LiveFolder(std::filesystem::path root);
    ~LiveFolder();
    LiveFolder(const LiveFolder&) = delete;
    LiveFolder& operator=(const LiveFolder&) = delete;

    const std::filesystem::path& Root() const { return m_Root; }
    std::filesystem::path StatePath(const std::string& name) const { return m_Root / STATE_FOLDER / name; }

    // Throws, before anything is written, when a name could not be placed: a folder on its way is
    // a link or a file, or the name itself is a folder.
    void CheckPlaceable(const std::vector<std::string>& names);
    // The live file at name holds exactly the bytes of source.
    bool Same(const std::string& name, const std::filesystem::path& source) const;
    // Copies source beside name and renames the copy over it.
    void Place(const std::string& name, const std::filesystem::path& source);
    // Flushes every folder a Place or Remove changed since the last call.
    void SyncFolders();
    // Every published name (files and links), relative; the state folder and temporaries left out.
    std::vector<std::string> Names() const;
    // Removes name (a link itself, never its target) and the folders it leaves empty.
    void Remove(const std::string& name);

private:
    // The folder that holds name, created as needed (create false: only checked); throws when a
    // folder on the way is a link or a file.
    std::filesystem::path FolderFor(const std::string& name, bool create = true);
    void RemoveTemporaries();

    std::filesystem::path m_Root;
    int m_LockFd = -1;
    std::set<std::filesystem::path> m_Touched;
};
