/*
 * Passes each pair of Range header text and file size to ByteRange::Parse and compares the kind it
 * returns, and for a part also the first byte and the length. No file is involved, since the size
 * is a plain number. A missing header, another unit or a list of ranges gives the whole file,
 * while a single byte range that is malformed or covers no byte is unsatisfiable.
 */
#include "tools/serve/ByteRange.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(ByteRange, OneRangeIsClampedToTheFileAndOneStartingPastTheEndIsUnsatisfiable) {
    using Kind = ByteRange::Kind;
    // An end past the file is cut to the last byte: "bytes=7-100" of 10 bytes ends at 9, so length
    // is 9 - 7 + 1 = 3. A suffix counts from the end: "bytes=-3" starts at 10 - 3 = 7.
    struct Case {
        std::optional<std::string> field;
        uint64_t size;
        Kind kind;
        uint64_t first, length;
    } cases[] = {
        {std::nullopt, 10, Kind::Whole, 0, 0},
        {"bytes=0-", 10, Kind::Part, 0, 10},
        {"bytes=4-", 10, Kind::Part, 4, 6},
        {"bytes=9-", 10, Kind::Part, 9, 1},
        {"bytes=2-4", 10, Kind::Part, 2, 3},
        {"bytes=7-100", 10, Kind::Part, 7, 3},
        {"bytes=3-3", 10, Kind::Part, 3, 1},
        {"bytes=-3", 10, Kind::Part, 7, 3},
        {"bytes=-30", 10, Kind::Part, 0, 10},
        {"Bytes = 1-2 ", 10, Kind::Part, 1, 2},
        {"bytes=0-18446744073709551615", 10, Kind::Part, 0, 10},
        {"bytes=10-", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=12-", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=18446744073709551615-", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999-", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=5-2", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-1", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=x-", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=+1-2", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=1", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-1,4-5", 10, Kind::Whole, 0, 0},
        {"items=0-1", 10, Kind::Whole, 0, 0},
        {"bytes", 10, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.value_or("(none)") + " of " + std::to_string(c.size));
        const ByteRange r = ByteRange::Parse(c.field, c.size);
        EXPECT_EQ(r.kind, c.kind);
        // For the other kinds the zeros in the table are fillers, so Parse may leave anything in
        // first and length.
        if (c.kind == Kind::Part) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.length, c.length);
        }
    }
}
