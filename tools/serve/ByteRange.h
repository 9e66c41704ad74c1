// The part of a file that a request's "Range" field asks for, read for a file of a known size:
// one range of bytes ("bytes=F-", "bytes=F-L" or "bytes=-N", the last position clamped to the
// file). Several ranges or another unit are ignored and the whole file is sent, as a server may;
// a malformed range or one that starts past the end cannot be satisfied (416).
// Thread rule: a value. Lifetime: a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class ByteRange {
public:
    enum class Kind { Whole, Part, Unsatisfiable };

    // field: the "Range" field's value, nullopt when the request has none.
    static ByteRange Parse(std::optional<std::string_view> field, uint64_t size);

    Kind kind = Kind::Whole;
    // For Part: the first byte and how many follow it, within the file and never 0.
    uint64_t first = 0;
    uint64_t length = 0;
};
