/*
 * Turns the tail of an archive into a checked list of entries. Read has FindEndRecord locate the
 * directory, tests its count, size and offset against the source and the limits, then loads it in
 * one piece and walks its records. A missing end record gives nullopt, while damage found after
 * that point throws. Extra fields may replace a record's fixed fields, so the type and range
 * checks use the final values.
 */
#include "engine/assets/ZipCentralDirectory.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/ZipFormat.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

using namespace zipformat;

namespace {

struct EndRecord {
    uint64_t count = 0;
    uint64_t dirSize = 0;
    uint64_t dirOffset = 0;
};

[[noreturn]] void Fail(const ByteSource& source, const std::string& what) {
    throw std::runtime_error(source.Name() + ": not a valid ZIP archive (" + what + ")");
}

// The end record sits in the last 22 + 65535 bytes (its comment may follow it).
std::optional<EndRecord> FindEndRecord(const ByteSource& source) {
    const uint64_t size = source.Size();
    if (size < EOCD_SIZE) return std::nullopt;
    const uint64_t tailSize = std::min<uint64_t>(size, EOCD_SIZE + 0xFFFF);
    std::vector<uint8_t> tail(tailSize);
    source.ReadAt(size - tailSize, tail.data(), tail.size());
    size_t eocd = std::string::npos;
    // The test sees i before the decrement, so the body runs from tailSize - 22 down to 0 without
    // wrapping: a 100-byte tail is tried first at 78. A signature counts only when its comment
    // length leads exactly to the source's end.
    for (size_t i = tailSize - EOCD_SIZE + 1; i-- > 0;)
        if (U32(&tail[i]) == EOCD_SIG && i + EOCD_SIZE + U16(&tail[i + 20]) == tailSize) {
            eocd = i;
            break;
        }
    if (eocd == std::string::npos) return std::nullopt;
    const uint8_t* e = &tail[eocd];
    if (U16(e + 4) != 0 || U16(e + 6) != 0) Fail(source, "multi-disk archives are not supported");
    EndRecord end{U16(e + 10), U32(e + 12), U32(e + 16)};
    const uint64_t eocdOffset = size - tailSize + eocd;
    // A field at its maximum means that the real value sits in the ZIP64 record, found through the
    // 20-byte locator just before this one. All three values are then taken from there.
    if (end.count == 0xFFFF || end.dirSize == SIZE_IN_ZIP64 || end.dirOffset == SIZE_IN_ZIP64) {
        if (eocdOffset < 20) Fail(source, "ZIP64 locator missing");
        uint8_t loc[20];
        source.ReadAt(eocdOffset - 20, loc, sizeof loc);
        if (U32(loc) != ZIP64_LOCATOR_SIG) Fail(source, "ZIP64 locator missing");
        const uint64_t z64 = U64(loc + 8);
        uint8_t rec[56];
        // z64 is compared first so that the subtraction cannot wrap: with 1000 bytes and z64 at
        // 950, only 50 remain and the 56-byte record is refused.
        if (z64 > size || size - z64 < sizeof rec) Fail(source, "ZIP64 end record out of range");
        source.ReadAt(z64, rec, sizeof rec);
        if (U32(rec) != ZIP64_EOCD_SIG) Fail(source, "bad ZIP64 end record");
        end = {U64(rec + 32), U64(rec + 40), U64(rec + 48)};
    }
    return end;
}

} // namespace

// A trailing slash decides before the attributes do. Then a Unix writer's mode in the upper 16
// bits counts, unless its type bits are zero, when the DOS directory bit decides. With
// versionMadeBy 0x0314 and attributes 0xA1FF0000 the mode is 0120777, so the entry is a Symlink.
ZipEntryType ZipCentralDirectory::TypeOf(const std::string& name, uint16_t versionMadeBy, uint32_t externalAttributes) {
    constexpr uint16_t UNIX = 3;
    constexpr uint32_t DOS_DIRECTORY = 0x10;
    if (!name.empty() && name.back() == '/') return ZipEntryType::Directory;
    const uint32_t mode = externalAttributes >> 16;
    if ((versionMadeBy >> 8) == UNIX && (mode & 0170000) != 0) {
        switch (mode & 0170000) {
        case 0100000: return ZipEntryType::File;
        case 0040000: return ZipEntryType::Directory;
        case 0120000: return ZipEntryType::Symlink;
        default: return ZipEntryType::Other;
        }
    }
    return (externalAttributes & DOS_DIRECTORY) != 0 ? ZipEntryType::Directory : ZipEntryType::File;
}

std::optional<std::vector<ZipDirectoryEntry>> ZipCentralDirectory::Read(const ByteSource& source,
                                                                        const ZipLimits& limits) {
    std::optional<EndRecord> end = FindEndRecord(source);
    if (!end) return std::nullopt;
    const uint64_t size = source.Size();
    const auto [count, dirSize, dirOffset] = *end;
    if (count > limits.maxEntries) Fail(source, "too many entries (" + std::to_string(count) + ")");
    if (dirSize > limits.maxDirectoryBytes) Fail(source, "central directory too large");
    if (dirOffset > size || dirSize > size - dirOffset) Fail(source, "central directory out of range");
    // Ties the count to directory bytes that lie in the source, so that a small archive cannot
    // make reserve below take room for many entries.
    if (dirSize < count * CENTRAL_SIZE) Fail(source, "central directory too small for its entries");
    std::vector<uint8_t> dir(dirSize);
    source.ReadAt(dirOffset, dir.data(), dir.size());
    std::vector<ZipDirectoryEntry> entries;
    entries.reserve(count);
    size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (dir.size() - pos < CENTRAL_SIZE || U32(&dir[pos]) != CENTRAL_SIG)
            Fail(source, "bad central directory entry");
        const uint8_t* c = &dir[pos];
        const size_t nameLen = U16(c + 28), extraLen = U16(c + 30), commentLen = U16(c + 32);
        // The check above leaves at least CENTRAL_SIZE bytes from pos, so this cannot wrap;
        // passing it keeps pos within dir for the next round.
        if (dir.size() - pos - CENTRAL_SIZE < nameLen + extraLen + commentLen)
            Fail(source, "central directory entry overruns");
        if (nameLen > limits.maxNameBytes) Fail(source, "entry name too long");
        ZipDirectoryEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(c + CENTRAL_SIZE), nameLen);
        entry.flags = U16(c + 8);
        entry.method = U16(c + 10);
        entry.crc32 = U32(c + 16);
        entry.compressedSize = U32(c + 20);
        entry.size = U32(c + 24);
        entry.localHeaderOffset = U32(c + 42);
        // The extra fields may rewrite the name, so its length is tested again below. A non-null
        // result is the reason for refusal.
        const char* bad = ApplyExtraFields(c + CENTRAL_SIZE + nameLen, extraLen,
                                           {&entry.name, &entry.size, &entry.compressedSize, &entry.localHeaderOffset});
        if (bad != nullptr) Fail(source, bad);
        if (entry.name.size() > limits.maxNameBytes) Fail(source, "entry name too long");
        entry.type = TypeOf(entry.name, U16(c + 4), U32(c + 38));
        // The data must lie before the directory: with dirOffset 1000 and a header at 900, a
        // compressed size of 101 is refused.
        if (entry.localHeaderOffset > dirOffset || entry.compressedSize > dirOffset - entry.localHeaderOffset)
            Fail(source, "entry " + BoundedJson::Quote(entry.name) + " lies outside the archive's data");
        entries.push_back(std::move(entry));
        pos += CENTRAL_SIZE + nameLen + extraLen + commentLen;
    }
    return entries;
}

} // namespace engine
