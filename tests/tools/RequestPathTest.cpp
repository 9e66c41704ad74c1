/*
 * Feeds a table of request targets to RequestPath::Parse and compares each result with the
 * relative path it must name, or with nullopt for a refusal. The rows show the query cut off,
 * percent escapes decoded, empty and "." segments dropped, and index.html supplied when the path
 * is empty or ends in a slash.
 */
#include "tools/serve/RequestPath.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(RequestPath, ATargetNamesOnePathBelowTheFolderOrIsRefused) {
    struct Case {
        std::string target;
        // nullopt marks a target that must be refused; such a row also requires Parse to leave a
        // reason in why.
        std::optional<std::string> relative;
    } cases[] = {
        {"/a.txt", "a.txt"},
        {"/a.txt?v=20240101000000", "a.txt"},
        {"/GameRes/x.unity3d?v=d41d8cd98f00b204e9800998ecf8427e", "GameRes/x.unity3d"},
        {"/a%20b/c%23d%3Fe.txt", "a b/c#d?e.txt"},
        {"/%E5%90%8D.png", "\xE5\x90\x8D.png"},
        {"/a%2Fb.txt", "a/b.txt"},
        {"/a+b.txt", "a+b.txt"},
        {"/./a//b/./c.txt", "a/b/c.txt"},
        {"/", "index.html"},
        {"/sub/", "sub/index.html"},
        {"//", "index.html"},
        {"/a.txt%00.png", std::nullopt},
        {"/a%0A.txt", std::nullopt},
        {"/a%0d.txt", std::nullopt},
        {"/a%09.txt", std::nullopt},
        {"/a%7F.txt", std::nullopt},
        {std::string("/a\0b", 4), std::nullopt},
        {"/a\tb", std::nullopt},
        {"/a%5Cb", std::nullopt},
        {"/a\\b", std::nullopt},
        {"/../a.txt", std::nullopt},
        {"/a/../../b", std::nullopt},
        {"/%2e%2e/a.txt", std::nullopt},
        {"/a/%2E%2E", std::nullopt},
        {"/a%", std::nullopt},
        {"/a%4", std::nullopt},
        {"/a%zz", std::nullopt},
        {"/a%%41", std::nullopt},
        {"a.txt", std::nullopt},
        {"http://127.0.0.1/a.txt", std::nullopt},
        {"", std::nullopt},
        {"?x", std::nullopt},
    };
    for (const auto& c : cases) {
        // Some targets hold control characters, one of them a NUL, so the trace takes the quoted
        // form instead of the raw text.
        SCOPED_TRACE(engine::Log::Quote(c.target));
        std::string why;
        EXPECT_EQ(RequestPath::Parse(c.target, why), c.relative);
        if (!c.relative) {
            EXPECT_FALSE(why.empty());
        }
    }
}
