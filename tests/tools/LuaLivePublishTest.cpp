// Live reload's republish against a live folder that mirto-pack content made (signed, with its
// manifest): what goes live and in which order, what stays, and what it refuses untouched.
#include "tools/pack/LuaLivePublish.h"
#include "tools/pack/PackFiles.h"

#include "Main/update/ContentManifest.h"
#include "engine/core/Md5.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/LuaModuleArchive.h"

#include "support/ChildProcess.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Names renamed into one folder, in the order the kernel reported them.
std::vector<std::string> RenamedNames(int fd) {
    std::vector<std::string> names;
    // The buffer is read as inotify_event records below, so it needs their alignment.
    alignas(inotify_event) char buffer[1 << 16];
    // The descriptor is non-blocking: once the queue is drained, read returns -1 and the loop ends
    // instead of waiting for more events.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->len) names.emplace_back(e->name);
            // Records vary in size: a fixed header, then len bytes that hold the name and its
            // padding. Stepping by the header alone would land inside the name.
            p += sizeof(inotify_event) + e->len;
        }
    return names;
}

// Holds a key pair, a Lua source folder, a content source folder and the live folder packed from
// it. Publish is called in process, while everything it works on comes from the built tool.
class LuaLivePublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: MakeLive signs with this key and packs the module that the lua
        // command writes into src/main, so both must exist before it runs.
        ASSERT_EQ(Tool({"keygen", "--secret", (dir / "secret").string(), "--public", (dir / "public").string()}), 0);
        secret = PackFiles::ReadKey((dir / "secret").string());
        WriteFile(dir / "lua/main.lua", "return {}\n");
        fs::create_directories(dir / "src/main");
        ASSERT_EQ(Tool({"lua", "--src", (dir / "lua").string(), "--out", (dir / "src/main/HotFix.dll.bytes").string()}),
                  0);
        WriteFile(dir / "src/main/config/game.json", "{}");
        MakeLive();
    }
    // Builds the live folder from nothing, signed and with small version 7. Publishing changed
    // sources into it must therefore give version 8. It does not touch the Lua sources.
    void MakeLive() {
        fs::remove_all(live);
        ASSERT_EQ(Tool({"content", "--src", (dir / "src").string(), "--out", live.string(), "--large", "1", "--zip",
                        "-1", "--small", "7", "--secret", (dir / "secret").string()}),
                  0);
    }
    int Tool(std::vector<std::string> args) {
        args.insert(args.begin(), MIRTO_PACK_PATH);
        return testsupport::ChildProcess::Run(args, 60, (dir / "tool.log").string()).value_or(-1);
    }
    // Returns the line for a name without its line break, or an empty string if the list lacks the
    // name. For a last line without a break, find gives npos, and substr then stops at the end of
    // the text.
    std::string ListEntry(const std::string& name) {
        const std::string list = ReadFile(live / "files.txt");
        const size_t at = list.find(name + "|");
        return at == std::string::npos ? "" : list.substr(at, list.find('\n', at) - at);
    }

    // Declared before live, whose initializer uses it; members are initialized in the order of
    // declaration.
    testsupport::ScratchDir dir{"lua-live-publish"};
    fs::path live = dir / "live";
    std::vector<uint8_t> secret;
};

