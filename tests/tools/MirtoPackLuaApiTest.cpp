// mirto-pack lua-api against what the repository ships: the committed reference, editor definitions
// and luacheck names are what the binding table gives today, and the sample scripts use only names
// the launcher has, as luacheck (Debian's lua-check) sees them with those names.
#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// As long as no exit status is known, status is -1, which counts as a failure in the checks for 0.
struct Outcome {
    int status = -1;
    std::string output;
};

// Runs one command and returns its exit status with the text of its log. Every run in a test uses
// the same run.log, so the old one is removed first; otherwise the text of an earlier run could
// pass for this one's.
Outcome RunTool(const testsupport::ScratchDir& dir, const std::vector<std::string>& args) {
    const std::string log = (dir / "run.log").string();
    fs::remove(log);
    Outcome out;
    out.status = testsupport::ChildProcess::Run(args, 60, log).value_or(-1);
    out.output = ReadFile(log);
    return out;
}

// luacheck in the configuration the binding table makes, over the given sources; no colours.
Outcome Luacheck(const testsupport::ScratchDir& dir, const std::vector<std::string>& sources) {
    // env finds luacheck through PATH. If it is not installed, env exits with a nonzero status of
    // its own. The configuration is the one SetUp generated, so this works only after SetUp has
    // succeeded.
    std::vector<std::string> args = {"/usr/bin/env", "luacheck", "--no-color", "--config",
                                     (dir / "luacheckrc").string()};
    args.insert(args.end(), sources.begin(), sources.end());
    return RunTool(dir, args);
}

class MirtoPackLuaApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One run writes all three outputs to the scratch folder. The first test compares them
        // with the committed files, and the other two use the luacheckrc among them.
        const Outcome made =
            RunTool(dir, {MIRTO_PACK_PATH, "lua-api", "--definitions", (dir / "mirto.lua").string(), "--markdown",
                          (dir / "LUA-API.md").string(), "--luacheck", (dir / "luacheckrc").string()});
        ASSERT_EQ(made.status, 0) << made.output;
    }
    testsupport::ScratchDir dir{"mirto-pack-lua-api"};
};

TEST_F(MirtoPackLuaApiTest, TheCommittedReferenceDefinitionsAndNamesAreThoseTheTableGivesToday) {
    const fs::path source = MIRTO_SOURCE_DIR;
    const struct {
        const char* generated;
        fs::path committed;
    } files[] = {
        {"mirto.lua", source / "docs/lua/mirto.lua"},
        {"LUA-API.md", source / "docs/LUA-API.md"},
        {"luacheckrc", source / "docs/lua/luacheckrc"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.committed.string());
        // Comparing inside EXPECT_TRUE keeps a failure short: it prints the message with the
        // command to run, not both files in full.
        EXPECT_TRUE(ReadFile(dir / f.generated) == ReadFile(f.committed))
            << f.committed << " is behind the binding table: run cmake --build <build> --target lua-api";
    }
    const std::string definitions = ReadFile(dir / "mirto.lua");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the marker.
    EXPECT_EQ(definitions.rfind("---@meta", 0), 0u);
    // Each sample includes its line break, so the text must end there: "---@class Utils" followed
    // by a base class would not match. The sample with @return also requires the function to
    // follow its annotation directly.
    for (const char* line : {"---@class Utils\n", "---@class GameObject: Handle\n", "---@param key string\n",
                             "---@return string?\nfunction Utils.GetString(key, default) end\n", "---@async\n",
                             "function ResourceManager.Instance:LoadPrefabAsync(abname, assetname) end\n"})
        EXPECT_NE(definitions.find(line), std::string::npos) << line;
}

TEST_F(MirtoPackLuaApiTest, TheSampleScriptsUseOnlyNamesTheLauncherHas) {
    const Outcome checked = Luacheck(dir, {std::string(MIRTO_SOURCE_DIR) + "/examples/hotfix-lua/src"});
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(checked.output.find("0 warnings / 0 errors"), std::string::npos) << checked.output;
}

TEST_F(MirtoPackLuaApiTest, AScriptCallingANameTheLauncherDoesNotHaveFailsTheCheck) {
    // An empty warning marks a script that must pass. That last case sets OnUpdate and reads
    // version, so the check is seen to allow valid use as well as to reject unknown names.
    const struct {
        const char* source;
        const char* warning;
    } cases[] = {
        {"Utils.SetStrng('k', 'v')\n", "accessing undefined field 'SetStrng' of global 'Utils'"},
        {"ResourceManager.Instance:LoadPrefabs('Hall', 'x')\n",
         "undefined field 'Instance.LoadPrefabs' of global 'ResourceManager'"},
        {"Utils.IsUpdate = true\n", "setting read-only field 'IsUpdate' of global 'Utils'"},
        {"local f = io.open('x')\nreturn f\n", "accessing undefined variable 'io'"},
        {"Utils.OnUpdate = function() end\nlocal v = Utils.version and Utils.version.smallVersion\nreturn v\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        WriteFile(dir / "script.lua", c.source);
        const Outcome checked = Luacheck(dir, {(dir / "script.lua").string()});
        if (*c.warning == '\0') {
            EXPECT_EQ(checked.status, 0) << checked.output;
        } else {
            EXPECT_NE(checked.status, 0) << checked.output;
            // The status alone is not enough, since it is also nonzero when luacheck cannot start.
            // The text ties the failure to the name in the script.
            EXPECT_NE(checked.output.find(c.warning), std::string::npos) << checked.output;
        }
    }
}

} // namespace
