/*
 * Runs the built tool as a child process to pack a folder of Lua sources into one archive file,
 * then reads that file back with the engine's parser and checks its signature against a newly made
 * key. A second group of runs feeds it folders that must be refused, and checks the message and
 * that no archive appears. Every run goes through one helper that returns the exit status with the
 * logged output. The key pair has to be made before the signed pack, which reads the secret from
 * disk.
 */
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/LuaModuleArchive.h"

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Packed {
    int status = -1;
    std::string output;
};

// Takes the arguments by value so that the tool's path can be put in front without touching the
// caller's list. A run without an exit status is reported as -1.
Packed Pack(const testsupport::ScratchDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), MIRTO_PACK_PATH);
    const std::string log = (dir / "pack.log").string();
    // All runs in one scratch folder share this log name, so the old log is removed and its text
    // cannot pass for the new run's output.
    fs::remove(log);
    Packed packed;
    packed.status = testsupport::ChildProcess::Run(args, 60, log).value_or(-1);
    packed.output = ReadFile(log);
    return packed;
}

TEST(MirtoPackLuaTest, PacksTheLuaFilesOfAFolderSignedAndByteIdentical) {
    testsupport::ScratchDir dir("mirto-pack-lua");
    WriteFile(dir / "src/main.lua", "return { ['HotFix.Script.StartUp'] = require('HotFix.Script.StartUp') }");
    WriteFile(dir / "src/HotFix/Script/StartUp.lua", "return { Start = function() end }");
    // Not a .lua file, so it must be left out: the archive is expected to hold 2 files, not 3.
    WriteFile(dir / "src/README.md", "not a source");
    ASSERT_EQ(
        Pack(dir, {"keygen", "--secret", (dir / "secret").string(), "--public", (dir / "public").string()}).status, 0);

    const std::string out = (dir / "HotFix.dll.bytes").string();
    Packed first =
        Pack(dir, {"lua", "--src", (dir / "src").string(), "--out", out, "--secret", (dir / "secret").string()});
    ASSERT_EQ(first.status, 0) << first.output;
    // Kept in memory because the second pack below writes to the same path.
    const std::string bytes = ReadFile(out);
    engine::LuaModuleArchive archive =
        engine::LuaModuleArchive::Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()), out);
    EXPECT_EQ(archive.Files().size(), 2u);
    EXPECT_TRUE(archive.Find("HotFix/Script/StartUp.lua"));
    const std::string sig = ReadFile(out + engine::CodeSignature::SIGNATURE_SUFFIX);
    EXPECT_TRUE(engine::CodeSignature::Verify(engine::CodeSignature::KeyFromHexText(ReadFile(dir / "public")),
                                              std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                              std::vector<uint8_t>(sig.begin(), sig.end())));

    // Packed again without --secret: the signature lives in its own file, so the archive must come
    // out the same with or without a key.
    ASSERT_EQ(Pack(dir, {"lua", "--src", (dir / "src").string(), "--out", out}).status, 0);
    EXPECT_EQ(ReadFile(out), bytes) << "identical sources give identical bytes";
}

TEST(MirtoPackLuaTest, RefusesLinksBadNamesAndAFolderWithoutEntry) {
    struct Case {
        const char* what;
        // Fills the empty source folder with the fault of this case.
        std::function<void(const fs::path&)> make;
        const char* expected;
    } cases[] = {
        {"link",
         [](const fs::path& src) {
             // A valid entry file is present, so the link is the only thing left to refuse.
             WriteFile(src / "main.lua", "return {}");
             fs::create_symlink("/etc/hostname", src / "stolen.lua");
         },
         "is a link"},
        {"bad name",
         [](const fs::path& src) {
             WriteFile(src / "main.lua", "return {}");
             // The space in the name is the fault here.
             WriteFile(src / "my file.lua", "");
         },
         "character outside"},
        {"no entry", [](const fs::path& src) { WriteFile(src / "other.lua", ""); }, "has no entry file main.lua"},
        {"bytecode", [](const fs::path& src) { WriteFile(src / "main.lua", "\x1bLuaT"); }, "precompiled Lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so no file carries over and a missing m.bytes says something
        // about this run alone.
        testsupport::ScratchDir dir("mirto-pack-lua");
        fs::create_directories(dir / "src");
        c.make(dir / "src");
        Packed packed = Pack(dir, {"lua", "--src", (dir / "src").string(), "--out", (dir / "m.bytes").string()});
        EXPECT_EQ(packed.status, 1);
        EXPECT_NE(packed.output.find(c.expected), std::string::npos) << packed.output;
        EXPECT_FALSE(fs::exists(dir / "m.bytes"));
    }
}

} // namespace
