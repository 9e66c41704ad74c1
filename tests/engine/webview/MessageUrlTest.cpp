/*
 * Checks the text functions behind web view messages: reducing an address to its origin, decoding
 * percent escapes and splitting a message address into path and arguments.
 */
#include "engine/webview/MessageUrl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace engine {
namespace {

TEST(MessageUrlTest, OriginIsNormalisedSoOneOriginComparesEqual) {
    struct Case {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://Example.COM/Download/info.html?x=1", "https://example.com"},
        {"HTTPS://example.com:443/", "https://example.com"},
        {"http://example.com:80", "http://example.com"},
        {"http://127.0.0.1:8642/a", "http://127.0.0.1:8642"},
        {"https://example.com:8443#frag", "https://example.com:8443"},
        {"https://user:pw@example.com/p", "https://example.com"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"http://evil.example?@example.com", "http://evil.example"},
        // Nothing that could be mistaken for a page origin.
        {"file:///data/info.html", ""},
        {"example.com/info.html", ""},
        {"https://example.com:99999/", ""},
        {"https://example.com:12ab/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UrlOrigin(c.url), c.origin);
    }
}

TEST(MessageUrlTest, PercentDecodingKeepsMalformedEscapesAndPlusAsTheyAre) {
    struct Case {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"%7B%22a%22%3A1%7D", "{\"a\":1}"},
        {"%E4%BD%A0%e5%a5%bd", "你好"},
        {"a+b", "a+b"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PercentDecode(c.text), c.decoded);
    }
}

TEST(MessageUrlTest, MessageUrlGivesPathArgumentsOriginAndRawText) {
    std::string url = "app://browserInfo?data=%7B%22x%22%3A%22a%26b%3Dc%22%7D&empty=&flag&k=1&k=2&&";
    WebViewMessage m = ParseMessageUrl(url, "https://page.example");
    EXPECT_EQ(m.path, "browserInfo");
    EXPECT_EQ(m.origin, "https://page.example");
    EXPECT_EQ(m.raw, url);
    // The query is split before it is decoded, so %26 and %3D stay inside the value of data. A
    // name without "=" gets an empty value, the last of two equal names wins, and the empty pieces
    // at the end add nothing.
    std::map<std::string, std::string> expected{{"data", "{\"x\":\"a&b=c\"}"}, {"empty", ""}, {"flag", ""}, {"k", "2"}};
    EXPECT_EQ(m.args, expected);

    WebViewMessage bare = ParseMessageUrl("app://close", "");
    EXPECT_EQ(bare.path, "close");
    EXPECT_TRUE(bare.args.empty());
}

TEST(MessageUrlTest, TextWithoutSchemeSeparatorIsRejected) {
    EXPECT_THROW(ParseMessageUrl("browserInfo?data=1", ""), std::invalid_argument);
}

} // namespace
} // namespace engine
