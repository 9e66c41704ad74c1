// The real launcher executable against the development content server.
#include "LauncherHarness.h"
#include "support/ChildProcess.h"

#include "Core/config/Version.h"
#include "Main/update/FileListMap.h"

#include "engine/core/Md5.h"
#include "engine/prefs/PlayerPrefs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using testsupport::ContentSource;
using testsupport::DevServer;
using testsupport::LauncherHarness;

namespace {

// Uses the native sample module unless told otherwise; LauncherEachRuntime passes the module of
// its parameter.
testsupport::LauncherTools Tools(const char* module = MIRTO_SAMPLE_MODULE_PATH) {
    return {MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, module};
}

// The sample game logic in one of its forms.
struct GameLogicForm {
    // Also the suffix of the generated test names, so it has to keep to the letters, digits and
    // underscores that GoogleTest accepts there.
    const char* name;
    const char* module;
    // The closing newline is part of the match: without it the native line would also be found
    // inside "version 2 (interpreted)", and a run of the wrong runtime would pass.
    const char* startedLine;
    // What the form's tour of the engine logs once started (the native tour needs bundles this
    // content lacks): the interpreted one shows its scene handles and a routine driven by the
    // engine's frames.
    std::vector<std::string> tour;
};

// GoogleTest finds this by argument lookup and prints the name for the parameter, where it would
// otherwise dump the struct's bytes.
void PrintTo(const GameLogicForm& form, std::ostream* out) { *out << form.name; }

const GameLogicForm FORMS[] = {
    {"Native", MIRTO_SAMPLE_MODULE_PATH, "HotFix: started with content version 2\n", {}},
    {"Interpreted",
     MIRTO_SAMPLE_LUA_MODULE_PATH,
     "HotFix: started with content version 2 (interpreted)\n",
     {"HotFix: scene label \"Dealt by Lua\" at y 320.0 on LuaCanvas",
      "HotFix: scene clone \"Cloned by Lua\" beside LuaLabel on LuaCanvas",
      "HotFix: routine resumed on the next frame"}},
};

ContentSource Packaged() {
    ContentSource s;
    s.main["config/game.json"] = R"({"tables":4})";
    s.main["GameRes/hall/lobby.unity3d"] = std::string(20000, 'L');
    s.modules["Poker"]["Poker/rules.txt"] = "two hole cards";
    return s;
}

// Against Packaged this has one changed file (game.json), one added file (winter.unity3d) and the
// rest unchanged, so an update from one to the other meets all three cases.
ContentSource Newer() {
    ContentSource s = Packaged();
    s.main["config/game.json"] = R"({"tables":6})";
    s.main["GameRes/events/winter.unity3d"] = std::string(50000, 'W');
    return s;
}

} // namespace

class LauncherIntegration : public ::testing::Test {
protected:
    LauncherHarness harness{Tools()};
};

// The cases that start the game logic, once for each runtime.
class LauncherEachRuntime : public ::testing::TestWithParam<GameLogicForm> {
protected:
    // GetParam may be used in a member initializer, because GoogleTest sets the parameter before
    // it constructs the fixture.
    LauncherHarness harness{Tools(GetParam().module)};
};

INSTANTIATE_TEST_SUITE_P(Runtimes, LauncherEachRuntime, ::testing::ValuesIn(FORMS),
                         [](const ::testing::TestParamInfo<GameLogicForm>& form) { return form.param.name; });

