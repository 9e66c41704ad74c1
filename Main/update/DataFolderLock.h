// An exclusive advisory lock (flock) on a lock file beside the data folder ("<data folder>.lock"),
// taken before any step touches the folder, so two launchers never sync, extract or wipe one data
// folder at once. The holder's process id is written into the file for the message of the next.
// Thread rule: any thread. Lifetime: the lock is held until the object is destroyed (or the
// process ends, when the kernel releases it).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

struct DataFolderInUse : std::runtime_error {
    explicit DataFolderInUse(int holder)
        : std::runtime_error("data folder in use by process " + std::to_string(holder)), pid(holder) {}
    int pid;
};

class DataFolderLock {
public:
    // Throws DataFolderInUse when another launcher holds the lock, std::runtime_error naming the
    // lock file when it cannot be created or locked.
    static std::unique_ptr<DataFolderLock> Acquire(const std::filesystem::path& dataFolder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    const std::string& LockPath() const { return m_Path; }
    // The lock file for a data folder: beside it, never inside it (the extraction wipes the folder).
    static std::string LockPathFor(const std::filesystem::path& dataFolder);

private:
    DataFolderLock(int fd, std::string path) : m_Fd(fd), m_Path(std::move(path)) {}
    int m_Fd;
    std::string m_Path;
};
