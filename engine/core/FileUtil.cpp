/*
 * Wraps POSIX file calls so that a failure reaches the caller as a std::runtime_error with the
 * path and the system's reason. The anonymous helpers at the top report 0 or an errno value, or
 * leave errno set, and the public functions turn that into exceptions. Descriptors are held in a
 * small owning class, so a throw midway still closes them. Writers close explicitly before they
 * report success, and remove their partial output when writing or closing fails. The atomic write
 * goes through a temporary name and a rename, while the two copy functions write straight to the
 * target and share one kernel-side copy loop.
 */
#include "engine/core/FileUtil.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw std::runtime_error(what + " '" + path + "': " + ErrnoText(err));
}

// Closes on scope exit; Release() hands the descriptor back for an explicit, checked close.
class Fd {
public:
    explicit Fd(int fd = -1) : m_Fd(fd) {}
    ~Fd() {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_Fd; }
    // Closes the descriptor held so far before taking the new one; without an argument it just
    // closes early, as the failure paths do before they unlink.
    void Reset(int fd = -1) {
        if (m_Fd >= 0) ::close(m_Fd);
        m_Fd = fd;
    }
    int Release() {
        int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd;
};

// Leaves errno from the last attempt for the caller to read. mode matters only when flags contain
// O_CREAT.
int OpenRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Returns 0 or an errno value.
int WriteAll(int fd, const char* data, size_t size) {
    // write may take fewer bytes than asked: if 4 of 10 are accepted, data moves on by 4 and the
    // loop offers the remaining 6. With size 0 nothing is written and the result is 0.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Yields a folder that can be opened: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
// ParentFolder below returns an empty string in the last two cases.
std::string ParentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sixteen hex digits, lowest four bits first, so 0x1F becomes "f1" followed by fourteen zeros. If
// the kernel cannot supply random bytes at once, the process id in the upper half and a counter in
// the lower keep names apart between processes and between calls. Uniqueness does not rest on this
// alone, since the caller creates the file with O_EXCL.
std::string RandomSuffix() {
    static std::atomic<uint64_t> counter{0};
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r = (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    static const char* HEX = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 0; i < 16; ++i) s[static_cast<size_t>(i)] = HEX[(r >> (i * 4)) & 0xF];
    return s;
}

// Copies the rest of in to out; 0 or an errno value. copy_file_range keeps the data in the
// kernel (and may share extents); sendfile covers file systems or kernels that refuse it.
int CopyData(int in, int out) {
    bool useSendfile = false;
    for (;;) {
        ssize_t n;
        if (!useSendfile) {
            // The null offsets make both calls use and advance the descriptors' own positions, so
            // a switch to sendfile carries on exactly where this call stopped. One call moves at
            // most 1 GiB; the loop ends when a call returns 0 at the end of the input.
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
                useSendfile = true;
                continue;
            }
        } else {
            n = ::sendfile(out, in, nullptr, 1 << 30);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
    }
}

} // namespace

void AtomicWriteFile(const std::string& path, std::string_view bytes, Durability durability) {
    if (path.empty() || path.back() == '/')
        throw std::runtime_error("cannot write file '" + path + "': not a file path");
    const std::string dir = ParentOf(path);
    // A dot name keeps the temporary out of directory listings that other code scans.
    std::string tmp;
    Fd out;
    for (int attempt = 0; attempt < 16 && out.Get() < 0; ++attempt) {
        // The temporary sits in the target's folder because rename cannot cross file systems.
        tmp = dir + "/." + BaseOf(path) + ".tmp-" + RandomSuffix();
        int fd = OpenRetry(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.Reset(fd);
        } else if (errno != EEXIST) {
            // Only a taken name is worth another try with a new suffix; other errors, such as a
            // missing folder, would come back each time.
            Fail("cannot write file", path, errno);
        }
    }
    if (out.Get() < 0) throw std::runtime_error("cannot write file '" + path + "': no free temporary name");

    auto abandon = [&](const std::string& step, int err) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write file '" + path + "': " + step + ": " + ErrnoText(err));
    };
    if (int err = WriteAll(out.Get(), bytes.data(), bytes.size())) {
        out.Reset();
        abandon("write", err);
    }
    if (durability == Durability::Durable && ::fsync(out.Get()) != 0) {
        // Saved first because the close inside Reset may overwrite errno.
        int err = errno;
        out.Reset();
        abandon("fsync", err);
    }
    // close() can report a deferred write error (e.g. on network file systems).
    if (::close(out.Release()) != 0 && errno != EINTR) abandon("close", errno);
    // Comes after the sync and the close, so in Durable mode the target name never points at
    // content that has not been flushed.
    if (::rename(tmp.c_str(), path.c_str()) != 0) abandon("rename", errno);
    if (durability == Durability::AtomicOnly) return;

