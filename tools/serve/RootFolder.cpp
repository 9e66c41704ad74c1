#include "tools/serve/RootFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int FILE_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// openat2 answers EAGAIN when a rename raced the lookup and it cannot tell whether the result
// stays beneath the folder; a few tries, then the file counts as missing.
constexpr int BENEATH_TRIES = 4;

long OpenAt2(int dirFd, const char* path, const open_how& how) {
    return ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
}

open_how BeneathHow() {
    open_how how{};
    how.flags = FILE_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return how;
}

// The outcome of a failed open, from its errno.
RootFolder::Outcome FailureOf(int error) {
    switch (error) {
    case EXDEV: // a link or ".." that leads out of the folder
    case ELOOP: // a link where none may be, or too many of them
    case EACCES:
    case EPERM: return RootFolder::Outcome::Refused;
    default: return RootFolder::Outcome::Missing;
    }
}

} // namespace

RootFolder::RootFolder(const std::string& path, Lookup lookup) : m_Lookup(lookup) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        throw std::runtime_error("cannot serve " + path + ": " + std::strerror(errno));
    m_Path = resolved;
    if (m_Path.size() > 1 && m_Path.back() == '/') m_Path.pop_back();
    m_Fd = ::open(m_Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_Fd < 0) throw std::runtime_error("cannot serve " + path + ": " + std::strerror(errno));
    if (m_Lookup == Lookup::Beneath) {
        open_how probe = BeneathHow();
        probe.flags = O_PATH | O_CLOEXEC;
        const long fd = OpenAt2(m_Fd, ".", probe);
        if (fd >= 0) {
            ::close(static_cast<int>(fd));
        } else if (errno == ENOSYS || errno == EPERM) {
            m_Lookup = Lookup::ResolvedPath;
        }
    }
}

RootFolder::~RootFolder() { ::close(m_Fd); }

int RootFolder::OpenBeneath(const std::string& relative) const {
    const open_how how = BeneathHow();
    long fd = -1;
    for (int i = 0; i < BENEATH_TRIES; ++i) {
        fd = OpenAt2(m_Fd, relative.c_str(), how);
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    if (fd < 0 && errno == EAGAIN) errno = ENOENT;
    return static_cast<int>(fd);
}

// Without openat2 a rename between the check and the open could still swap a folder of the path
// for a link: the final name at least is opened without following one.
int RootFolder::OpenResolved(const std::string& relative) const {
    const std::string joined = m_Path + "/" + relative;
    char resolved[PATH_MAX];
    if (!::realpath(joined.c_str(), resolved)) return -1;
    const std::string target = resolved;
    const bool inside = m_Path == "/"
                            ? target.size() > 1
                            : target.size() > m_Path.size() + 1 && target.compare(0, m_Path.size(), m_Path) == 0 &&
                                  target[m_Path.size()] == '/';
    if (!inside) {
        errno = EXDEV;
        return -1;
    }
    int fd = -1;
    do {
        fd = ::open(target.c_str(), FILE_FLAGS | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

RootFolder::Result RootFolder::Open(const std::string& relative) const {
    const int fd = m_Lookup == Lookup::Beneath ? OpenBeneath(relative) : OpenResolved(relative);
    if (fd < 0) return {FailureOf(errno), nullptr};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {Outcome::Missing, nullptr};
    }
    return {Outcome::Found, std::make_unique<ServedFile>(fd, static_cast<uint64_t>(st.st_size))};
}
