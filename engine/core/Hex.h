// Lower-case hexadecimal text of bytes and the value of one hex digit, shared by digests,
// keys, device identifiers and URL decoding. Thread rule: pure functions. Lifetime: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

inline std::string ToHexLower(const void* data, size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 0x0f];
    }
    return out;
}

// 0..15, or -1 when c is not a hex digit (either case).
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace engine
