// The end-to-end fixture: content packed by mirto-pack into a server root that nginx serves on
// 127.0.0.1, a fault proxy of our own in front of it, the real launcher executable, and checks of
// what "nothing lost" means: every listed file in the data folder matches the server's digest, the
// local version record is whole, and no file outside the data root changed.
#pragma once

#include "FaultProxy.h"
#include "LauncherHarness.h"
#include "NginxServer.h"
#include "TestFiles.h"

#include "Core/config/Version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace e2e {

namespace fs = std::filesystem;
using testsupport::ContentSource;
using testsupport::LauncherHarness;

inline testsupport::LauncherTools Tools(const std::string& module = MIRTO_SAMPLE_MODULE_PATH) {
    return {MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, module};
}

// The sample game logic in one of its forms.
struct GameLogicForm {
    const char* name;
    const char* module;
    bool interpreted;
};

inline void PrintTo(const GameLogicForm& form, std::ostream* out) { *out << form.name; }

inline const GameLogicForm NATIVE_FORM{"Native", MIRTO_SAMPLE_MODULE_PATH, false};
inline const GameLogicForm INTERPRETED_FORM{"Interpreted", MIRTO_SAMPLE_LUA_MODULE_PATH, true};

using testsupport::Pattern;

inline ContentSource Base() {
    ContentSource s;
    s.main["config/game.json"] = R"({"tables":4})";
    s.main["GameRes/hall/lobby.unity3d"] = Pattern(40000, 1);
    s.modules["Poker"]["Poker/rules.txt"] = "two hole cards";
    return s;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<LauncherHarness>(Tools(ModulePath()));
        nginx = std::make_unique<testsupport::NginxServer>(harness->ServerRoot());
        proxy = std::make_unique<testsupport::FaultProxy>(nginx->BaseUrl());
        // Something outside the data folder that no start may touch.
        sentinel = harness->Root() / "outside" / "sentinel.txt";
        LauncherHarness::WriteFile(sentinel, "untouched");
    }
    void TearDown() override {
        EXPECT_EQ(LauncherHarness::ReadFile(sentinel), "untouched");
        proxy.reset();
        nginx.reset();
        harness.reset();
    }

    virtual std::string ModulePath() const { return MIRTO_SAMPLE_MODULE_PATH; }

    std::optional<int> Run(double seconds = 60, std::vector<std::string> extra = {}) {
        return harness->RunLauncher(proxy->BaseUrl(), seconds, extra);
    }
    void ExpectDataFolderCurrent() {
        EXPECT_EQ(harness->Mismatches("files.txt"), std::vector<std::string>{});
        EXPECT_EQ(LauncherHarness::ReadFile(harness->DataFolder() / "version.txt"),
                  LauncherHarness::ReadFile(harness->ContentDir() / "version.txt"));
    }
    // The local record, when present, must read whole.
    void ExpectRecordWhole() {
        fs::path record = harness->DataFolder() / "version.txt";
        if (!fs::exists(record)) return;
        EXPECT_NO_THROW(Version::ReadFile(record.string())) << LauncherHarness::ReadFile(record);
    }
    std::string ContentPath(const std::string& name) const {
        return "/Download/Phone/Android_NoAdjust/StreamingAssets/" + name;
    }
    bool LogHas(const std::string& text) const { return harness->LastLog().find(text) != std::string::npos; }

    std::unique_ptr<LauncherHarness> harness;
    std::unique_ptr<testsupport::NginxServer> nginx;
    std::unique_ptr<testsupport::FaultProxy> proxy;
    fs::path sentinel;
};

// The cases that start the game logic, run once for each runtime.
class EndToEndEachRuntime : public EndToEnd, public ::testing::WithParamInterface<GameLogicForm> {
protected:
    std::string ModulePath() const override { return GetParam().module; }
    // The sample's start line with the given content version, from the form under test: the
    // interpreted form says so.
    bool StartedWith(int version) const {
        const std::string line = "HotFix: started with content version " + std::to_string(version);
        const std::string log = harness->LastLog();
        const size_t at = log.find(line);
        if (at == std::string::npos) return false;
        return (log.compare(at + line.size(), 14, " (interpreted)") == 0) == GetParam().interpreted;
    }
};

inline std::string FormName(const ::testing::TestParamInfo<GameLogicForm>& info) { return info.param.name; }

} // namespace e2e