// The harness keeps one data folder for the whole test, so the second launcher run finds what the
// first one installed.
TEST_P(LauncherEachRuntime, AFreshInstallSyncsAndStartsAndTheSecondStartUpdatesNothing) {
    // The three numbers are the large, zip and small version. The first flag writes the server's
    // content, the second the content packaged with the app. Here the app ships small version 1
    // and the server offers 2 under the same large version, which calls for an update of the files
    // but not of the app.
    harness.Publish(Packaged(), 1, -1, 1, false, true);
    harness.Publish(Newer(), 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());

    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    std::string first = harness.LastLog();
    // The Chinese log lines are matched literally: this one says that unpacking the resource files
    // begins, the next that the small version numbers differ.
    EXPECT_NE(first.find("开始解压资源文件"), std::string::npos) << "first run extracts the packaged content";
    EXPECT_NE(first.find("小版本号不一致"), std::string::npos);
    EXPECT_NE(first.find(GetParam().startedLine), std::string::npos) << first;
    EXPECT_NE(first.find("HotFix: start-up class created"), std::string::npos);
    EXPECT_NE(first.find("HotFix: frames reach the game logic"), std::string::npos);
    for (const std::string& line : GetParam().tour) EXPECT_NE(first.find(line), std::string::npos) << line;
    EXPECT_TRUE(harness.Mismatches("files.txt").empty());
    EXPECT_TRUE(harness.Mismatches("Poker.txt").empty());
    // The installed version record has to equal the server's byte for byte, as the second start
    // decides from it whether there is anything to update.
    EXPECT_EQ(LauncherHarness::ReadFile(harness.DataFolder() / "version.txt"),
              LauncherHarness::ReadFile(harness.ContentDir() / "version.txt"));

    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    std::string second = harness.LastLog();
    // The log says here that the version numbers agree and no update is needed. The two checks
    // after it look for the lines for a successful download and for the start of unpacking, which
    // must both be absent.
    EXPECT_NE(second.find("版本号一致,不需要更新"), std::string::npos);
    EXPECT_EQ(second.find("下载成功"), std::string::npos) << "nothing to download the second time";
    EXPECT_EQ(second.find("开始解压资源文件"), std::string::npos);
}

TEST_P(LauncherEachRuntime, APackageUpdateReplacesTheMainContentFromTheArchive) {
    // Both sides carry zip version 3, but a fresh data folder has no ZipVersion recorded yet, so
    // the launcher fetches the whole archive instead of single files.
    harness.Publish(Packaged(), 1, 3, 1, false, true);
    harness.Publish(Newer(), 1, 3, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << harness.LastLog();
    std::string log = harness.LastLog();
    EXPECT_NE(log.find("开始下载========================="), std::string::npos) << "no ZipVersion yet: the package";
    EXPECT_NE(log.find("Hall update completed!"), std::string::npos);
    EXPECT_NE(log.find(GetParam().startedLine), std::string::npos) << log;
    EXPECT_TRUE(harness.Mismatches("files.txt").empty());
    // The downloaded archive must be gone once its content is in place.
    EXPECT_FALSE(std::filesystem::exists(harness.DataRoot() / "temp.zip"));
    // The launcher has exited by now, so its preference store can be opened from the test process.
    // The default of -1 differs from both expected values, so a key that was never written fails
    // the check.
    engine::PlayerPrefs::Open((harness.DataRoot() / "prefs.sqlite3").string());
    EXPECT_EQ(engine::PlayerPrefs::GetInt("ZipVersion", -1), 3);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("Poker", -1), 2) << "the current module is recorded";
    // PlayerPrefs is static, so the store is closed here, before the harness and its folders go
    // away and before another test opens its own.
    engine::PlayerPrefs::Close();
}

TEST_P(LauncherEachRuntime, AnUnsignedModuleNeverStarts) {
    harness.Publish(Packaged(), 1, -1, 1, false, true);
    // The server has the same content and version as the app, so no ordinary update is due and the
    // module's missing signature is what decides the outcome.
    harness.Publish(Packaged(), 1, -1, 1, true, false);
    // Comes after both Publish calls, since publishing puts a signature next to the module.
    harness.ShipModuleUnsigned();
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    auto status = harness.RunLauncher(server.BaseUrl(), 60);
    EXPECT_EQ(status, 1) << harness.LastLog();
    // The text stops before the version, so it covers the started line of both runtimes.
    EXPECT_EQ(harness.LastLog().find("HotFix: started"), std::string::npos);
    // Refused, repaired from the server once, refused again.
    EXPECT_NE(harness.LastLog().find("its files are fetched again"), std::string::npos) << harness.LastLog();
}

