/*
 * Runs a table of names through ListEntryName::Problem, which returns nothing for a name that may
 * stand in a file list and a reason for one that may not.
 */
#include "Main/update/ListEntryName.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <string>

TEST(ListEntryName, OnlyNamesTheLauncherReadsBackAsWrittenAreAccepted) {
    // The name version.txt is refused at the top level but accepted as sub/version.txt. The length
    // limit lies between 255 and 256 characters. The name with a NUL is built with its length, 7,
    // because a plain literal would end at the NUL and test the name a.
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
        {"a.txt", true},
        {"GameRes/hall/x.unity3d", true},
        {"sub dir/file name #1 (2)+x;y=z&w~.txt", true},
        // Only the field's ends are trimmed: white space at the ends of inner segments stays.
        {"dir /b.txt", true},
        {"dir/ b.txt", true},
        {"\xE5\x90\x8D\xE5\xAD\x97.png", true},
        {"emoji\xF0\x9F\x83\x8F.png", true},
        {"\xC2\xA0nbsp.txt", true},
        {"sub/version.txt", true},
        {"", false},
        {" sp.txt", false},
        {"sp.txt ", false},
        {"\tsp.txt", false},
        {"a\tb.txt", false},
        {"a\rb.txt", false},
        {"a\nb.txt", false},
        {"a\x1b[31m.txt", false},
        {"a\x7f.txt", false},
        {std::string("a\0b.txt", 7), false},
        {"a\xC2\x85next-line.txt", false},
        {"a\xE2\x80\xA8line-separator.txt", false},
        {"a|b.txt", false},
        {"a%41.txt", false},
        {"100%.txt", false},
        {"a\xFF.txt", false},
        {"overlong\xC0\xAF.txt", false},
        {"surrogate\xED\xA0\x80.txt", false},
        {"cut\xE5\x90.txt", false},
        {"./a.txt", false},
        {"a//b.txt", false},
        {"a/./b.txt", false},
        {"../a.txt", false},
        {"a/../b.txt", false},
        {"/a.txt", false},
        {"a\\b.txt", false},
        {"C:a.txt", false},
        {"a/", false},
        {"version.txt", false},
        {std::string(255, 's'), true},
        {std::string(256, 's'), false},
    };
    for (const auto& c : cases) {
        // The names include control characters and broken UTF-8, so they are quoted before they go
        // into the test output.
        SCOPED_TRACE(engine::Log::Quote(c.path));
        const auto why = ListEntryName::Problem(c.path);
        EXPECT_EQ(!why.has_value(), c.accepted) << why.value_or("");
        if (why) {
            // A refusal has to carry words, since an empty reason would tell the caller nothing.
            EXPECT_FALSE(why->empty());
        }
    }
}
