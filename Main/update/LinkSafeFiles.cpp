/*
 * Turns a path into checked segments below a root, opens the root as a real folder and lets a
 * LinkSafeWalker open the folders in between, so that the last step acts on a name relative to an
 * open descriptor. The preparing calls create what is missing, while RemoveFile treats a missing
 * folder as nothing to do. RemoveTree works apart from this, on a whole path without a root.
 */
#include "Main/update/LinkSafeFiles.h"
#include "Main/update/LinkSafeWalker.h"

#include "engine/core/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// A lone "/" is kept, since stripping it would leave an empty path.
std::string StripSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw std::runtime_error(what + " '" + path + "': " + std::strerror(err));
}

// Sole owner of a descriptor: it cannot be copied, and a moved-from object holds -1, so the
// descriptor is closed once.
class Fd {
public:
    explicit Fd(int fd = -1) : m_Fd(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_Fd; }
    int Release() {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_Fd >= 0) ::close(m_Fd);
        m_Fd = fd;
    }

private:
    int m_Fd;
};

// Works on the text alone: root "/d/" and path "/d/a/b.txt" give "a" and "b.txt", and the root
// itself gives an empty list. Refusing ".." keeps the walk from climbing out of the root, and
// "/d//a" throws because of its empty segment.
std::vector<std::string> Segments(const std::string& root, const std::string& path) {
    const std::string r = StripSlash(root), p = StripSlash(path);
    std::vector<std::string> out;
    if (p == r) return out;
    if (!LinkSafeFiles::IsBelow(r, p)) throw std::runtime_error("'" + path + "' lies outside '" + root + "'");
    std::string rest = p.substr(r.size() + 1);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string seg = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg.empty() || seg == "." || seg == "..")
            throw std::runtime_error("'" + path + "' has an empty, \".\" or \"..\" segment");
        out.push_back(std::move(seg));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

// Opens the root itself; a root that is a link is replaced by a real folder.
Fd OpenRoot(const std::string& root, bool create) {
    const std::string r = StripSlash(root);
    struct stat st {};
    // lstat describes the link itself, and unlink removes just the link; the folder it pointed to
    // is untouched.
    if (::lstat(r.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        engine::Log::Warning("the data folder '" + r + "' is a symbolic link; the link is removed, not followed");
        if (::unlink(r.c_str()) != 0) Fail("cannot remove link", r, errno);
    }
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(r, ec);
        if (ec) throw std::runtime_error("cannot create folder '" + r + "': " + ec.message());
    }
    // O_NOFOLLOW makes the open fail if a link has taken the root's place since the lstat above.
    Fd fd(::open(r.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // When nothing is to be created, a missing root is no error: the result holds -1, and
    // RemoveFile returns early on it.
    if (fd.Get() < 0 && !(errno == ENOENT && !create)) Fail("cannot open folder", r, errno);
    return fd;
}

} // namespace

bool LinkSafeFiles::IsBelow(const std::string& root, const std::string& path) {
    const std::string r = StripSlash(root), p = StripSlash(path);
    // "/" already ends in the separator that the general test looks for after the root.
    if (r == "/") return p.size() > 1 && p[0] == '/';
    // The separator test keeps siblings out: for root "/data", "/database/x" has 'b' at position 5
    // and is not below it.
    return p.size() > r.size() + 1 && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// For the root itself the segment list is empty, and OpenRoot has already done the work.
void LinkSafeFiles::PrepareFolder(const std::string& root, const std::string& path) {
    const std::vector<std::string> segments = Segments(root, path);
    const Fd rootFd = OpenRoot(root, true);
    LinkSafeWalker walker(rootFd.Get(), StripSlash(root), LinkSafeWalker::OnLink::Remove);
    walker.Open(segments, segments.size(), true);
}

// When path is the root, the walker returns rootFd itself, which is also closed on return, so the
// duplicate is needed in that case too.
int LinkSafeFiles::OpenFolder(const std::string& root, const std::string& path) {
    const std::vector<std::string> segments = Segments(root, path);
    const Fd rootFd = OpenRoot(root, true);
    LinkSafeWalker walker(rootFd.Get(), StripSlash(root), LinkSafeWalker::OnLink::Remove);
    const int folder = walker.Open(segments, segments.size(), true);
    // The walker closes what it opened: the caller gets a descriptor of its own.
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) Fail("cannot open folder", path, errno);
    return own;
}

void LinkSafeFiles::PrepareFile(const std::string& root, const std::string& path) {
    const std::vector<std::string> segments = Segments(root, path);
    if (segments.empty()) throw std::runtime_error("'" + path + "' is the data folder itself, not a file");
    const Fd rootFd = OpenRoot(root, true);
    LinkSafeWalker walker(rootFd.Get(), StripSlash(root), LinkSafeWalker::OnLink::Remove);
    // The walk stops one segment short, because the leaf is a file and gets its own link check.
    const int folder = walker.Open(segments, segments.size() - 1, true);
    const std::string& leaf = segments.back();
    if (LinkSafeWalker::IsLinkAt(folder, leaf)) LinkSafeWalker::RemoveLinkAt(folder, leaf, path);
    // Without O_TRUNC an existing file keeps its content. If a link reappears after the check
    // above, O_NOFOLLOW makes the open fail.
    int fd = ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot write file", path, errno);
    ::close(fd);
}

void LinkSafeFiles::RemoveFile(const std::string& root, const std::string& path) {
    const std::vector<std::string> segments = Segments(root, path);
    if (segments.empty()) return;
    const Fd rootFd = OpenRoot(root, false);
    if (rootFd.Get() < 0) return;
    LinkSafeWalker walker(rootFd.Get(), StripSlash(root), LinkSafeWalker::OnLink::Remove);
    // With create false, a link on the way is removed and the walk returns -1: what lay behind it
    // counts as gone, and the target file stays.
    const int folder = walker.Open(segments, segments.size() - 1, false);
    if (folder < 0) return;
    // unlinkat does not follow a link at the leaf, so the link itself is deleted. ENOENT means the
    // goal is already reached.
    if (::unlinkat(folder, segments.back().c_str(), 0) != 0 && errno != ENOENT) {
        // Systems differ in the error for unlinking a folder, and EPERM can also be a plain
        // refusal, so the type is looked up before the message blames a folder.
        if (errno == EISDIR || errno == EPERM) {
            struct stat st {};
            if (::fstatat(folder, segments.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                throw std::runtime_error("cannot delete file '" + path + "': a folder is in its place");
        }
        Fail("cannot delete file", path, errno);
    }
}

// Takes no root and makes no IsBelow check, so the caller must be sure of the path.
void LinkSafeFiles::RemoveTree(const std::string& path) {
    // With a trailing "/" lstat would resolve a link and describe its target.
    const std::string p = StripSlash(path);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        Fail("cannot remove", p, errno);
    }
    // Links and plain files end here, so remove_all only gets paths that lstat saw as real
    // folders.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", p, errno);
        return;
    }
    // Without a trailing "/" the walk starts at the folder itself and removes links as entries.
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::runtime_error("cannot remove '" + p + "': " + ec.message());
}