TEST_F(LauncherIntegration, ThePackerOutputReadsBackWithTheLaunchersOwnReaders) {
    // Three different numbers, so that a packer and reader that disagree on the order of the
    // fields cannot pass by chance.
    harness.Publish(Newer(), 4, 7, 9, true, false);
    auto version = Version::ReadFile((harness.ContentDir() / "version.txt").string());
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->largeVersion, 4);
    EXPECT_EQ(version->zipVersion, 7);
    EXPECT_EQ(version->smallVersion, 9);
    ASSERT_TRUE(version->moudleList.has_value());
    ASSERT_EQ(version->moudleList->size(), 1u);
    EXPECT_EQ(version->moudleList->front().gameName, "Poker");
    auto list = FileListMap::Parse(LauncherHarness::ReadFile(harness.ContentDir() / "files.txt"), "files.txt");
    std::vector<std::string> names;
    for (auto& [key, info] : list) {
        names.push_back(info.name);
        auto file = harness.ContentDir() / info.name;
        // Hash and size are computed again from the published file, so the list is checked against
        // the bytes on disk and not against the packer's own figures.
        EXPECT_EQ(engine::Md5File(file.string()), info.md5) << info.name;
        EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), info.size) << info.name;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(list.Find("HotFix.dll.bytes.sig"), nullptr) << "the signature travels with the module";
    EXPECT_EQ(list.Find("Poker/rules.txt"), nullptr) << "module files are in the module's own list";
    // Read before the second Publish, which writes Hall.zip again at the same path. Entry times
    // taken from the clock or an unstable file order would make the two differ.
    std::string zip = LauncherHarness::ReadFile(harness.ContentDir() / "Hall.zip");
    harness.Publish(Newer(), 4, 7, 9, true, false);
    EXPECT_EQ(LauncherHarness::ReadFile(harness.ContentDir() / "Hall.zip"), zip)
        << "the same input gives the same bytes";
}

TEST_F(LauncherIntegration, WithSignedContentRequiredOnlyTheSignedReleaseIsUsed) {
    harness.Publish(Packaged(), 1, -1, 1, false, true);
    harness.Publish(Newer(), 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    const std::vector<std::string> required = {"--require-signed-content", "--content-key", harness.PublicKeyHex()};

    // The server's content is fine at this point, so the non-zero exit comes from the missing
    // --content-key alone.
    EXPECT_NE(harness.RunLauncher(server.BaseUrl(), 20, {"--require-signed-content"}), 0)
        << "signing without a key is a bad setting";
    ASSERT_EQ(harness.RunLauncher(server.BaseUrl(), 60, required), 0) << harness.LastLog();
    EXPECT_NE(harness.LastLog().find("accepted"), std::string::npos);
    EXPECT_TRUE(harness.Mismatches("files.txt").empty());

    // The same record with other bytes: no longer the signed one.
    const auto record = harness.ContentDir() / "version.txt";
    // The added newline leaves the record's fields as they were, so a refusal can only come from
    // checking its exact bytes.
    LauncherHarness::WriteFile(record, LauncherHarness::ReadFile(record) + "\n");
    // The refused record leaves the launcher without a result, so the short limit of 4 seconds is
    // what ends this run, with status 3.
    EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 4, required), 3) << "no outcome while the record is refused";
    EXPECT_NE(harness.LastLog().find("content manifest refused: \"version.txt\" has"), std::string::npos)
        << harness.LastLog();
    // The altered record is still on the server, so this run shows that without the flags it is
    // accepted.
    EXPECT_EQ(harness.RunLauncher(server.BaseUrl(), 60), 0) << "plain mode is unchanged" << harness.LastLog();
}

// A degenerate key at the flag would let one crafted signature pass for every module, and the
// secret key pasted there by mistake must not end up on the terminal: both are refused before
// anything runs, with a usage error, and neither is quoted.
TEST_F(LauncherIntegration, AKeyAtTheFlagThatCannotBeTrustedIsRefusedBeforeAnythingRunsAndNotShown) {
    const std::string secret = LauncherHarness::ReadFile(harness.Root() / "keys/secret");
    const struct {
        const char* name;
        std::string key;
        const char* says;
    } cases[] = {
        {"small order", "0100000000000000000000000000000000000000000000000000000000000000", "refused"},
        {"all zero", "0000000000000000000000000000000000000000000000000000000000000000", "refused"},
        {"the secret key", secret, "looks like a secret key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = harness.Root() / "weak-key.out";
        const auto status = testsupport::ChildProcess::Run({MIRTO_LAUNCHER_PATH, "--public-key", c.key, "--data-root",
                                                            (harness.Root() / "weak-data").string(), "--app-dir",
                                                            harness.AppDir().string(), "--exit-after-start", "5"},
                                                           60, output.string());
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 64);
        const std::string text = LauncherHarness::ReadFile(output);
        EXPECT_NE(text.find("--public-key"), std::string::npos) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        const std::string digits = c.key.substr(c.key.find(':') + 1, 64);
        EXPECT_EQ(text.find(digits.substr(0, 16)), std::string::npos) << "the key is not quoted: " << text;
    }
}

