#include "Main/update/ContentSettleMarker.h"

#include "engine/core/FileUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* BOOT_ID_PATH = "/proc/sys/kernel/random/boot_id";
// A boot id is 36 characters; anything longer in a marker is not ours.
constexpr size_t MAX_MARKER_BYTES = 128;
constexpr const char* UNKNOWN_BOOT = "unknown";

// Marks and settles of this process: a settle removes only the marker it saw before its flush.
// Never destroyed: a flush let go at the end (ContentSettleFlush) may still run while the process
// exits.
struct Shared {
    std::mutex mutex;
    uint64_t generation = 0;
};

Shared& Settling() {
    static Shared* shared = new Shared;
    return *shared;
}

std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// At most limit bytes of a file that is not a link; nothing when it cannot be read.
bool ReadSmall(const char* path, size_t limit, std::string& out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[MAX_MARKER_BYTES + 1];
    ssize_t n;
    do {
        n = ::read(fd, buffer, std::min(limit + 1, sizeof buffer));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0 || static_cast<size_t>(n) > limit) return false;
    out.assign(buffer, static_cast<size_t>(n));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string ContentSettleMarker::PathFor(const std::string& dataFolder) {
    return WithoutSlash(dataFolder) + ".unsettled";
}

std::string ContentSettleMarker::BootId() {
    std::string id;
    if (!ReadSmall(BOOT_ID_PATH, MAX_MARKER_BYTES, id)) return {};
    return id;
}

void ContentSettleMarker::Mark(const std::string& dataFolder) {
    const std::string boot = BootId();
    std::lock_guard lock(Settling().mutex);
    engine::AtomicWriteFile(PathFor(dataFolder), (boot.empty() ? UNKNOWN_BOOT : boot) + "\n");
    ++Settling().generation;
}

ContentSettleMarker::State ContentSettleMarker::Read(const std::string& dataFolder) {
    const std::string path = PathFor(dataFolder);
    struct stat st {};
    // lstat: a link that leads nowhere is still a marker (and one that is not read).
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return State::None;
    std::string content;
    const std::string boot = BootId();
    // A marker that cannot be read, or a boot that cannot be told, is taken for a restart: the
    // check that follows costs time, never content.
    if (!ReadSmall(path.c_str(), MAX_MARKER_BYTES, content) || boot.empty() || content != boot)
        return State::EarlierBoot;
    return State::ThisBoot;
}

void ContentSettleMarker::Settle(const std::string& dataFolder) {
    const std::string folder = WithoutSlash(dataFolder);
    uint64_t seen;
    {
        std::lock_guard lock(Settling().mutex);
        seen = Settling().generation;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const int rc = ::syncfs(fd);
        const int err = errno;
        ::close(fd);
        if (rc != 0)
            throw std::runtime_error("cannot flush the file system of \"" + folder + "\": " + std::strerror(err));
    } else if (errno != ENOENT) {
        throw std::runtime_error("cannot open \"" + folder + "\" to flush it: " + std::strerror(errno));
    }
    std::lock_guard lock(Settling().mutex);
    // Written again during the flush: what that update writes is not flushed yet.
    if (Settling().generation != seen) return;
    const std::string marker = PathFor(folder);
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot remove \"" + marker + "\": " + std::strerror(errno));
    const std::string parent = engine::ParentFolder(marker);
    SyncFolder(parent.empty() ? "." : parent);
}
