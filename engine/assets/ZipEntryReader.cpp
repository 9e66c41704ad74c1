/*
 * Walks an archive forward, one entry at a time, in a mode fixed at construction: through the
 * sorted central directory or, when there is no end record, from one local header to the next.
 * NextEntry must come before Read; it finishes the old entry, clears the stream state and fills
 * m_Current. The stream is opened at the first Read, so a skipped entry's data is left unread
 * unless its end can be found only by reading it.
 */
#include "engine/assets/ZipEntryReader.h"

#include "engine/assets/ZipFormat.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

using namespace zipformat;

namespace {

// Skipped data is read through this much at a time.
constexpr size_t SKIP_CHUNK = 16 * 1024;

// Windows tools that write no slash at all separate folders with backslashes.
void UseSlashes(std::string& name) {
    if (name.find('/') == std::string::npos) std::replace(name.begin(), name.end(), '\\', '/');
}

} // namespace

ZipEntryReader::ZipEntryReader(const std::string& path, const ZipLimits& limits)
    : ZipEntryReader(ByteSource::OpenFile(path), limits) {}

ZipEntryReader::ZipEntryReader(std::unique_ptr<ByteSource> source, const ZipLimits& limits)
    : m_Source(std::move(source)), m_Limits(limits) {
    m_Directory = ZipCentralDirectory::Read(*m_Source, m_Limits);
    if (m_Directory) {
        // Writers list the entries in the order of their data; a directory that does not is sorted.
        auto byOffset = [](const auto& a, const auto& b) { return a.localHeaderOffset < b.localHeaderOffset; };
        // Ascending offsets let the data be read forward through the source; the stable sort keeps
        // entries with equal offsets in directory order.
        if (!std::is_sorted(m_Directory->begin(), m_Directory->end(), byOffset))
            std::stable_sort(m_Directory->begin(), m_Directory->end(), byOffset);
        return;
    }
    uint8_t sig[4];
    if (m_Source->Size() < sizeof sig) Fail("too short");
    m_Source->ReadAt(0, sig, sizeof sig);
    if (U32(sig) != LOCAL_SIG) Fail("no end of central directory record");
}

void ZipEntryReader::Fail(const std::string& what) const {
    throw std::runtime_error(m_Source->Name() + ": not a valid ZIP archive (" + what + ")");
}

bool ZipEntryReader::NextEntry(ZipEntry& out) {
    // Must run before the state below is cleared: it may need the old stream and m_Current to find
    // where the next header begins.
    if (m_InEntry) SkipCurrent();
    m_InEntry = false;
    m_Stream.reset();
    m_StreamDone = false;
    if (!(m_Directory ? NextFromDirectory(out) : NextFromLocalHeaders(out))) return false;
    UseSlashes(m_Current.name);
    // The type was set before backslashes became slashes, so a folder named with a trailing
    // backslash is recognised only here, as are folders met through local headers.
    if (!m_Current.name.empty() && m_Current.name.back() == '/') m_Current.type = ZipEntryType::Directory;
    out.name = m_Current.name;
    out.type = m_Current.type;
    m_InEntry = true;
    return true;
}

bool ZipEntryReader::NextFromDirectory(ZipEntry& out) {
    if (m_NextIndex == m_Directory->size()) return false;
    m_Current = (*m_Directory)[m_NextIndex++];
    out.size = m_Current.size;
    return true;
}