TEST_F(LauncherIntegration, WithoutAServerAddressTheRunEndsAt64NamingTheFlagAndTheSettingsKey) {
    harness.Publish(Packaged(), 1, -1, 1, false, true);
    const auto output = harness.Root() / "no-server.out";
    const auto status = testsupport::ChildProcess::Run({MIRTO_LAUNCHER_PATH, "--public-key", harness.PublicKeyHex(),
                                                        "--data-root", harness.DataRoot().string(), "--app-dir",
                                                        harness.AppDir().string(), "--exit-after-start", "10"},
                                                       40, output.string());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 64);
    const std::string text = LauncherHarness::ReadFile(output);
    EXPECT_NE(text.find("mirto-launcher: no content server address: pass --server"), std::string::npos) << text;
    EXPECT_NE(text.find("\"server\" in the settings file"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(harness.DataFolder() / "version.txt")) << "work began";
}

TEST_F(LauncherIntegration, ALinkAtThePreferenceStoresPlaceEndsTheRunBeforeAnyWorkAndItsTargetStays) {
    harness.Publish(Packaged(), 1, -1, 1, false, true);
    const auto victim = harness.Root() / "victim.txt";
    LauncherHarness::WriteFile(victim, "keep");
    std::filesystem::create_directories(harness.DataRoot());
    std::filesystem::create_symlink(victim, harness.DataRoot() / "prefs.sqlite3");
    // Nothing listens there: a run that went on would only retry the version record.
    const auto status = harness.RunLauncher("http://127.0.0.1:1", 10);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 64);
    const std::string output = harness.LastOutput();
    EXPECT_NE(output.find("prefs.sqlite3' is a symbolic link, which is not followed"), std::string::npos) << output;
    EXPECT_EQ(LauncherHarness::ReadFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::exists(harness.DataFolder() / "version.txt")) << "work began";
}

TEST_F(LauncherIntegration, EachPlatformStartsFromThePackagedLayoutThePackerWroteForIt) {
    for (const std::string platform : {"android", "ios", "osx-editor"}) {
        SCOPED_TRACE(platform);
        // A new harness for each platform gives each an empty data folder, so nothing installed
        // for one can help the next to start.
        LauncherHarness h(Tools());
        // Just the packaged content takes the platform; the server's copy is published in the
        // default layout and moved below where needed.
        h.Publish(Packaged(), 1, -1, 1, false, true, platform);
        h.Publish(Newer(), 1, -1, 2, true, false);
        DevServer server(h.Tools().serve, h.ServerRoot());
        // The content base URL names the platform's folder on the server.
        const std::string folder = platform == "ios" ? "IOS" : "Android_NoAdjust";
        if (folder != "Android_NoAdjust") {
            // Publish writes to Android_NoAdjust, which android and osx-editor both read. For ios
            // the content is moved to IOS; rename does not create the parent folder, so that is
            // made first. Moving rather than copying means that a launcher asking for the wrong
            // folder finds nothing.
            std::filesystem::create_directories(h.ServerRoot() / "Download/Phone" / folder);
            std::filesystem::rename(h.ContentDir(), h.ServerRoot() / "Download/Phone" / folder / "StreamingAssets");
        }
        ASSERT_EQ(h.RunLauncher(server.BaseUrl(), 60, {"--platform", platform}), 0) << h.LastLog();
        EXPECT_NE(h.LastLog().find("HotFix: started with content version 2"), std::string::npos) << h.LastLog();
    }
}

TEST_F(LauncherIntegration, PrintConfigShowsTheSettingsInForceWithFlagsOverTheFile) {
    const auto dir = harness.DataRoot().parent_path();
    // The file and the command line disagree on the server only. The other settings come from the
    // file alone and must come through unchanged.
    LauncherHarness::WriteFile(dir / "launcher.json", R"({"server": "http://file.example:1", "frame-rate": 30,
        "page-url": "https://page.example/info.html", "content-query": "digest"})");
    const auto out = dir / "print.out";
    auto status =
        testsupport::ChildProcess::Run({harness.Tools().launcher, "--config", (dir / "launcher.json").string(),
                                        "--server", "http://flag.example:2", "--print-config"},
                                       30, out.string());
    ASSERT_EQ(status, 0) << LauncherHarness::ReadFile(out);
    const std::string printed = LauncherHarness::ReadFile(out);
    for (const char* expected : {"\"server\": \"http://flag.example:2\"", "\"frame-rate\": 30",
                                 "\"page-url\": \"https://page.example/info.html\"", "\"content-query\": \"digest\"",
                                 "\"device-info-url\": \"http://flag.example:2/config/searchDeviceInfo\"",
                                 "\"analytics-url\": \"http://flag.example:2/adjust/inputText\""})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
}
