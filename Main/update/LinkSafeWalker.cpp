/*
 * Opens a chain of folders one name at a time, each relative to its parent's descriptor, so that
 * no link is followed below the root. A link is removed or refused according to the mode given to
 * the constructor. The last folder opened is kept with its segments, so repeated calls for the
 * same folder need no new walk.
 */
#include "Main/update/LinkSafeWalker.h"

#include "engine/core/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// With these flags openat fails on a link or a plain file instead of opening it.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw std::runtime_error(what + " '" + path + "': " + std::strerror(err));
}

// Closes a descriptor on every path out of a walk unless it was handed on.
class HeldFd {
public:
    explicit HeldFd(int fd = -1) : m_Fd(fd) {}
    ~HeldFd() {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
    int Get() const { return m_Fd; }
    void Reset(int fd) {
        if (m_Fd >= 0) ::close(m_Fd);
        m_Fd = fd;
    }
    int Release() {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd;
};

} // namespace

// The root descriptor is borrowed: the walker never closes it, so it must stay open as long as the
// walker is used.
LinkSafeWalker::LinkSafeWalker(int rootFd, std::string shownRoot, OnLink onLink)
    : m_RootFd(rootFd), m_ShownRoot(std::move(shownRoot)), m_OnLink(onLink) {}

LinkSafeWalker::~LinkSafeWalker() { Close(); }

void LinkSafeWalker::Close() {
    if (m_Open >= 0) ::close(m_Open);
    m_Open = -1;
    m_OpenSegments.clear();
}

bool LinkSafeWalker::IsLinkAt(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void LinkSafeWalker::RemoveLinkAt(int dirFd, const std::string& name, const std::string& shown) {
    engine::Log::Warning("a symbolic link at " + engine::Log::Quote(shown) +
                         " inside the data folder is removed, not followed");
    // ENOENT is accepted, since the link is gone either way.
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) Fail("cannot remove link", shown, errno);
}

// The result still belongs to the walker or is the root descriptor: the caller must not close it,
// and a later Open for another folder closes it. -1 means a missing folder with create false, or a
// refused link, in which case linkPath is filled if given.
int LinkSafeWalker::Open(const std::vector<std::string>& segments, size_t count, bool create, std::string* linkPath) {
    if (count == 0) {
        Close();
        return m_RootFd;
    }
    const std::vector<std::string> wanted(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(count));
    if (m_Open >= 0 && wanted == m_OpenSegments) return m_Open;
    // The old folder is dropped before the walk, so a failure on the way leaves nothing
    // remembered.
    Close();

    HeldFd current;
    std::string relative;
    for (size_t i = 0; i < count; ++i) {
        const int parent = i == 0 ? m_RootFd : current.Get();
        const std::string& segment = segments[i];
        relative += (i ? "/" : "") + segment;
        const std::string shown = m_ShownRoot.empty() ? relative : m_ShownRoot + "/" + relative;
        int fd = ::openat(parent, segment.c_str(), FOLDER_FLAGS);
        // The error code alone does not identify a link, since a plain file also gives ENOTDIR, so
        // IsLinkAt decides.
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) && IsLinkAt(parent, segment)) {
            if (m_OnLink == OnLink::Refuse) {
                if (linkPath) *linkPath = relative;
                return -1;
            }
            RemoveLinkAt(parent, segment, shown);
            // With the link gone the name is missing, so the next block creates a real folder or
            // returns -1.
            errno = ENOENT;
        }
        if (fd < 0 && errno == ENOENT) {
            if (!create) return -1;
            // EEXIST means that something appeared there in the meantime; the second open applies
            // the same flags to it.
            if (::mkdirat(parent, segment.c_str(), 0755) != 0 && errno != EEXIST)
                Fail("cannot create folder", shown, errno);
            fd = ::openat(parent, segment.c_str(), FOLDER_FLAGS);
        }
        if (fd < 0) {
            // Saved first, because IsLinkAt can overwrite errno.
            const int err = errno;
            // A link planted between the two calls is met here.
            if (m_OnLink == OnLink::Refuse && IsLinkAt(parent, segment)) {
                if (linkPath) *linkPath = relative;
                return -1;
            }
            Fail("cannot open folder", shown, err);
        }
        // Closes the parent only now, after the child has been opened relative to it.
        current.Reset(fd);
    }
    // Released so that HeldFd does not close the descriptor that m_Open now owns.
    m_Open = current.Release();
    m_OpenSegments = wanted;
    return m_Open;
}
