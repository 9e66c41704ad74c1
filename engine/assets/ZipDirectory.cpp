/*
 * Opens an archive for lookup by name and reads whole entries from it. The constructor loads the
 * directory, then IndexEntries maps each name to its position in m_Entries, which does not change
 * afterwards. Read opens a fresh stream for each call, so entries can be read in any order and
 * more than once.
 */
#include "engine/assets/ZipDirectory.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/ZipEntryStream.h"
#include "engine/assets/ZipFormat.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

ZipDirectory::ZipDirectory(std::unique_ptr<ByteSource> source, const ZipLimits& limits)
    : m_Source(std::move(source)), m_Limits(limits) {
    auto fail = [this](const std::string& what) -> void {
        throw std::runtime_error(m_Source->Name() + ": not a valid ZIP archive (" + what + ")");
    };
    if (m_Source->Size() < zipformat::EOCD_SIZE) fail("too short");
    std::optional<std::vector<ZipDirectoryEntry>> entries = ZipCentralDirectory::Read(*m_Source, m_Limits);
    // fail throws, so the dereference below is reached only with a value.
    if (!entries) fail("no end of central directory record");
    m_Entries = std::move(*entries);
    IndexEntries();
}

void ZipDirectory::IndexEntries() {
    m_ByName.reserve(m_Entries.size());
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const ZipDirectoryEntry& entry = m_Entries[i];
        const std::string what = m_Source->Name() + ": not a valid ZIP archive (";
        if (entry.flags & zipformat::FLAG_ENCRYPTED)
            throw std::runtime_error(what + "encrypted entry " + BoundedJson::Quote(entry.name) + ")");
        // emplace keeps the name already present and reports false, which is how the second of two
        // equal names is caught.
        if (!m_ByName.emplace(entry.name, i).second)
            throw std::runtime_error(what + "duplicate entry " + BoundedJson::Quote(entry.name) + ")");
    }
}

// The pointer leads into m_Entries, so it must not outlive this object; an unknown name gives
// null.
const ZipDirectoryEntry* ZipDirectory::Find(std::string_view name) const {
    auto it = m_ByName.find(std::string(name));
    return it == m_ByName.end() ? nullptr : &m_Entries[it->second];
}

std::vector<uint8_t> ZipDirectory::Read(const ZipDirectoryEntry& entry) const {
    return Read(entry, m_Limits.maxEntryBytes);
}

std::vector<uint8_t> ZipDirectory::Read(const ZipDirectoryEntry& entry, uint64_t maxBytes) const {
    // A caller's maxBytes can only lower the limit set at opening: 1 GiB against the default 512
    // MiB still gives 512 MiB.
    std::unique_ptr<ZipEntryStream> stream =
        ZipEntryStream::Open(*m_Source, entry, std::min(maxBytes, m_Limits.maxEntryBytes));
    // The declared size is checked against both limits above, so it may be taken at once.
    std::vector<uint8_t> out(static_cast<size_t>(entry.size));
    size_t filled = 0;
    // An empty entry skips this loop, but the probe below still has its checks run.
    while (filled < out.size()) {
        const size_t n = stream->Read(out.data() + filled, out.size() - filled);
        if (n == 0) break;
        filled += n;
    }
    uint8_t probe = 0;
    // Reading past the declared size runs the end checks (size, CRC-32).
    if (stream->Read(&probe, 1) != 0 || filled != out.size())
        throw std::runtime_error(m_Source->Name() + ": entry " + BoundedJson::Quote(entry.name) +
                                 ": damaged compressed data");
    return out;
}

} // namespace engine
