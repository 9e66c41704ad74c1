/*
 * Changes a served folder while readers use it, with a file lock keeping other publishes out.
 * Place and Remove alter the tree and note in m_Touched the folders whose entries changed;
 * SyncFolders then flushes those and empties the set, so a stage is durable only after that call.
 * CheckPlaceable and Place share FolderFor, which walks a name's folders and refuses links. Names
 * and Same only read.
 */
#include "tools/pack/LiveFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK = 1 << 16;

// Reads errno, so it must run before another system call can change it.
std::string Errno(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Works for folders as well as files: flushing a folder makes the renames and removals in it last
// through a crash.
void SyncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(Errno("cannot open", path));
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) throw std::runtime_error(Errno("cannot flush", path));
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

} // namespace

LiveFolder::LiveFolder(fs::path root) : m_Root(fs::absolute(root).lexically_normal()) {
    // A root given as "pub/" normalizes to a path with an empty last part. It is trimmed before
    // the link check, because a trailing slash would make the system follow the link.
    if (!m_Root.has_filename()) m_Root = m_Root.parent_path();
    if (fs::is_symlink(m_Root)) throw std::runtime_error("--live " + m_Root.string() + " is a symbolic link");
    fs::create_directories(m_Root / STATE_FOLDER);
    const fs::path lock = m_Root / STATE_FOLDER / "lock";
    m_LockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_LockFd < 0) throw std::runtime_error(Errno("cannot open the lock", lock));
    // LOCK_NB makes a second publish fail at once instead of waiting. The lock belongs to the open
    // descriptor, so it ends when that closes, even if the process dies; the lock file itself
    // stays behind.
    if (::flock(m_LockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(m_LockFd);
        m_LockFd = -1;
        if (held) throw std::runtime_error("another publish into " + m_Root.string() + " is running");
        throw std::runtime_error(Errno("cannot lock", lock));
    }
    // Must follow the lock: without it, this could delete the temporaries of a publish still
    // running.
    RemoveTemporaries();
}

LiveFolder::~LiveFolder() {
    if (m_LockFd >= 0) ::close(m_LockFd);
}

void LiveFolder::RemoveTemporaries() {
    // Paths are collected first and removed afterwards, since deleting entries during the walk
    // could disturb the iterator.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(m_Root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string leaf = it->path().filename().string();
        if (leaf == STATE_FOLDER && it.depth() == 0) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_symlink() && !it->is_directory() && StartsWith(leaf, TEMP_PREFIX)) stale.push_back(it->path());
    }
    for (const fs::path& p : stale) fs::remove(p);
}

fs::path LiveFolder::FolderFor(const std::string& name, bool create) {
    fs::path folder = m_Root;
    const fs::path rel = fs::path(name).parent_path();
    // For "a/b/c.js" this visits root/a, then root/a/b. symlink_status looks at the link itself,
    // where status would report its target and hide it.
    for (const fs::path& part : rel) {
        folder /= part;
        const fs::file_status st = fs::symlink_status(folder);
        if (fs::is_symlink(st))
            throw std::runtime_error("live folder " + m_Root.string() + ": " + folder.string() +
                                     " is a symbolic link; a publish never writes through one");
        if (!fs::exists(st)) {
            // Nothing can exist below a missing folder, so a check can stop here.
            if (!create) return folder;
            fs::create_directory(folder);
            // The new folder's entry lives in its parent, so the parent is what needs flushing.
            m_Touched.insert(folder.parent_path());
        } else if (!fs::is_directory(st)) {
            throw std::runtime_error("live folder " + m_Root.string() + ": " + folder.string() +
                                     " is a file where the release has a folder");
        }
    }
    return folder;
}

void LiveFolder::CheckPlaceable(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        (void)FolderFor(name, false);
        if (fs::is_directory(fs::symlink_status(m_Root / name)))
            throw std::runtime_error("live folder " + m_Root.string() + ": " + (m_Root / name).string() +
                                     " is a folder where the release has a file");
    }
}

// A link, a missing file or a different size counts as not the same, before any bytes are read.
bool LiveFolder::Same(const std::string& name, const fs::path& source) const {
    const fs::path live = m_Root / name;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(live, ec);
    if (ec || !fs::is_regular_file(st) || fs::file_size(live) != fs::file_size(source)) return false;
    std::ifstream a(live, std::ios::binary), b(source, std::ios::binary);
    std::array<char, CHUNK> x{}, y{};
    // Reads both in step. At 70000 bytes the second read returns 4464 and sets eof; at exactly
    // 65536 a further read returns 0 bytes and sets it.
    while (a && b) {
        a.read(x.data(), x.size());
        b.read(y.data(), y.size());
        if (a.gcount() != b.gcount() || std::memcmp(x.data(), y.data(), static_cast<size_t>(a.gcount())) != 0)
            return false;
    }
    // A stream that failed to open or broke off has no eof set, so a read error gives false and
    // not a match.
    return a.eof() && b.eof();
}

