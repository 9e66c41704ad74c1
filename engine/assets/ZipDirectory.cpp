/*
 * Opens a ZIP archive through a ByteSource and extracts entries on request. The constructor runs
 * ReadDirectory, which locates the end record, follows the ZIP64 records if needed, and fills
 * m_Entries, with m_ByName mapping each name to an index; any fault throws, so no half-read object
 * remains. Read then takes an entry, finds its data through the local header, unpacks it and
 * checks the CRC. Sizes and checksum come from the central directory, not from the local header.
 */
#include "engine/assets/ZipDirectory.h"

#include "engine/assets/BoundedJson.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

constexpr uint32_t EOCD_SIG = 0x06054b50;
constexpr uint32_t ZIP64_EOCD_SIG = 0x06064b50;
constexpr uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr uint32_t CENTRAL_SIG = 0x02014b50;
constexpr uint32_t LOCAL_SIG = 0x04034b50;
constexpr size_t EOCD_SIZE = 22;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t LOCAL_SIZE = 30;

// The numbers are assembled byte by byte, so neither the alignment of p nor the host's byte order
// matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    // Widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit an int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

} // namespace

ZipDirectory::ZipDirectory(std::unique_ptr<ByteSource> source, const ZipLimits& limits)
    : m_Source(std::move(source)), m_Limits(limits) {
    ReadDirectory();
}

void ZipDirectory::ReadDirectory() {
    const std::string& src = m_Source->Name();
    auto fail = [&src](const std::string& what) -> void {
        throw std::runtime_error(src + ": not a valid ZIP archive (" + what + ")");
    };
    uint64_t size = m_Source->Size();
    if (size < EOCD_SIZE) fail("too short");
    // The end record sits in the last 22 + 65535 bytes (its comment may follow it).
    uint64_t tailSize = std::min<uint64_t>(size, EOCD_SIZE + 0xFFFF);
    std::vector<uint8_t> tail(tailSize);
    m_Source->ReadAt(size - tailSize, tail.data(), tail.size());
    size_t eocd = std::string::npos;
    // Searches backwards from the last place a record fits. The comment length must reach exactly
    // to the end of the file, so stray signature bytes rarely match: in a 100-byte tail, a record
    // at 70 needs a comment of 8 bytes.
    for (size_t i = tailSize - EOCD_SIZE + 1; i-- > 0;)
        if (U32(&tail[i]) == EOCD_SIG && i + EOCD_SIZE + U16(&tail[i + 20]) == tailSize) {
            eocd = i;
            break;
        }
    if (eocd == std::string::npos) fail("no end of central directory record");
    const uint8_t* e = &tail[eocd];
    if (U16(e + 4) != 0 || U16(e + 6) != 0) fail("multi-disk archives are not supported");
    uint64_t count = U16(e + 10);
    uint64_t dirSize = U32(e + 12);
    uint64_t dirOffset = U32(e + 16);
    // Turns the position in the tail into one in the file: for 100000 bytes, the tail starts at
    // 34443, and index 65535 is offset 99978.
    uint64_t eocdOffset = size - tailSize + eocd;
    // A field filled with ones means the real value is in the ZIP64 end record, whose 20-byte
    // locator sits directly before the ordinary one.
    if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
        if (eocdOffset < 20) fail("ZIP64 locator missing");
        uint8_t loc[20];
        m_Source->ReadAt(eocdOffset - 20, loc, sizeof loc);
        if (U32(loc) != ZIP64_LOCATOR_SIG) fail("ZIP64 locator missing");
        uint64_t z64 = U64(loc + 8);
        uint8_t rec[56];
        // Compared by subtraction, because z64 + 56 could wrap around for a huge offset.
        if (z64 > size || size - z64 < sizeof rec) fail("ZIP64 end record out of range");
        m_Source->ReadAt(z64, rec, sizeof rec);
        if (U32(rec) != ZIP64_EOCD_SIG) fail("bad ZIP64 end record");
        // All three values are replaced, even if only one of them held the marker.
        count = U64(rec + 32);
        dirSize = U64(rec + 40);
        dirOffset = U64(rec + 48);
    }
    // The limits are applied before the directory buffer and the tables are allocated from these
    // numbers. Each entry needs at least 46 bytes, so 3 entries need a directory of 138 or more.
    if (count > m_Limits.maxEntries) fail("too many entries (" + std::to_string(count) + ")");
    if (dirSize > m_Limits.maxDirectoryBytes) fail("central directory too large");
    if (dirOffset > size || dirSize > size - dirOffset) fail("central directory out of range");
    if (dirSize < count * CENTRAL_SIZE) fail("central directory too small for its entries");
    std::vector<uint8_t> dir(dirSize);
    m_Source->ReadAt(dirOffset, dir.data(), dir.size());
    size_t pos = 0;
    m_Entries.reserve(count);
    m_ByName.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // pos never passes dir.size(), since each entry's full length is checked before pos
        // advances; the subtraction therefore cannot wrap.
        if (dir.size() - pos < CENTRAL_SIZE || U32(&dir[pos]) != CENTRAL_SIG) fail("bad central directory entry");
        const uint8_t* c = &dir[pos];
        uint16_t flags = U16(c + 8);
        size_t nameLen = U16(c + 28), extraLen = U16(c + 30), commentLen = U16(c + 32);
        if (dir.size() - pos - CENTRAL_SIZE < nameLen + extraLen + commentLen) fail("central directory entry overruns");
        if (nameLen > m_Limits.maxNameBytes) fail("entry name too long");
        ZipDirectoryEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(c + CENTRAL_SIZE), nameLen);
        entry.method = U16(c + 10);
        entry.crc32 = U32(c + 16);
        entry.compressedSize = U32(c + 20);
        entry.size = U32(c + 24);
        entry.localHeaderOffset = U32(c + 42);
        // ZIP64 extra field: the 64-bit values of the fields that hold 0xFFFFFFFF, in order.
        const uint8_t* extra = c + CENTRAL_SIZE + nameLen;
        // Each block is an id, a length and that many bytes. x grows by at least 4 each round, so
        // the loop ends; fewer than 4 bytes left over are ignored.
        for (size_t x = 0; x + 4 <= extraLen;) {
            uint16_t id = U16(extra + x), len = U16(extra + x + 2);
            if (x + 4 + len > extraLen) fail("bad extra field");
            if (id == 0x0001) {
                const uint8_t* v = extra + x + 4;
                size_t left = len;
                // Consumes 8 bytes only for a field that holds the marker. If just the compressed
                // size does, the first 8 bytes belong to it.
                auto take = [&](uint64_t& field) {
                    if (field != 0xFFFFFFFF) return;
                    if (left < 8) fail("short ZIP64 extra field");
                    field = U64(v);
                    v += 8;
                    left -= 8;
                };
                // The order is fixed by ZIP: size comes before compressed size here, the reverse
                // of the fixed header.
                take(entry.size);
                take(entry.compressedSize);
                take(entry.localHeaderOffset);
            }
            x += 4 + len;
        }
        if (flags & 0x1) fail("encrypted entry " + BoundedJson::Quote(entry.name));
        // The entry must lie before the central directory: with dirOffset 1000, a header at 900
        // allows at most 100 compressed bytes. The local header's length is unknown here, so Read
        // checks the range again.
        if (entry.localHeaderOffset > dirOffset || entry.compressedSize > dirOffset - entry.localHeaderOffset)
            fail("entry " + BoundedJson::Quote(entry.name) + " lies outside the archive's data");
        // The index is the place the entry takes in the push_back below, so the two steps must
        // stay in this order.
        if (!m_ByName.emplace(entry.name, m_Entries.size()).second)
            fail("duplicate entry " + BoundedJson::Quote(entry.name));
        m_Entries.push_back(std::move(entry));
        pos += CENTRAL_SIZE + nameLen + extraLen + commentLen;
    }
}

