#include "Main/update/ZipUtilitys.h"

#include "Main/update/FreeSpace.h"
#include "Main/update/LinkSafeWalker.h"
#include "Main/update/UpdateSettings.h"

#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipEntryReader.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view ERROR_PREFIX = "==================+++++++++======";
// The copy from the reader goes through this many bytes at a time.
constexpr size_t COPY_CHUNK_SIZE = 2048;
// Gathers the small copies into few write calls.
constexpr size_t WRITE_BUFFER_SIZE = 256 * 1024;

std::string ErrnoText(int err) { return std::strerror(err); }

// Owns one descriptor, with -1 for none. It can be moved but not copied, so two owners never close
// the same number.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_Fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_Fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_Fd; }
    // Gives the descriptor up without closing it; closing becomes the caller's duty.
    int Release() {
        int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_Fd >= 0) {
            ::close(m_Fd);
        }
        m_Fd = fd;
    }

private:
    int m_Fd = -1;
};

// Collects writes in a buffer owned by the caller, so one buffer serves every file of an archive.
class BufferedFile {
public:
    BufferedFile(UniqueFd fd, std::vector<uint8_t>& buffer, std::string name)
        : m_Fd(std::move(fd)), m_Buffer(buffer), m_Name(std::move(name)) {}

    // Flushes before a piece that would not fit, which keeps the bytes in order. With the
    // 262144-byte buffer, 128 full chunks of 2048 bytes fill it exactly, and the next one triggers
    // the flush.
    void Write(const uint8_t* data, size_t size) {
        if (m_Used + size > m_Buffer.size()) {
            Flush();
        }
        // The buffer is empty whenever this branch is taken, so writing directly cannot overtake
        // buffered bytes.
        if (size >= m_Buffer.size()) {
            WriteAll(data, size);
            return;
        }
        std::memcpy(m_Buffer.data() + m_Used, data, size);
        m_Used += size;
    }

    // Must be called for each finished file: the destructor closes the descriptor but does not
    // flush, so buffered bytes would be lost.
    void Close() {
        Flush();
        // Released before the close, so that a failing close is not followed by a second one from
        // the destructor.
        int fd = m_Fd.Release();
        if (::close(fd) != 0) {
            throw std::runtime_error("cannot write file '" + m_Name + "': " + ErrnoText(errno));
        }
    }

private:
    void Flush() {
        WriteAll(m_Buffer.data(), m_Used);
        m_Used = 0;
    }

    void WriteAll(const uint8_t* data, size_t size) {
        // write may accept fewer bytes than asked, so the loop goes on from where it stopped; a
        // call interrupted by a signal is repeated.
        while (size > 0) {
            ssize_t n = ::write(m_Fd.Get(), data, size);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error("cannot write file '" + m_Name + "': " + ErrnoText(errno));
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    UniqueFd m_Fd;
    // Shared by reference, while m_Used belongs to each object: only one BufferedFile may be
    // writing with a given buffer at a time.
    std::vector<uint8_t>& m_Buffer;
    size_t m_Used = 0;
    std::string m_Name;
};

// The entry's path below the extraction folder as plain segments, or nullopt with the reason
// when the name must not be written: absolute, climbing out, or of a form that different
// systems read differently.
std::optional<std::vector<std::string>> SafeSegments(const std::string& name, std::string& reason) {
    if (name.empty()) {
        reason = "the name is empty";
        return std::nullopt;
    }
    // The reader already turns backslashes into separators; one that still arrives is refused.
    if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) {
        reason = "the name holds a backslash or a NUL character";
        return std::nullopt;
    }
    if (name.front() == '/') {
        reason = "the name is an absolute path";
        return std::nullopt;
    }
    std::vector<std::string> segments;
    size_t start = 0;
    while (true) {
        size_t end = name.find('/', start);
        std::string_view segment(name.data() + start, (end == std::string::npos ? name.size() : end) - start);
        // Catches "a//b" as well as a trailing slash: "a/" yields "a" and then an empty segment.
        if (segment.empty()) {
            reason = "the name has an empty path segment";
            return std::nullopt;
        }
        // Resolved on the text alone, never against the disk. "a/../b" becomes "b"; in "a/../../b"
        // the second ".." finds no segment left and the name is refused.
        if (segment == "..") {
            if (segments.empty()) {
                reason = "the name leads outside the extraction folder";
                return std::nullopt;
            }
            segments.pop_back();
        } else if (segment != ".") {
            segments.emplace_back(segment);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // Names such as "." or "a/.." cancel out to nothing. Refusing them guarantees callers at least
    // one segment, the file name.
    if (segments.empty()) {
        reason = "the name is the extraction folder itself";
        return std::nullopt;
    }
    return segments;
}

// O_NOFOLLOW guards only the last path component, so the folders above it have to be checked
// separately.
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

// Creates the target afresh or truncates it. A file that another name links to is replaced
// rather than written through. Returns an empty descriptor when the target is a symbolic link.
UniqueFd OpenTarget(int dirFd, const std::string& leaf, const std::string& relative) {
    // With O_EXCL this succeeds only if the name is free; an existing file, or a link even if
    // dangling, gives EEXIST and is examined below.
    int fd = ::openat(dirFd, leaf.c_str(), CREATE_FLAGS | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        if (::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                return UniqueFd();
            }
            // Truncating a file with several hard links would also change it under its other
            // names, so this name is unlinked and a new file is made. O_EXCL on the second open
            // refuses anything that took the name in between.
            if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
                if (::unlinkat(dirFd, leaf.c_str(), 0) != 0) {
                    throw std::runtime_error("cannot replace file '" + relative + "': " + ErrnoText(errno));
                }
                fd = ::openat(dirFd, leaf.c_str(), CREATE_FLAGS | O_EXCL, 0644);
            } else {
                fd = ::openat(dirFd, leaf.c_str(), CREATE_FLAGS | O_TRUNC, 0644);
            }
        }
    }
    if (fd < 0) {
        // Saved first, because the link check may overwrite errno before the message is built.
        int err = errno;
        if (err == ELOOP || LinkSafeWalker::IsLinkAt(dirFd, leaf)) {
            return UniqueFd();
        }
        throw std::runtime_error("cannot create file '" + relative + "': " + ErrnoText(err));
    }
    return UniqueFd(fd);
}

void SkipEntry(const std::string& name, const std::string& reason) {
    engine::Log::Warning("ZipUtilitys: skipped entry '" + engine::Log::Quote(name) +
                         "': " + engine::Log::Quote(reason));
}

// Names as long as the format allows: one that cannot be written is skipped or fails on its own,
// and the rest of the archive is still read. No entry may expand beyond perEntryLimit.
engine::ZipLimits ExtractionLimits(uint64_t perEntryLimit) {
    engine::ZipLimits limits;
    limits.maxNameBytes = 0xFFFF;
    limits.maxEntryBytes = perEntryLimit;
    return limits;
}

// What the archive's entries declare, read ahead of the extraction. Best effort: damage stops the
// count, and the extraction then meets the damage itself.
uint64_t DeclaredTotal(const std::string& zipFilePath, uint64_t perEntryLimit) {
    uint64_t total = 0;
    try {
        engine::ZipEntryReader scan(zipFilePath, ExtractionLimits(perEntryLimit));
        engine::ZipEntry entry;
        while (scan.NextEntry(entry)) {
            if (entry.type != engine::ZipEntryType::File || !entry.size) continue;
            const uint64_t size = *entry.size;
            if (size > perEntryLimit)
                throw std::length_error("entry '" + entry.name.substr(0, 200) + "' declares " + std::to_string(size) +
                                        " bytes, more than " + std::to_string(perEntryLimit) +
                                        " for an archive of its size");
            total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
        }
    } catch (const std::length_error&) {
        throw;
    } catch (const std::exception&) {
    }
    return total;
}

} // namespace