void LiveFolder::Place(const std::string& name, const fs::path& source) {
    const fs::path folder = FolderFor(name);
    const fs::path target = m_Root / name;
    if (fs::is_directory(fs::symlink_status(target)))
        throw std::runtime_error("live folder " + m_Root.string() + ": " + target.string() +
                                 " is a folder where the release has a file");
    std::random_device random;
    // The temporary shares the target's folder because rename is atomic only within one file
    // system. O_EXCL below makes a name collision an error instead of overwriting.
    const fs::path temp = folder / (std::string(TEMP_PREFIX) + std::to_string(random()));
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error(Errno("cannot read", source));
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        ::close(in);
        throw std::runtime_error(Errno("cannot create", temp));
    }
    // The message is built from errno before this runs, so the closes and the unlink cannot alter
    // it. It always throws, which ends Place.
    auto fail = [&](const std::string& message) {
        ::close(in);
        ::close(out);
        ::unlink(temp.c_str());
        throw std::runtime_error(message);
    };
    std::array<char, CHUNK> buffer{};
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Errno("cannot read", source));
        if (n == 0) break;
        // write may take less than asked: if 40000 of 65536 bytes go out, the next round sends the
        // remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) fail(Errno("cannot write", temp));
            done += w;
        }
    }
    // The umask may narrow the mode; the server's readers need it as asked.
    if (::fchmod(out, 0644) != 0) fail(Errno("cannot set the mode of", temp));
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(out) != 0) fail(Errno("cannot flush", temp));
    ::close(in);
    // Both descriptors are finished with by now, so fail, which would close them again, cannot be
    // used from here on.
    if (::close(out) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error(Errno("cannot close", temp));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string message = Errno("cannot rename into place", target);
        ::unlink(temp.c_str());
        throw std::runtime_error(message);
    }
    m_Touched.insert(folder);
}

void LiveFolder::SyncFolders() {
    // If a flush throws, the set is not cleared and a later call tries those folders again.
    for (const fs::path& folder : m_Touched) SyncPath(folder, O_RDONLY | O_DIRECTORY);
    m_Touched.clear();
}

std::vector<std::string> LiveFolder::Names() const {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(m_Root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string leaf = it->path().filename().string();
        if (it.depth() == 0 && leaf == STATE_FOLDER) {
            it.disable_recursion_pending();
            continue;
        }
        if (StartsWith(leaf, TEMP_PREFIX)) continue;
        // A link to a folder is listed as a name and not entered, as the iterator does not follow
        // links by default.
        if (it->is_symlink() || !it->is_directory())
            names.push_back(it->path().lexically_relative(m_Root).generic_string());
    }
    return names;
}

void LiveFolder::Remove(const std::string& name) {
    const fs::path rel = fs::path(name).lexically_normal();
    // After normalizing, a relative path can have ".." only at its front, so testing the first
    // part is enough: "a/../../b" becomes "../b" and is refused.
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
        throw std::runtime_error("live folder " + m_Root.string() + ": " + name + " is not a name inside it");
    // A link on the way would lead the removal out of the folder.
    std::vector<fs::path> folders;
    fs::path folder = m_Root;
    for (const fs::path& part : rel.parent_path()) {
        folder /= part;
        if (fs::is_symlink(fs::symlink_status(folder)))
            throw std::runtime_error("live folder " + m_Root.string() + ": " + folder.string() +
                                     " is a symbolic link; a publish never removes through one");
        folders.push_back(folder);
    }
    fs::remove(m_Root / rel);
    m_Touched.insert(folders.empty() ? m_Root : folders.back());
    // Climbs from the deepest folder and stops at the first that still holds something; the root
    // is not in the list, so it stays.
    for (auto it = folders.rbegin(); it != folders.rend() && fs::is_empty(*it); ++it) {
        fs::remove(*it);
        // SyncFolders would fail to open a folder that is gone, so its parent takes its place. If
        // removing "a/b/c.js" empties b but not a, root/a is left to flush.
        m_Touched.erase(*it);
        m_Touched.insert(it->parent_path());
    }
}
