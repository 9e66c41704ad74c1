// The record layouts of the ZIP format that the readers share: signatures, fixed record sizes,
// flag bits and little-endian field reads, so each reader spells a field's position once.
// Thread rule: constants and pure functions. Lifetime: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine::zipformat {

constexpr uint32_t EOCD_SIG = 0x06054b50;
constexpr uint32_t ZIP64_EOCD_SIG = 0x06064b50;
constexpr uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr uint32_t CENTRAL_SIG = 0x02014b50;
constexpr uint32_t LOCAL_SIG = 0x04034b50;
constexpr uint32_t DESCRIPTOR_SIG = 0x08074b50;
constexpr size_t EOCD_SIZE = 22;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t LOCAL_SIZE = 30;

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
// Sizes and CRC-32 follow the data in a descriptor; the local header may hold zeros.
constexpr uint16_t FLAG_DESCRIPTOR = 0x0008;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;

constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;

constexpr uint32_t SIZE_IN_ZIP64 = 0xFFFFFFFF;

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t U64(const uint8_t* p) {
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
}

// Deflate cannot expand more than about 1032:1; a larger claim is a lie that would only make a
// reader allocate or inflate for it.
inline uint64_t DeflateBound(uint64_t compressedSize) {
    constexpr uint64_t RATIO = 1032, SLACK = 1024;
    return compressedSize >= (UINT64_MAX - SLACK) / RATIO ? UINT64_MAX : compressedSize * RATIO + SLACK;
}
inline bool FitsDeflateBound(uint64_t size, uint64_t compressedSize) { return size <= DeflateBound(compressedSize); }

// The fields of an entry that its extra fields may replace: 64-bit sizes and offset (ZIP64), and a
// UTF-8 name that tools which store names in a local code page add beside it.
struct ExtraFieldTargets {
    std::string* name = nullptr;
    uint64_t* size = nullptr;
    uint64_t* compressedSize = nullptr;
    uint64_t* localHeaderOffset = nullptr; // absent in a local header
    // Set when a ZIP64 field is present (its descriptor, if any, then holds 64-bit sizes).
    bool* zip64 = nullptr;
};

// Applies the extra fields of one record to targets; the reason when they are malformed, else null.
const char* ApplyExtraFields(const uint8_t* extra, size_t length, const ExtraFieldTargets& targets);

} // namespace engine::zipformat
