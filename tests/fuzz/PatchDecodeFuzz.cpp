// A patch or compressed form as a content server may send it, decoded against a fixed base into
// an output of the size a list names: refused with a reason, or exactly that many bytes, never
// more memory than the window limit allows. The first two bytes choose the output's size (up to
// 64 KiB) and whether the base is used.
#include "FuzzSupport.h"

#include "engine/core/Zstd.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    if (size < 2) return 0;
    static const std::vector<uint8_t> base = [] {
        std::vector<uint8_t> b(32 * 1024);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 131) ^ (i >> 7));
        return b;
    }();
    const size_t outSize = (static_cast<size_t>(data[0] & 0x7f) << 9) | (static_cast<size_t>(data[1]) << 1);
    const bool withBase = (data[0] & 0x80) != 0;
    std::vector<uint8_t> out(outSize);
    try {
        engine::Zstd::Decode({data + 2, size - 2},
                             withBase ? std::span<const uint8_t>(base) : std::span<const uint8_t>(), out, 17, "patch");
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind("patch: ", 0) != 0) std::abort();
    }
    return 0;
}