    // The rename is only durable once the folder entry itself reaches the disk.
    Fd dirFd(OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // From here on a throw no longer means the old content is kept: the rename has already
    // happened and only its durability is in doubt.
    if (dirFd.Get() < 0) Fail("file written but its folder could not be synced", path, errno);
    // EINVAL is let through because some file systems do not support fsync on a folder.
    if (::fsync(dirFd.Get()) != 0 && errno != EINVAL)
        Fail("file written but its folder could not be synced", path, errno);
}

std::string ReadFileBytes(const std::string& path) {
    Fd in(OpenRetry(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) Fail("cannot read file", path, errno);
    struct stat st {};
    if (::fstat(in.Get(), &st) != 0) Fail("cannot read file", path, errno);
    // Opening a folder read-only succeeds, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) Fail("cannot read file", path, EISDIR);
    std::string data;
    // The size is a hint only: the file may grow or shrink while being read.
    data.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    size_t used = 0;
    for (;;) {
        // Keeps room for at least one byte, since a zero-length read would look like the end of
        // the file. For a 100-byte file the first read fills the buffer, it grows to 4096, and the
        // next read returns 0 and ends the loop.
        if (used == data.size()) data.resize(data.size() < 4096 ? 4096 : data.size() * 2);
        ssize_t n = ::read(in.Get(), data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot read file", path, errno);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    data.resize(used);
    return data;
}

// A path that cannot be examined, for example for lack of permission, also counts as not existing;
// FileLength throws in that case.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateDirectories(const std::string& path) {
    if (path.empty()) throw std::runtime_error("cannot create folder '': empty path");
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error("cannot create folder '" + path + "': " + ec.message());
    // Checked separately so that success always means a folder is there, even if the library
    // reported no error for an existing file.
    if (!DirectoryExists(path)) throw std::runtime_error("cannot create folder '" + path + "': a file is in the way");
}

void RemoveAll(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::runtime_error("cannot remove '" + path + "': " + ec.message());
}

int64_t FileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is a file, so nothing can exist below it.
        if (errno == ENOENT || errno == ENOTDIR) return -1;
        Fail("cannot examine file", path, errno);
    }
    if (S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

void CopyFile(const std::string& src, const std::string& dst) {
    auto fail = [&](const std::string& why, int err) {
        throw std::runtime_error("cannot copy '" + src + "' to '" + dst + "': " + why + ErrnoText(err));
    };
    Fd in(OpenRetry(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) fail("", errno);
    struct stat sst {};
    if (::fstat(in.Get(), &sst) != 0) fail("", errno);
    if (S_ISDIR(sst.st_mode)) fail("", EISDIR);

    // Opened without O_TRUNC so that a copy onto the same file is caught before it is emptied.
    Fd out(OpenRetry(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, sst.st_mode & 0777));
    if (out.Get() < 0) fail("", errno);
    struct stat dst_st {};
    if (::fstat(out.Get(), &dst_st) != 0) fail("", errno);
    // Device and inode together identify a file, so this also catches hard links and symbolic
    // links to the source. It must stay ahead of the truncation and of abandon, which would empty
    // or unlink the source itself.
    if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino)
        throw std::runtime_error("cannot copy '" + src + "' to '" + dst + "': they are the same file");

    auto abandon = [&](const std::string& why, int err) {
        out.Reset();
        ::unlink(dst.c_str());
        fail(why, err);
    };
    // Truncating a file that is already empty is not free: ext4 then flushes its data on close.
    if (dst_st.st_size != 0 && ::ftruncate(out.Get(), 0) != 0) abandon("truncate: ", errno);

    if (int err = CopyData(in.Get(), out.Get())) abandon("", err);
    // Release gives up ownership first, so the destructor cannot close the same number again.
    // EINTR counts as closed, because Linux has freed the descriptor by then and a retry could hit
    // one reused by another thread.
    if (::close(out.Release()) != 0 && errno != EINTR) {
        ::unlink(dst.c_str());
        fail("close: ", errno);
    }
}

bool CopyFileToNew(const std::string& src, int dirFd, const std::string& name, const std::string& shown) {
    auto fail = [&](const std::string& why, int err) {
        throw std::runtime_error("cannot copy '" + src + "' to '" + shown + "': " + why + ErrnoText(err));
    };
    Fd in(OpenRetry(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) fail("", errno);
    struct stat sst {};
    if (::fstat(in.Get(), &sst) != 0) fail("", errno);
    if (S_ISDIR(sst.st_mode)) fail("", EISDIR);
    // O_EXCL with O_CREAT fails on anything at the name, a dangling link included.
    int fd;
    do {
        fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, sst.st_mode & 0777);
    } while (fd < 0 && errno == EINTR);
    // The source is opened before this point, so an unreadable source throws even when the name is
    // already taken.
    if (fd < 0 && errno == EEXIST) return false;
    if (fd < 0) fail("", errno);
    Fd out(fd);
    // Used only once this call has created the file, so the unlink cannot remove something that
    // was there before.
    auto abandon = [&](const std::string& why, int err) {
        out.Reset();
        ::unlinkat(dirFd, name.c_str(), 0);
        fail(why, err);
    };
    if (int err = CopyData(in.Get(), out.Get())) abandon("", err);
    if (::close(out.Release()) != 0 && errno != EINTR) abandon("close: ", errno);
    return true;
}

std::string ParentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace engine
