/*
 * Keeps a second process out of a data folder by holding an exclusive flock on a file next to it.
 * Acquire derives the path, opens the file, tries the lock without waiting, and writes its own
 * process id only once it holds the lock. On contention it reads the id left there and throws. The
 * returned object owns the descriptor, and closing it ends the lock.
 */
#include "Main/update/DataFolderLock.h"

#include "engine/core/Log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw std::runtime_error(what + " '" + path + "': " + std::strerror(err));
}

// Yields 0 for an empty, unreadable or non-numeric file; parsing stops at the newline, so "4321\n"
// gives 4321.
int ReadHolder(int fd) {
    char text[32] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    int pid = 0;
    if (n > 0) std::from_chars(text, text + n, pid);
    return pid;
}

} // namespace

std::string DataFolderLock::LockPathFor(const std::filesystem::path& dataFolder) {
    // Without the trimming, "/srv/data/" would give "/srv/data/.lock", inside the folder; trimmed,
    // it gives "/srv/data.lock".
    std::string folder = dataFolder.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + ".lock";
}

std::unique_ptr<DataFolderLock> DataFolderLock::Acquire(const std::filesystem::path& dataFolder) {
    const std::string path = LockPathFor(dataFolder);
    std::error_code ec;
    // The error code is not examined: if the parent is missing, the open below fails and reports
    // it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == ELOOP)
        throw std::runtime_error("the data folder's lock file '" + path +
                                 "' is a symbolic link, which is not followed: remove the link");
    if (fd < 0) Fail("cannot open the data folder's lock file", path, errno);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, since the read and the close may overwrite errno.
        int err = errno;
        int holder = err == EWOULDBLOCK ? ReadHolder(fd) : 0;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            DataFolderInUse inUse(holder);
            engine::Log::Error(inUse.what());
            throw inUse;
        }
        Fail("cannot lock the data folder's lock file", path, err);
    }
    // Truncating first keeps a shorter id from leaving the tail of a longer one. A failure only
    // warns, as the lock is already held.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        engine::Log::Warning("the data folder's lock file '" + path +
                             "' does not name this process: " + std::strerror(errno));
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd, path));
}

DataFolderLock::~DataFolderLock() {
    // Closing releases the lock; the file stays, so that a waiting launcher never locks a file
    // that another one has just unlinked and replaced.
    if (m_Fd >= 0) ::close(m_Fd);
}
