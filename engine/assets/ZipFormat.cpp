#include "engine/assets/ZipFormat.h"

#include "engine/assets/ZipEntryStream.h"

namespace engine::zipformat {

const char* ApplyExtraFields(const uint8_t* extra, size_t length, const ExtraFieldTargets& targets) {
    for (size_t x = 0; x + 4 <= length;) {
        const uint16_t id = U16(extra + x), len = U16(extra + x + 2);
        if (len > length - x - 4) return "bad extra field";
        const uint8_t* v = extra + x + 4;
        if (id == EXTRA_ZIP64) {
            if (targets.zip64 != nullptr) *targets.zip64 = true;
            // The 64-bit values of the fields that hold 0xFFFFFFFF, in this order.
            size_t left = len;
            for (uint64_t* field : {targets.size, targets.compressedSize, targets.localHeaderOffset}) {
                if (field == nullptr || *field != SIZE_IN_ZIP64) continue;
                if (left < 8) return "short ZIP64 extra field";
                *field = U64(v);
                v += 8;
                left -= 8;
            }
        } else if (id == EXTRA_UNICODE_PATH && targets.name != nullptr && len >= 5 && v[0] == 1) {
            // Valid only for the name it was written beside: its CRC-32 says which.
            if (ZipEntryStream::Crc32(targets.name->data(), targets.name->size()) == U32(v + 1))
                targets.name->assign(reinterpret_cast<const char*>(v + 5), len - 5u);
        }
        x += 4 + static_cast<size_t>(len);
    }
    return nullptr;
}

} // namespace engine::zipformat
