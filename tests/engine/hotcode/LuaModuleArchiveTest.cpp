/*
 * Pins down the archive format that packs Lua sources into one byte string: a magic line, an index
 * line with size and path for each file, an empty line, then the sources joined without
 * separators. The tests build archives with Build or write them by hand, pass them to Parse, and
 * check the round trip, the reason given for each refusal and the lookup of dotted module names.
 */
#include "engine/hotcode/LuaModuleArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An empty result means that the text was accepted, which then fails the searches for a cause.
std::string ParseError(const std::string& text) {
    try {
        LuaModuleArchive::Parse(Bytes(text), "HotFix.dll.bytes");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(LuaModuleArchiveTest, BuildsAndReadsBackTheSameFilesInPathOrder) {
    std::map<std::string, std::string> files{{"main.lua", "return {}"}, {"HotFix/Script/StartUp.lua", "local x = 1"}};
    std::vector<uint8_t> bytes = LuaModuleArchive::Build(files);
    const std::string text(bytes.begin(), bytes.end());
    // "local x = 1" has 11 bytes and "return {}" has 9. The capital H sorts before m, so
    // StartUp.lua comes first, and only the sizes tell where one source ends.
    EXPECT_EQ(text, "MIRTO-LUA 1\n11 HotFix/Script/StartUp.lua\n9 main.lua\n\nlocal x = 1return {}");
    EXPECT_TRUE(LuaModuleArchive::LooksLikeArchive(bytes.data(), bytes.size()));
    LuaModuleArchive archive = LuaModuleArchive::Parse(bytes, "m");
    EXPECT_EQ(archive.Files(), files);
    EXPECT_EQ(LuaModuleArchive::Build(archive.Files()), bytes);
}

TEST(LuaModuleArchiveTest, RefusesMalformedArchivesNamingTheCause) {
    const std::string head = "MIRTO-LUA 1\n";
    // In the table below, "\x7f" stands apart from "ELF" because the E would otherwise be read as
    // part of the hex escape. The size of twenty nines does not fit in 64 bits, and "return
    // {}extra" is 9 + 5 = 14 bytes.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"\x7f"
         "ELF",
         "does not start with the archive magic"},
        {head + "9 main.lua\n", "index has no end"},
        {head + "9main.lua\n\nreturn {}", "is not \"<size> <path>\""},
        {head + "x main.lua\n\nreturn {}", "has no valid size"},
        {head + "9 ../main.lua\n\nreturn {}", "\"..\" segment"},
        {head + "9 /main.lua\n\nreturn {}", "empty, \".\" or \"..\" segment"},
        {head + "9 main.luac\n\nreturn {}", "does not end in .lua"},
        {head + "9 ma in.lua\n\nreturn {}", "character outside"},
        {head + "9 main.lua\n\nreturn {}extra", "index announces 9 bytes of sources, 14 follow"},
        {head + "99999999999999999999 main.lua\n\n", "has no valid size"},
        {head + "9 main.lua\n9 main.lua\n\nreturn {}return {}", "appears twice"},
        {head + "5 other.lua\n\nlocal", "has no entry file main.lua"},
        {head + "5 main.lua\n\n\x1bLuaT", "precompiled Lua"},
        {head + std::string(300, '1') + " main.lua\n\n", "is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const std::string error = ParseError(c.text);
        EXPECT_NE(error.find("HotFix.dll.bytes"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(LuaModuleArchiveTest, ResolvesDottedModuleNamesInsideTheArchiveOnly) {
    LuaModuleArchive archive = LuaModuleArchive::Parse(
        LuaModuleArchive::Build({{"main.lua", ""}, {"util/strings.lua", ""}, {"net/init.lua", ""}}), "m");
    // Dots become slashes and .lua is appended; a name that matches a directory falls back to the
    // init.lua in it.
    EXPECT_EQ(archive.ResolveModule("util.strings"), "util/strings.lua");
    EXPECT_EQ(archive.ResolveModule("net"), "net/init.lua");
    // Some of these are well-formed but have no file, such as util.missing and os. "util/strings"
    // is refused although util/strings.lua exists, because a slash is not accepted in a module
    // name.
    for (const char* bad : {"util.missing", "..util", "util/strings", "util..strings", "", "os", "9lives"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(archive.ResolveModule(bad).has_value());
    }
}

} // namespace
} // namespace engine