bool ZipUtilitys::UnzipFile(const std::string& zipFilePath, const std::string& extractionPath) {
    std::filesystem::create_directories(extractionPath);
    std::unique_ptr<engine::ByteSource> archive = engine::ByteSource::OpenFile(zipFilePath);
    const UpdateSettings& settings = UpdateSettings::Current();
    const uint64_t archiveSize = archive->Size();
    // No entry may expand beyond this: a small archive declaring gigabytes is a bomb.
    const uint64_t perEntryLimit = archiveSize > UINT64_MAX / settings.maxCompressionRatio
                                       ? UINT64_MAX
                                       : std::max<uint64_t>(archiveSize, 1) * settings.maxCompressionRatio;
    engine::ZipEntryReader reader(std::move(archive), ExtractionLimits(perEntryLimit));
    uint64_t declared = 0;
    try {
        declared = DeclaredTotal(zipFilePath, perEntryLimit);
    } catch (const std::length_error& e) {
        engine::Log::Error(std::string(ERROR_PREFIX) + e.what());
        return false;
    }
    FreeSpace::Require(extractionPath, std::max(declared, archiveSize), "the package extraction");
    UniqueFd root(::open(extractionPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) {
        throw std::runtime_error("cannot open extraction folder '" + extractionPath + "': " + ErrnoText(errno));
    }
    std::vector<uint8_t> writeBuffer(WRITE_BUFFER_SIZE);
    // A link in the extraction folder is refused, not removed: the entry is skipped with a warning.
    LinkSafeWalker folders(root.Get(), "", LinkSafeWalker::OnLink::Refuse);
    // The entry being written: removed if the extraction fails inside it.
    int partialDir = -1;
    std::string partialLeaf;

    try {
        engine::ZipEntry entry;
        while (reader.NextEntry(entry)) {
            if (entry.type == engine::ZipEntryType::Directory) {
                continue;
            }
            if (entry.type != engine::ZipEntryType::File) {
                SkipEntry(entry.name, "it is a link or a special file, not a regular file");
                continue;
            }
            std::string reason;
            std::optional<std::vector<std::string>> segments = SafeSegments(entry.name, reason);
            if (!segments) {
                SkipEntry(entry.name, reason);
                continue;
            }
            std::string linkPath;
            int dirFd = folders.Open(*segments, segments->size() - 1, true, &linkPath);
            if (dirFd < 0) {
                SkipEntry(entry.name, "the folder '" + linkPath + "' is a symbolic link");
                continue;
            }
            UniqueFd fd = OpenTarget(dirFd, segments->back(), entry.name);
            if (fd.Get() < 0) {
                SkipEntry(entry.name, "the target is a symbolic link");
                continue;
            }
            partialDir = dirFd;
            partialLeaf = segments->back();
            BufferedFile file(std::move(fd), writeBuffer, entry.name);
            const uint64_t limit = entry.size.value_or(perEntryLimit);
            uint64_t written = 0;
            std::array<uint8_t, COPY_CHUNK_SIZE> chunk;
            while (size_t n = reader.Read(chunk.data(), chunk.size())) {
                written += n;
                if (written > limit)
                    throw std::runtime_error("entry '" + entry.name.substr(0, 200) + "' writes more than the " +
                                             std::to_string(limit) + " bytes it may");
                file.Write(chunk.data(), n);
            }
            file.Close();
            partialDir = -1;
        }
        return true;
    } catch (const std::exception& e) {
        engine::Log::Error(std::string(ERROR_PREFIX) + engine::Log::Quote(e.what()));
        if (partialDir >= 0) ::unlinkat(partialDir, partialLeaf.c_str(), 0);
        return false;
    }
}
