#include "engine/core/ZipReader.h"

#include "engine/core/Log.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale.h>
#include <stdexcept>

namespace engine {
namespace {

// Large enough that big archives are read with few system calls.
constexpr size_t READ_BLOCK_SIZE = 64 * 1024;
// A damaged header may announce any size; never trust it for more than this up front.
constexpr int64_t MAX_RESERVE = 64 * 1024 * 1024;

const char* CodeName(int code) {
    switch (code) {
    case ARCHIVE_RETRY: return "temporary failure";
    case ARCHIVE_WARN: return "data check failed";
    case ARCHIVE_FAILED: return "entry cannot be read";
    case ARCHIVE_FATAL: return "archive cannot be read further";
    default: return "unknown failure";
    }
}

// The one place where libarchive's result codes become readable text.
std::string Describe(struct archive* a, int code) {
    const char* message = archive_error_string(a);
    int err = archive_errno(a); // positive only when a system call failed
    std::string text = message && *message ? message : CodeName(code);
    if (err > 0) {
        text += std::string(" (") + std::strerror(err) + ")";
    }
    return text;
}

// libarchive converts entry names to the calling thread's locale, and a process left in the
// "C" locale cannot hold non-ASCII names at all. Switching only this thread to a UTF-8 locale
// for the duration of a call yields names as UTF-8 without touching process-wide state.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() {
        if (locale_t utf8 = Utf8Locale()) {
            m_Previous = uselocale(utf8);
        }
    }
    ~Utf8LocaleScope() {
        if (m_Previous) {
            uselocale(m_Previous);
        }
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    static locale_t Utf8Locale() {
        // Created once and kept for the process: locale objects are meant to be long-lived.
        static const locale_t utf8 = [] {
            locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
            if (!l) {
                l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
            }
            return l;
        }();
        return utf8;
    }
    locale_t m_Previous = nullptr;
};

ZipEntryType TypeOf(struct archive_entry* entry) {
    if (archive_entry_hardlink(entry) != nullptr) {
        return ZipEntryType::Hardlink;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return ZipEntryType::File;
    case AE_IFDIR: return ZipEntryType::Directory;
    case AE_IFLNK: return ZipEntryType::Symlink;
    default: return ZipEntryType::Other;
    }
}

} // namespace

ZipReader::ZipReader(const std::string& path) : m_Path(path) {
    Utf8LocaleScope utf8;
    m_Archive = archive_read_new();
    if (!m_Archive) {
        throw std::runtime_error("cannot open ZIP archive '" + path + "': out of memory");
    }
    // Both ZIP readers are registered: on a complete file the one that reads the central
    // directory wins, which is the only place that records links and file types; a file cut
    // short (no central directory) is still read entry by entry up to the damage.
    archive_read_support_format_zip(m_Archive);
    // Names without the UTF-8 flag are taken as UTF-8 too, whatever the tool that wrote them.
    int r = archive_read_set_options(m_Archive, "zip:hdrcharset=UTF-8");
    if (r == ARCHIVE_OK) {
        r = archive_read_open_filename(m_Archive, path.c_str(), READ_BLOCK_SIZE);
    }
    if (r != ARCHIVE_OK) {
        std::string reason = Describe(m_Archive, r);
        archive_read_free(m_Archive);
        m_Archive = nullptr;
        throw std::runtime_error("cannot open ZIP archive '" + path + "': " + reason);
    }
}

ZipReader::~ZipReader() {
    if (m_Archive) {
        archive_read_free(m_Archive);
    }
}

bool ZipReader::NextEntry(ZipEntry& out) {
    Utf8LocaleScope utf8;
    m_InEntry = false;
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(m_Archive, &entry);
    if (r == ARCHIVE_EOF) {
        return false;
    }
    if (r < ARCHIVE_WARN) {
        throw std::runtime_error("cannot read the next entry of ZIP archive '" + m_Path +
                                 "': " + Describe(m_Archive, r));
    }
    const char* name = archive_entry_pathname(entry);
    if (r == ARCHIVE_WARN) {
        // The entry itself is usable (an odd extra field, an unconvertible name); say why.
        Log::Warning("ZIP archive '" + m_Path + "', entry '" + (name ? name : "") + "': " + Describe(m_Archive, r));
    }
    out.name = name ? name : "";
    out.type = TypeOf(entry);
    out.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    m_EntryName = out.name;
    m_InEntry = true;
    return true;
}

size_t ZipReader::Read(void* buffer, size_t size) {
    if (!m_InEntry || size == 0) {
        return 0;
    }
    la_ssize_t n = archive_read_data(m_Archive, buffer, size);
    if (n < 0) {
        m_InEntry = false;
        throw std::runtime_error("damaged data in entry '" + m_EntryName + "' of ZIP archive '" + m_Path +
                                 "': " + Describe(m_Archive, static_cast<int>(n)));
    }
    return static_cast<size_t>(n);
}

std::optional<std::vector<uint8_t>> ZipReader::ReadEntry(const std::string& archivePath, const std::string& entryName) {
    ZipReader reader(archivePath);
    ZipEntry entry;
    while (reader.NextEntry(entry)) {
        if (entry.name != entryName || entry.type != ZipEntryType::File) {
            continue;
        }
        std::vector<uint8_t> data;
        if (entry.size > 0) {
            data.reserve(static_cast<size_t>(std::min(entry.size, MAX_RESERVE)));
        }
        std::vector<uint8_t> chunk(READ_BLOCK_SIZE);
        while (size_t n = reader.Read(chunk.data(), chunk.size())) {
            data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return data;
    }
    return std::nullopt;
}

} // namespace engine