// The result points into m_Entries and is not owned by the caller; nullptr means there is no such
// name.
const ZipDirectoryEntry* ZipDirectory::Find(std::string_view name) const {
    auto it = m_ByName.find(std::string(name));
    return it == m_ByName.end() ? nullptr : &m_Entries[it->second];
}

std::vector<uint8_t> ZipDirectory::Read(const ZipDirectoryEntry& entry) const {
    return Read(entry, m_Limits.maxEntryBytes);
}

// maxBytes can only tighten the configured limit, never raise it.
std::vector<uint8_t> ZipDirectory::Read(const ZipDirectoryEntry& entry, uint64_t maxBytes) const {
    std::string what = m_Source->Name() + ": entry " + BoundedJson::Quote(entry.name);
    if (entry.size > maxBytes || entry.size > m_Limits.maxEntryBytes) throw std::runtime_error(what + " is too large");
    // Deflate cannot expand more than about 1032:1; a larger claim is a lie that would only make
    // us allocate memory for it.
    if (entry.method == 8 && entry.size > entry.compressedSize * 1032 + 1024)
        throw std::runtime_error(what + ": declared size does not fit its compressed data");
    uint8_t local[LOCAL_SIZE];
    m_Source->ReadAt(entry.localHeaderOffset, local, sizeof local);
    if (U32(local) != LOCAL_SIG) throw std::runtime_error(what + ": bad local header");
    // The name and extra lengths are taken from the local header, as its extra field may differ
    // from the central one. A header at 100 with a 5-byte name and no extra field puts the data at
    // 135.
    uint64_t dataOffset = entry.localHeaderOffset + LOCAL_SIZE + U16(local + 26) + U16(local + 28);
    if (dataOffset > m_Source->Size() || entry.compressedSize > m_Source->Size() - dataOffset)
        throw std::runtime_error(what + ": data lies outside the archive");
    std::vector<uint8_t> out;
    if (entry.method == 0) {
        if (entry.compressedSize != entry.size) throw std::runtime_error(what + ": stored sizes differ");
        out.resize(entry.size);
        m_Source->ReadAt(dataOffset, out.data(), out.size());
    } else if (entry.method == 8) {
        std::vector<uint8_t> packed(entry.compressedSize);
        m_Source->ReadAt(dataOffset, packed.data(), packed.size());
        // The buffer has exactly the declared size, so data that unpacks to more never reaches
        // Z_STREAM_END, and data that unpacks to less fails the count.
        out.resize(entry.size);
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error(what + ": cannot start inflating");
        z.next_in = packed.data();
        z.avail_in = static_cast<uInt>(std::min<uint64_t>(packed.size(), 0xFFFFFFFFu));
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(std::min<uint64_t>(out.size(), 0xFFFFFFFFu));
        int rc = inflate(&z, Z_FINISH);
        uint64_t produced = z.total_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != entry.size) throw std::runtime_error(what + ": damaged compressed data");
    } else {
        throw std::runtime_error(what + ": unsupported compression method " + std::to_string(entry.method));
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes uInt lengths; feed large entries in pieces.
    for (size_t off = 0; off < out.size();) {
        size_t n = std::min<size_t>(out.size() - off, 1u << 30);
        crc = crc32(crc, out.data() + off, static_cast<uInt>(n));
        off += n;
    }
    // The checksum covers the unpacked bytes, so stored and deflated entries are both checked
    // here.
    if (crc != entry.crc32) throw std::runtime_error(what + ": checksum mismatch");
    return out;
}

} // namespace engine