bool ZipEntryReader::NextFromLocalHeaders(ZipEntry& out) {
    const uint64_t size = m_Source->Size();
    // Four bytes are enough to tell another entry from the directory's start. Running out of them
    // means that the archive was cut, so this throws instead of returning false.
    if (m_NextOffset > size || size - m_NextOffset < 4)
        Fail("it ends after " + std::to_string(m_Count) + " entries, without its central directory");
    uint8_t h[LOCAL_SIZE];
    m_Source->ReadAt(m_NextOffset, h, 4);
    const uint32_t sig = U32(h);
    // The directory begins: only its end was cut off, and every entry's data has been met.
    if (sig == CENTRAL_SIG || sig == ZIP64_EOCD_SIG || sig == EOCD_SIG) return false;
    if (sig != LOCAL_SIG) Fail("no local header at offset " + std::to_string(m_NextOffset));
    if (++m_Count > m_Limits.maxEntries) Fail("too many entries (more than " + std::to_string(m_Count - 1) + ")");
    if (size - m_NextOffset < LOCAL_SIZE) Fail("cut inside a local header");
    m_Source->ReadAt(m_NextOffset, h, LOCAL_SIZE);
    const size_t nameLen = U16(h + 26), extraLen = U16(h + 28);
    if (nameLen > m_Limits.maxNameBytes) Fail("entry name too long");
    if (size - m_NextOffset - LOCAL_SIZE < nameLen + extraLen) Fail("cut inside a local header");
    std::vector<uint8_t> variable(nameLen + extraLen);
    m_Source->ReadAt(m_NextOffset + LOCAL_SIZE, variable.data(), variable.size());

    m_Current = ZipDirectoryEntry{};
    m_Current.name.assign(reinterpret_cast<const char*>(variable.data()), nameLen);
    m_Current.flags = U16(h + 6);
    m_Current.method = U16(h + 8);
    m_Current.crc32 = U32(h + 14);
    m_Current.compressedSize = U32(h + 18);
    m_Current.size = U32(h + 22);
    m_Current.localHeaderOffset = m_NextOffset;
    bool zip64 = false;
    const char* bad = ApplyExtraFields(variable.data() + nameLen, extraLen,
                                       {&m_Current.name, &m_Current.size, &m_Current.compressedSize, nullptr, &zip64});
    if (bad != nullptr) Fail(bad);
    if (m_Current.name.size() > m_Limits.maxNameBytes) Fail("entry name too long");
    // A local header carries no attributes: links and special files look like files here.
    m_Current.type = ZipEntryType::File;
    // With the descriptor flag set, the sizes come after the data, so out.size stays empty and
    // m_NextOffset is settled later by SkipCurrent.
    m_Layout = {m_NextOffset + LOCAL_SIZE + nameLen + extraLen, (m_Current.flags & FLAG_DESCRIPTOR) == 0, zip64};
    if (m_Layout.sizesKnown) {
        out.size = m_Current.size;
        // Data that runs past the end fails when it is read; the next header is then nowhere.
        const uint64_t room = size - m_Layout.dataOffset;
        // With 1000 bytes in the source, data at 900 and a compressed size of 200, only 100
        // remain, so m_NextOffset becomes 1001 and the next call fails its first check.
        m_NextOffset = m_Current.compressedSize > room ? size + 1 : m_Layout.dataOffset + m_Current.compressedSize;
    } else {
        out.size.reset();
    }
    return true;
}

// Without a directory, an entry whose sizes follow its data ends where its data says.
void ZipEntryReader::SkipCurrent() {
    // Here the next position is already settled, by m_NextIndex or by m_NextOffset.
    if (m_Directory || m_Layout.sizesKnown) return;
    if (!m_StreamDone) {
        if (!m_Stream) OpenCurrent();
        std::vector<uint8_t> chunk(SKIP_CHUNK);
        while (m_Stream->Read(chunk.data(), chunk.size()) != 0) {
        }
    }
    // EndOffset is usable only once the stream has returned 0, since that last read also checks
    // the descriptor and steps over it.
    m_NextOffset = m_Stream->EndOffset();
}

void ZipEntryReader::OpenCurrent() {
    // Open reads the local header to find where the data begins; without a directory that header
    // has been parsed already and m_Layout holds the answer.
    if (m_Directory) {
        m_Stream = ZipEntryStream::Open(*m_Source, m_Current, m_Limits.maxEntryBytes);
    } else {
        m_Stream = std::make_unique<ZipEntryStream>(*m_Source, m_Current, m_Layout, m_Limits.maxEntryBytes);
    }
}

size_t ZipEntryReader::Read(void* buffer, size_t size) {
    if (!m_InEntry || m_StreamDone || size == 0) return 0;
    if (!m_Stream) OpenCurrent();
    const size_t n = m_Stream->Read(buffer, size);
    if (n == 0) m_StreamDone = true;
    return n;
}

std::optional<std::vector<uint8_t>> ZipEntryReader::ReadEntry(const std::string& archivePath,
                                                              const std::string& entryName, uint64_t maxBytes) {
    ZipLimits limits;
    limits.maxEntryBytes = maxBytes;
    ZipEntryReader reader(archivePath, limits);
    ZipEntry entry;
    while (reader.NextEntry(entry)) {
        if (entry.name != entryName || entry.type != ZipEntryType::File) continue;
        std::vector<uint8_t> data;
        // The declared size is only a hint, capped at maxBytes so that a false one cannot reserve
        // more than the caller allows.
        if (entry.size) data.reserve(static_cast<size_t>(std::min(*entry.size, maxBytes)));
        std::vector<uint8_t> chunk(SKIP_CHUNK);
        // Read gives 0 only after the size and CRC-32 have been checked, so damaged or incomplete
        // data throws and is not returned.
        while (size_t n = reader.Read(chunk.data(), chunk.size()))
            data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        return data;
    }
    return std::nullopt;
}

} // namespace engine
