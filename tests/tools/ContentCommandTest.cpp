// mirto-pack content, run as the built tool: the warning without a key, the empty-or-clean output
// folder, the packaged layout of each platform, and names that a file list cannot carry.
#include "support/ChildProcess.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include "engine/assets/ZipEntryReader.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A status of -1 stands for a run that gave no exit status, so it can match neither the 0 nor the
// 1 that the tests expect.
struct Packed {
    int status = -1;
    std::string output;
};

// Each test gets a new fixture object, and with it its own scratch folder holding one config file,
// one code module and one file of the Poker module.
class ContentCommand : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(dir / "src/main/config/game.json", "{}");
        testsupport::WriteFile(dir / "src/main/HotFix.dll.bytes", "code");
        testsupport::WriteFile(dir / "src/modules/Poker/Poker/rules.txt", "rules");
    }
    // The extra arguments go after the fixed ones. Every run logs to its own file, pack1.log,
    // pack2.log and so on, so output holds the text of this run alone. The logs lie beside src and
    // out rather than inside them, where they would become content or make the output folder
    // non-empty.
    Packed Pack(std::vector<std::string> extra) {
        std::vector<std::string> args{MIRTO_PACK_PATH, "content",
                                      "--src",         (dir / "src").string(),
                                      "--out",         (dir / "out").string(),
                                      "--large",       "1",
                                      "--zip",         "-1",
                                      "--small",       "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string log = (dir / ("pack" + std::to_string(++m_Runs) + ".log")).string();
        Packed p;
        // An empty result from Run becomes -1, which fails the status check of the calling test
        // instead of throwing here.
        p.status = testsupport::ChildProcess::Run(args, 60, log).value_or(-1);
        std::ifstream in(log);
        std::ostringstream text;
        text << in.rdbuf();
        p.output = text.str();
        return p;
    }
    testsupport::ScratchDir dir;

private:
    int m_Runs = 0;
};

} // namespace

TEST_F(ContentCommand, WithoutASecretTheModuleIsUnsignedAndTheToolSaysSo) {
    Packed p = Pack({});
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_NE(p.output.find("warning: no --secret given"), std::string::npos) << p.output;
    EXPECT_TRUE(fs::exists(dir / "out/HotFix.dll.bytes"));
    // The module itself is still packed; the warning and the missing .sig file are what tell an
    // unsigned pack from a signed one.
    EXPECT_FALSE(fs::exists(dir / "out/HotFix.dll.bytes.sig"));
}

TEST_F(ContentCommand, ANonEmptyOutputIsRefusedUnlessCleanedAndCleaningDropsDeletedFiles) {
    ASSERT_EQ(Pack({}).status, 0);
    // From here on game.json exists only in the output of the first pack, so its presence there
    // shows whether a later run touched that folder.
    fs::remove(dir / "src/main/config/game.json");
    Packed refused = Pack({});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("is not empty: pass --clean"), std::string::npos) << refused.output;
    EXPECT_TRUE(fs::exists(dir / "out/config/game.json")) << "a refused run changes nothing";

    ASSERT_EQ(Pack({"--clean"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "out/config/game.json")) << "a file deleted from the source lingers";
    EXPECT_TRUE(fs::exists(dir / "out/Poker/rules.txt"));
}

TEST_F(ContentCommand, CleanNeverDeletesTheSourceOrAFolderItDidNotWrite) {
    testsupport::WriteFile(dir / "src/main/old.txt", "x");
    // The fixture has not packed anything yet, so out holds nothing but this file and nothing the
    // tool wrote.
    testsupport::WriteFile(dir / "out/notes.txt", "someone's notes");
    // The first target is the parent of src, so cleaning it would delete the source as well. The
    // second is a folder with a foreign file in it. Pack always passes dir/out, so the arguments
    // are spelled out here.
    for (const fs::path& out : {dir.Path(), dir / "out"}) {
        SCOPED_TRACE(out.string());
        std::vector<std::string> args{MIRTO_PACK_PATH, "content",    "--src",   (dir / "src").string(),
                                      "--out",         out.string(), "--large", "1",
                                      "--zip",         "-1",         "--small", "1",
                                      "--clean"};
        EXPECT_EQ(testsupport::ChildProcess::Run(args, 60, (dir / "clean.log").string()), 1);
    }
    EXPECT_TRUE(fs::exists(dir / "src/main/old.txt"));
    EXPECT_TRUE(fs::exists(dir / "out/notes.txt"));
}

