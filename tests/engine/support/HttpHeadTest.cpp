/*
 * Checks that an HTTP head is split into its first line and fields, that malformed text gives an
 * empty result, and that the content length is read strictly.
 */
#include "support/HttpHead.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(HttpHeadTest, ReadsTheFirstLineAndFieldsUpToTheEmptyLine) {
    auto head =
        HttpHead::Parse("GET /a?b HTTP/1.1\r\nHost: x\r\nRange:  bytes=1-2 \r\nhost: y\r\n\r\nbody: not a header\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->firstLine, "GET /a?b HTTP/1.1");
    ASSERT_EQ(head->headers.size(), 3u);
    // Names match in any case, and a repeated field keeps both entries, so First and Last differ.
    EXPECT_EQ(head->First("HOST"), "x");
    EXPECT_EQ(head->Last("Host"), "y");
    // Spaces around the value are trimmed.
    EXPECT_EQ(head->First("range"), "bytes=1-2");
    EXPECT_EQ(head->First("body"), std::nullopt);
}

TEST(HttpHeadTest, RefusesHeadsThatAreNotHttpAndReadsTheLength) {
    for (const char* bad :
         {"no line end", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", "GET / HTTP/1.1\r\n: empty name\r\n\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(HttpHead::Parse(bad));
    }
    struct Case {
        const char* head;
        std::optional<uint64_t> length;
        bool malformed;
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n", 12, false},
        {"POST / HTTP/1.1\r\n\r\n", std::nullopt, false},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", std::nullopt, true},
        {"POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        auto head = HttpHead::Parse(c.head);
        ASSERT_TRUE(head);
        bool malformed = false;
        // A missing length and an unreadable one both return nullopt; only the flag tells them
        // apart. "1, 1" is refused although its values agree.
        EXPECT_EQ(head->ContentLength(malformed), c.length);
        EXPECT_EQ(malformed, c.malformed);
    }
}

} // namespace
} // namespace testsupport
