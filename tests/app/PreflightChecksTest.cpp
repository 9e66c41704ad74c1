#include "app/PreflightChecks.h"

#include "Core/config/GameConfig.h"
#include "Main/boot/CodeTrust.h"

#include "support/ScopedProcessState.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include "engine/device/Application.h"

#include <gtest/gtest.h>

namespace {

class PreflightChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::SetPersistentDataPath((dir / "data").string());
        engine::Application::SetDataPath((dir / "app").string());
        testsupport::WriteFile(dir / "app/StreamingAssets/version.txt", "{}");
        GameConfig::SetServerBaseUrl("http://127.0.0.1:1");
        // The encoding of the curve's base point: a valid key of full order.
        CodeTrust::SetCodePublicKey("58" + std::string(62, '6'));
    }
    testsupport::ScratchDir dir;
};

} // namespace

TEST_F(PreflightChecksTest, ASoundSetUpPassesAndLeavesOnlyTheDataFolder) {
    EXPECT_TRUE(PreflightChecks::Run().empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data/mirto"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "data/mirto")) << "the write check cleans up after itself";
}

TEST_F(PreflightChecksTest, EachFailureIsOneLineNamingWhatToPass) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no key", [] { CodeTrust::SetCodePublicKey(""); }, "no code signing key: pass --public-key"},
        {"no packaged content", [this] { std::filesystem::remove_all(dir / "app"); },
         "no packaged content at \"" + (dir / "app/StreamingAssets/version.txt").string() +
             "\" (No such file or directory): pass --app-dir"},
        {"ios layout", [] { engine::Application::SetPlatform(engine::RuntimePlatform::IPhonePlayer); },
         "/app/Raw/version.txt\" (No such file or directory): pass --app-dir with the folder that mirto-pack content "
         "--packaged wrote for --platform ios"},
        {"android archive", [] { engine::Application::SetPlatform(engine::RuntimePlatform::Android); },
         "the app archive \"" + (dir / "app").string() + "\" is not a file: pass --app-dir with the archive"},
        {"data root is a file", [this] { testsupport::WriteFile(dir / "data", "x"); },
         "the data folder \"" + (dir / "data/mirto/").string() +
             "\" cannot be created (Not a directory): pass --data-root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a fresh process.
        testsupport::ResetProcessState();
        std::filesystem::remove_all(dir / "data");
        SetUp();
        c.breakIt();
        auto problems = PreflightChecks::Run();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
        EXPECT_EQ(problems[0].find("//"), std::string::npos) << problems[0];
    }
}

TEST_F(PreflightChecksTest, WithoutAServerAddressTheRunEndsNamingTheFlagAndTheSettingsKey) {
    for (const std::string& server : {std::string(), std::string("content.example.com:8080")}) {
        SCOPED_TRACE(server);
        testsupport::ResetProcessState();
        SetUp();
        GameConfig::SetServerBaseUrl(server);
        auto problems = PreflightChecks::Run();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(server.empty() ? "no content server address"
                                                  : "\"content.example.com:8080\" does not start with http"),
                  std::string::npos)
            << problems[0];
        EXPECT_NE(problems[0].find("pass --server"), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find("\"server\" in the settings file"), std::string::npos) << problems[0];
    }
}

// The same empty key is a problem in the table above; here the flag alone makes the difference.
TEST_F(PreflightChecksTest, UnsignedCodeAllowedNeedsNoKey) {
    CodeTrust::SetCodePublicKey("");
    CodeTrust::AllowUnsignedCode = true;
    EXPECT_FALSE(PreflightChecks::CheckCodeKey());
}