TEST_F(ContentCommand, PackagedContentHasTheLayoutOfEachPlatform) {
    struct Case {
        std::string platform;
        std::string record; // where the packaged version record lands below --packaged
    };
    const std::vector<Case> cases = {
        {"other", "StreamingAssets/version.txt"},
        {"osx-editor", "StreamingAssets/version.txt"},
        {"webgl", "StreamingAssets/version.txt"},
        {"ios", "Raw/version.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        const fs::path app = dir / ("app-" + c.platform);
        // All platforms share the same out folder, which is full after the first pass, hence
        // --clean. The packaged folder has a name of its own per platform, so a file found there
        // comes from this pass.
        Packed p = Pack({"--clean", "--packaged", app.string(), "--platform", c.platform});
        ASSERT_EQ(p.status, 0) << p.output;
        EXPECT_TRUE(fs::exists(app / c.record));
        // Module folders sit beside the version record, whatever the platform calls that folder:
        // for ios the file is Raw/Poker/rules.txt.
        EXPECT_TRUE(fs::exists(fs::path(app / c.record).parent_path() / "Poker/rules.txt"));
    }
    // For android, --packaged names an archive file instead of a folder, and the content is found
    // as entries below assets/.
    const fs::path archive = dir / "app.apk";
    Packed p = Pack({"--clean", "--packaged", archive.string(), "--platform", "android"});
    ASSERT_EQ(p.status, 0) << p.output;
    for (const char* entry :
         {"assets/version.txt", "assets/files.txt", "assets/config/game.json", "assets/Poker/rules.txt"})
        EXPECT_TRUE(engine::ZipEntryReader::ReadEntry(archive.string(), entry)) << entry;
}

TEST_F(ContentCommand, ANameTheLauncherWouldReadDifferentlyIsRefusedNamingTheFile) {
    struct Case {
        std::string folder; // below --src
        std::string name;
    };
    // The names cover white space at either end, control characters, the list's own separator "|",
    // a percent escape and the name of the version record. The last case shows that module folders
    // are checked like the main one.
    const std::vector<Case> cases = {
        {"main", " sp.txt"},       {"main", "sp.txt "},     {"main", "tab\there.txt"},    {"main", "cr\r.txt"},
        {"main", "line\nbrk.txt"}, {"main", "a|b.txt"},     {"main", "esc\x1b.txt"},      {"main", "del\x7f.txt"},
        {"main", "a%41.txt"},      {"main", "version.txt"}, {"modules/Poker", " sp.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + "/" + engine::Log::Quote(c.name));
        const fs::path file = dir / "src" / c.folder / c.name;
        testsupport::WriteFile(file, "x");
        // Without this, output left from an earlier run could cause the refusal, and the status of
        // 1 would say nothing about the name.
        fs::remove_all(dir / "out");
        Packed p = Pack({});
        // Removed before the checks, so the next case meets its own bad name and not this one.
        fs::remove(file);
        EXPECT_EQ(p.status, 1) << p.output;
        // The name is expected in the form Log::Quote gives it, within double quotes, so the
        // message is compared without raw control characters.
        EXPECT_NE(p.output.find("\"" + engine::Log::Quote(c.name) + "\""), std::string::npos) << p.output;
        EXPECT_FALSE(fs::exists(dir / "out/files.txt")) << "a refused run writes a list";
    }
    // White space inside a name, and any UTF-8 text, reads back as written.
    testsupport::WriteFile(dir / "src/main/sub dir/名字 1.txt", "x");
    fs::remove_all(dir / "out");
    Packed p = Pack({});
    ASSERT_EQ(p.status, 0) << p.output;
    // The "|" in the searched text ends the name field, so the name must stand in the list
    // complete and unescaped.
    EXPECT_NE(testsupport::ReadFile(dir / "out/files.txt").find("sub dir/名字 1.txt|"), std::string::npos);
}
