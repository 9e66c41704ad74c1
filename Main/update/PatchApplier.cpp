/*
 * Makes the new content in a temporary file beside the target and renames it over the target as
 * the last step. Apply opens the target's folder once, then reaches the base, the temporary file
 * and the target by name under that one descriptor, so they stay in the same folder for the whole
 * call. FileStamp::Of records a base beforehand; Apply compares that stamp with the file it has
 * opened and refuses any difference. Failures are thrown, and Fd closes the descriptors on the way
 * out.
 */
#include "Main/update/PatchApplier.h"

#include "Main/update/LinkSafeFiles.h"

#include "engine/core/FileUtil.h"
#include "engine/core/MappedFile.h"
#include "engine/core/Md5.h"
#include "engine/core/Zstd.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one descriptor. A negative one is a failed open and is not closed, so users check Get()
// after construction; a copy would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : m_Fd(fd) {}
    ~Fd() {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_Fd; }

private:
    int m_Fd;
};

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

PatchApplier::FileStamp StampOf(const struct stat& st) {
    PatchApplier::FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    // Seconds and nanoseconds become one count (2 s and 5 ns give 2000000005), widened to 64 bits
    // before the multiplication. The change time below also betrays a rewrite whose modification
    // time was set back.
    s.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// The target's folder, walked link-safely when it lies in the data folder.
int OpenFolder(const std::string& root, const std::string& folder) {
    if (LinkSafeFiles::IsBelow(root, folder + "/x")) return LinkSafeFiles::OpenFolder(root, folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(Errno("cannot open folder '" + folder + "'"));
    return fd;
}

// A fresh name beside the target that no listed file is likely to have; O_EXCL makes sure.
int CreateTemporary(int folder, const std::string& leaf, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Cutting the leaf to 200 bytes keeps the name within the usual 255: 1 + 200 + 10 + at
        // most 20 digits is 231.
        name = "." + leaf.substr(0, 200) + ".patching-" + std::to_string(random()) + std::to_string(random());
        const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) Fail(Errno("cannot create a temporary file beside '" + leaf + "'"));
    }
    Fail("cannot create a temporary file beside '" + leaf + "'");
}

} // namespace

std::optional<PatchApplier::FileStamp> PatchApplier::FileStamp::Of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return StampOf(st);
}

void PatchApplier::Apply(const Job& job) {
    const std::string folderPath = engine::ParentFolder(job.target);
    // Skips the slash too: "/d/a/b.bin" with the folder "/d/a" gives "b.bin".
    const std::string leaf = job.target.substr(folderPath.size() + 1);
    const Fd folder(OpenFolder(job.root, folderPath));

    engine::MappedFile base;
    std::optional<Fd> baseFd;
    if (job.base) {
        baseFd.emplace(::openat(folder.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // The stamp is taken from the open descriptor, not the path, so the file checked is the
        // very one mapped below.
        if (baseFd->Get() < 0 || ::fstat(baseFd->Get(), &st) != 0 || !S_ISREG(st.st_mode) || StampOf(st) != *job.base)
            Fail("the local copy changed after the comparison");
        base = engine::MappedFile::ForReading(baseFd->Get(), static_cast<uint64_t>(st.st_size), job.target);
    }

    const Fd frameFd(::open(job.frame.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat frameStat {};
    if (frameFd.Get() < 0 || ::fstat(frameFd.Get(), &frameStat) != 0) Fail(Errno("cannot open '" + job.frame + "'"));
    const engine::MappedFile frame =
        engine::MappedFile::ForReading(frameFd.Get(), static_cast<uint64_t>(frameStat.st_size), job.frame);

    std::string temporary;
    const Fd out(CreateTemporary(folder.Get(), leaf, temporary));
    try {
        {
            // The inner block ends this mapping's life before the rename.
            const engine::MappedFile made =
                engine::MappedFile::ForWriting(out.Get(), static_cast<uint64_t>(job.size), job.target);
            engine::Zstd::Decode(frame.Bytes(), base.Bytes(), made.Writable(), job.windowLogMax,
                                 job.base ? "the patch" : "the compressed form");
            const std::string md5 = engine::Md5Hex(made.Bytes().data(), made.Bytes().size());
            if (md5 != job.md5) Fail("the result has MD5 " + md5 + ", the list names " + job.md5);
        }
        if (::renameat(folder.Get(), temporary.c_str(), folder.Get(), leaf.c_str()) != 0)
            Fail(Errno("cannot put the result in place of '" + job.target + "'"));
    } catch (...) {
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        throw;
    }
}
