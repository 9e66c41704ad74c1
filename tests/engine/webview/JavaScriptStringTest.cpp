/*
 * Checks the escaping that lets arbitrary text be placed inside a quoted JavaScript string within
 * a page.
 */
#include "engine/webview/JavaScriptString.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(JavaScriptStringTest, EveryCharacterThatCouldEndTheLiteralOrScriptIsEscaped) {
    struct Case {
        std::string text;
        // Angle brackets are escaped so that no closing script tag can appear in the text, and
        // U+2028 and U+2029 because they can count as line ends. A sequence cut short passes
        // unchanged. The case with a null byte gives its length, 5, since the literal would
        // otherwise end there.
        std::string escaped;
    } cases[] = {
        {"com.example.cards", "com.example.cards"},
        {"a');alert(1);//", "a\\');alert(1);//"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"line\nbreak\r", "line\\nbreak\\r"},
        {"</script><b>", "\\u003C/script\\u003E\\u003Cb\\u003E"},
        {"tab\tbell\x07\x7F", "tab\\u0009bell\\u0007\\u007F"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\xE2\x80\xA8 \xE2\x80\xA9", "\\u2028 \\u2029"},
        // Other non-ASCII text, including the nearby U+2027 and U+202A, passes through.
        {"开始 \xE2\x80\xA7\xE2\x80\xAA", "开始 \xE2\x80\xA7\xE2\x80\xAA"},
        {"cut \xE2\x80", "cut \xE2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeJavaScriptString(c.text), c.escaped);
    }
}

} // namespace
} // namespace engine