TEST_F(LuaLivePublishTest, ChangedSourcesGoLiveSignedListedAndUnderTheNextVersionRecordLast) {
    WriteFile(dir / "lua/main.lua", "return { ['HotFix.Script.StartUp'] = require('StartUp') }\n");
    WriteFile(dir / "lua/StartUp.lua", "return { Start = function() end }\n");
    const std::string manifestBefore = ReadFile(live / "manifest.json");
    const std::string gameBefore = ListEntry("config/game.json");
    // The watch starts after SetUp has filled the folder, so it sees what Publish does and not the
    // packing. IN_MOVED_TO reports files renamed into the folder; a file written in place would be
    // absent from the order below.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(fd, live.c_str(), IN_MOVED_TO), 0);

    const LuaLivePublish::Result r = LuaLivePublish::Publish(dir / "lua", live, secret);
    const std::vector<std::string> order = RenamedNames(fd);
    ::close(fd);
    EXPECT_TRUE(r.published);
    EXPECT_EQ(r.smallVersion, 8);
    // With version.txt last, whoever sees the new version number finds the module, the list and
    // the manifest already in place. Each signature goes in next to the file it signs, the
    // manifest's just before it.
    EXPECT_EQ(order, (std::vector<std::string>{"HotFix.dll.bytes", "HotFix.dll.bytes.sig", "files.txt",
                                               "manifest.json.sig", "manifest.json", "version.txt"}));

    const std::string module = ReadFile(live / "HotFix.dll.bytes");
    // StartUp.lua was added after the first pack, so finding it shows that the module was rebuilt
    // from the current sources.
    EXPECT_EQ(engine::LuaModuleArchive::Parse(Bytes(module), "m").Find("StartUp.lua") != nullptr, true);
    const std::vector<uint8_t> publicKey = engine::CodeSignature::PublicKeyOf(secret);
    EXPECT_TRUE(
        engine::CodeSignature::Verify(publicKey, Bytes(module), Bytes(ReadFile(live / "HotFix.dll.bytes.sig"))));
    // A list entry is name|md5|size, and both values must describe the module that is live now.
    EXPECT_EQ(ListEntry("HotFix.dll.bytes"),
              "HotFix.dll.bytes|" + engine::Md5Hex(module.data(), module.size()) + "|" + std::to_string(module.size()));
    EXPECT_EQ(ListEntry("config/game.json"), gameBefore) << "the other entries stay";
    const nlohmann::json record = nlohmann::json::parse(ReadFile(live / "version.txt"));
    // Only the small version moves, from 7 to 8; the large and zip versions keep the values
    // MakeLive passed.
    EXPECT_EQ(record["smallVersion"], 8);
    EXPECT_EQ(record["largeVersion"], 1);
    EXPECT_EQ(record["zipVersion"], -1);

    const std::string manifestText = ReadFile(live / "manifest.json");
    EXPECT_TRUE(
        engine::CodeSignature::Verify(publicKey, Bytes(manifestText), Bytes(ReadFile(live / "manifest.json.sig"))));
    const ContentManifest manifest = ContentManifest::Parse(manifestText);
    EXPECT_GT(manifest.serial, ContentManifest::Parse(manifestBefore).serial);
    const std::string list = ReadFile(live / "files.txt");
    // The manifest must carry the hashes of the new list and version record. Hashes of the old
    // ones would pass the signature check above and still not match the folder.
    EXPECT_EQ(manifest.files.at("files.txt").sha256, engine::Sha256Hex(list.data(), list.size()));
    const std::string versionText = ReadFile(live / "version.txt");
    EXPECT_EQ(manifest.files.at("version.txt").sha256, engine::Sha256Hex(versionText.data(), versionText.size()));

    // With nothing changed, a second call must leave the version at 8 and the manifest as it was,
    // byte for byte.
    const LuaLivePublish::Result again = LuaLivePublish::Publish(dir / "lua", live, secret);
    EXPECT_FALSE(again.published) << "the sources live already";
    EXPECT_EQ(again.smallVersion, 8);
    EXPECT_EQ(ReadFile(live / "manifest.json"), manifestText);
    ASSERT_EQ(Tool({"keygen", "--secret", (dir / "other").string(), "--public", (dir / "other.pub").string()}), 0);
    EXPECT_TRUE(LuaLivePublish::Publish(dir / "lua", live, PackFiles::ReadKey((dir / "other").string())).published)
        << "the same bytes signed by another key: published again under this one";
}

TEST_F(LuaLivePublishTest, ALiveFolderItCannotRepublishIntoIsRefusedUntouched) {
    // The sources differ from the live module, so a refusal below cannot be mistaken for having
    // nothing to publish.
    WriteFile(dir / "lua/main.lua", "return { changed = true }\n");
    const struct {
        const char* name;
        // Runs after MakeLive and breaks one thing in the fresh live folder or in the Lua sources.
        std::function<void()> spoil;
        const char* error;
    } cases[] = {
        {"no module in the list",
         [&] { WriteFile(live / "files.txt", "config/game.json|00000000000000000000000000000000|2\n"); },
         "the live main list lists no HotFix.dll.bytes"},
        {"no version record", [&] { fs::remove(live / "version.txt"); }, "the live version record"},
        {"a record without smallVersion", [&] { WriteFile(live / "version.txt", "{\"largeVersion\": 1}"); },
         "an integer smallVersion"},
        {"a source that is a link", [&] { fs::create_symlink("/etc/passwd", dir / "lua/evil.lua"); },
         "evil.lua is a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The link lies in the Lua sources, which MakeLive does not rebuild, so it has to be
        // removed here. Removing a path that does not exist is no error.
        fs::remove(dir / "lua/evil.lua");
        MakeLive();
        c.spoil();
        const std::string module = ReadFile(live / "HotFix.dll.bytes");
        // Stays empty if Publish does not throw, and the search for the expected text then fails.
        std::string error;
        try {
            LuaLivePublish::Publish(dir / "lua", live, secret);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Read again after the refused call: the module must still be the one from before it.
        EXPECT_EQ(ReadFile(live / "HotFix.dll.bytes"), module);
    }
}

} // namespace
