// Status and header lines of an answer as the server sends them, odd forms included.
#include "engine/net/ResponseHeaderLine.h"

#include <gtest/gtest.h>

using engine::ResponseHeaderLine;

TEST(ResponseHeaderLineTest, StatusLinesGiveVersionCodeAndReason) {
    struct Case {
        std::string line, version;
        long code;
        std::string reason;
    };
    // Spaces between the parts may repeat, and those inside the reason are kept while the trailing
    // one is cut. A code that is not purely digits or does not fit gives 0, yet version and reason
    // are still filled in: "20x OK" gives 0 and "OK".
    const std::vector<Case> cases = {
        {"HTTP/1.1 206 Partial Content\r\n", "HTTP/1.1", 206, "Partial Content"},
        {"HTTP/2 200\r\n", "HTTP/2", 200, ""},
        {"HTTP/1.1  404   Not  Found \r\n", "HTTP/1.1", 404, "Not  Found"},
        {"HTTP/1.1 20x OK\r\n", "HTTP/1.1", 0, "OK"},
        {"HTTP/1.1 99999999999999999999 Big\r\n", "HTTP/1.1", 0, "Big"},
        {"HTTP/1.1 -1 Negative\r\n", "HTTP/1.1", 0, "Negative"},
        {"HTTP/\r\n", "HTTP/", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Even "HTTP/" alone counts as a status line, so callers must be ready for code 0 and an
        // empty reason.
        ASSERT_TRUE(ResponseHeaderLine::IsStatusLine(c.line));
        engine::StatusLine s = ResponseHeaderLine::ParseStatus(c.line);
        EXPECT_EQ(s.version, c.version);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.reason, c.reason);
    }
}

TEST(ResponseHeaderLineTest, HeaderLinesSplitAtTheFirstColonAndLengthsAreDigitsOnly) {
    auto h = ResponseHeaderLine::SplitHeader("Content-Range:  bytes 0-1/2 \r\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->first, "Content-Range");
    EXPECT_EQ(h->second, "bytes 0-1/2");
    // Only the first colon separates name and value; the two later ones stay in the address.
    EXPECT_EQ(ResponseHeaderLine::SplitHeader("Location: http://x:8080/")->second, "http://x:8080/");
    // The blank line that ends a header block has no colon and gives no pair.
    EXPECT_FALSE(ResponseHeaderLine::SplitHeader("\r\n"));
    EXPECT_EQ(ResponseHeaderLine::ParseLength("12345"), 12345u);
    // The last value is 2 to the power of 64, one more than a 64-bit unsigned number can hold, so
    // it must be refused and not wrap to 0.
    for (const char* bad : {"", "-1", "1 2", "0x10", "18446744073709551616"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ResponseHeaderLine::ParseLength(bad));
    }
}
