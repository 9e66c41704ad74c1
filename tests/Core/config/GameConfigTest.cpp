/*
 * Pins the addresses, folders and version stamp that GameConfig derives from the platform, the
 * editor flag, the Windows-path choice, the server address and the clock. Those inputs are
 * process-wide state, so the tests set them before they ask for a value. On installs a platform
 * with fixed folders, and most expectations are tables of platform and exact string. Slashes
 * matter throughout, because the results are compared as whole strings.
 */
#include "Core/config/GameConfig.h"

#include "engine/core/ProcessState.h"
#include "engine/core/WallClock.h"
#include "engine/device/Application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using engine::Application;
using engine::RuntimePlatform;

namespace {

constexpr const char* APP = "/opt/game/app_Data";
constexpr const char* PERSISTENT = "/home/player/.local/share/mirto-co/launcher";
constexpr const char* WEB_STREAMING = "https://cdn.example.test/h5/StreamingAssets";

class GameConfigTest : public ::testing::Test {
protected:
    // Every test starts on a platform that is neither mobile, web nor editor.
    void SetUp() override { On(RuntimePlatform::Other); }
    // A fresh device on the given platform; the Windows-path choice is left as it is.
    static void On(RuntimePlatform platform) {
        Application::Reset();
        Application::SetDataPath(APP);
        Application::SetPersistentDataPath(PERSISTENT);
        Application::SetPlatform(platform);
        // The web player is the one platform here given an explicit streaming address; the others
        // are expected to derive theirs from the data path.
        if (platform == RuntimePlatform::WebGLPlayer) Application::SetStreamingAssetsPath(WEB_STREAMING);
    }
};

TEST_F(GameConfigTest, SettingsStartAtTheirDocumentedValues) {
    EXPECT_EQ(GameConfig::version, 0);
    EXPECT_STREQ(GameConfig::ResourceDir, "GameRes/");
    EXPECT_STREQ(GameConfig::ExtName, ".unity3d");
    EXPECT_STREQ(GameConfig::AssetDir, "StreamingAssets");
    EXPECT_TRUE(GameConfig::IsUpdate);
    EXPECT_STREQ(GameConfig::AppName, "mirto");
    EXPECT_EQ(GameConfig::ServerBaseUrl(), "") << "no built-in server address";
    // Starts as a bare path; setting a server address later puts that address in front.
    EXPECT_EQ(GameConfig::DownloadActiveUrl, "/Download/Phone/Android/Texture/");
}

TEST_F(GameConfigTest, WebUrlPicksThePlatformFolder) {
    struct Case {
        RuntimePlatform platform;
        const char* url;
    };
    // Only iOS and WebGL have folders of their own; the editor and other platforms share the
    // Android one.
    const Case cases[] = {
        {RuntimePlatform::Android, "http://127.0.0.1:8642/Download/Phone/Android_NoAdjust/StreamingAssets/"},
        {RuntimePlatform::IPhonePlayer, "http://127.0.0.1:8642/Download/Phone/IOS/StreamingAssets/"},
        {RuntimePlatform::WebGLPlayer, "http://127.0.0.1:8642/Download/Phone/WebGL_H5/StreamingAssets/"},
        {RuntimePlatform::OSXEditor, "http://127.0.0.1:8642/Download/Phone/Android_NoAdjust/StreamingAssets/"},
        {RuntimePlatform::Other, "http://127.0.0.1:8642/Download/Phone/Android_NoAdjust/StreamingAssets/"},
    };
    // Set once before the loop: the address has to survive the Application::Reset that On makes
    // for each row.
    GameConfig::SetServerBaseUrl("http://127.0.0.1:8642");
    for (const auto& c : cases) {
        SCOPED_TRACE(engine::RuntimePlatformName(c.platform));
        On(c.platform);
        EXPECT_EQ(GameConfig::WebUrl(), c.url);
    }
}

TEST_F(GameConfigTest, DataPathPerPlatform) {
    const std::string persistent = std::string(PERSISTENT) + "/mirto/";
    struct Case {
        RuntimePlatform platform;
        bool windows;
        std::string path;
    };
    // The platform is decided before the Windows choice: Android stays in its persistent folder
    // even with the flag on, and the flag matters only for Other. The editor row drops the last
    // part of the data path, so "/opt/game/app_Data" leads to "/opt/game/mirto/".
    const Case cases[] = {
        {RuntimePlatform::Android, false, persistent},
        {RuntimePlatform::IPhonePlayer, false, persistent},
        {RuntimePlatform::WebGLPlayer, false, persistent},
        {RuntimePlatform::Android, true, persistent},
        {RuntimePlatform::OSXEditor, false, "/opt/game/mirto/"}, // next to the application folder
        {RuntimePlatform::Other, true, "c:/mirto/"},
        {RuntimePlatform::Other, false, persistent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(engine::RuntimePlatformName(c.platform)) + (c.windows ? " windows" : " posix"));
        On(c.platform);
        // On leaves this choice alone, so each row sets it, including the rows that need it off.
        GameConfig::UseWindowsPaths(c.windows);
        EXPECT_EQ(GameConfig::DataPath(), c.path);
    }
}

TEST_F(GameConfigTest, WindowsPathsDefaultToTheCompiledPlatform) {
#ifdef _WIN32
    EXPECT_TRUE(GameConfig::UsesWindowsPaths());
#else
    EXPECT_FALSE(GameConfig::UsesWindowsPaths());
#endif
    // Flips the choice first, so that the reset has something to undo and the check below cannot
    // pass by default.
    GameConfig::UseWindowsPaths(!GameConfig::UsesWindowsPaths());
    engine::ProcessState::Reset();
#ifdef _WIN32
    EXPECT_TRUE(GameConfig::UsesWindowsPaths());
#else
    EXPECT_FALSE(GameConfig::UsesWindowsPaths());
#endif
}

TEST_F(GameConfigTest, AppContentPathPerPlatform) {
    struct Case {
        RuntimePlatform platform;
        std::string path;
    };
    // iOS, Android and the remaining platforms build on the data path, each with its own ending;
    // WebGL takes the streaming address and adds the closing slash.
    const Case cases[] = {
        {RuntimePlatform::IPhonePlayer, "/opt/game/app_Data/Raw/"},
        {RuntimePlatform::Android, "jar:file:///opt/game/app_Data!/assets/"},
        {RuntimePlatform::WebGLPlayer, std::string(WEB_STREAMING) + "/"},
        {RuntimePlatform::OSXEditor, "/opt/game/app_Data/StreamingAssets/"},
        {RuntimePlatform::Other, "/opt/game/app_Data/StreamingAssets/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engine::RuntimePlatformName(c.platform));
        On(c.platform);
        EXPECT_EQ(GameConfig::AppContentPath(), c.path);
    }
}

TEST_F(GameConfigTest, GetRelativePathPerPlatform) {
    // The editor address follows the working directory of the test process, so it is computed here
    // rather than written out.
    const std::string editor =
        "file://" + std::filesystem::current_path().generic_string() + "/Assets/StreamingAssets/";
    const std::string mobile = "file:///" + std::string(PERSISTENT) + "/mirto/";
    struct Case {
        RuntimePlatform platform;
        bool editorFlag;
        std::string url;
    };
    // OSXEditor counts as an editor even with the flag off, and the flag turns any other platform
    // tried here into one.
    const Case cases[] = {
        {RuntimePlatform::Android, false, mobile},
        {RuntimePlatform::IPhonePlayer, false, mobile},
        {RuntimePlatform::WebGLPlayer, false, "file://" + std::string(WEB_STREAMING) + "/"},
        {RuntimePlatform::Other, false, "file:///opt/game/app_Data/StreamingAssets/"},
        {RuntimePlatform::OSXEditor, false, editor},
        {RuntimePlatform::Other, true, editor},
        {RuntimePlatform::Android, true, editor}, // the editor rule comes before the mobile one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(engine::RuntimePlatformName(c.platform)) + (c.editorFlag ? " in editor" : ""));
        On(c.platform);
        // Set for every row, so no row depends on the flag of the one before.
        Application::SetIsEditor(c.editorFlag);
        EXPECT_EQ(GameConfig::GetRelativePath(), c.url);
    }
    // Android joins "file:///" with the absolute data folder: four slashes after the colon.
    On(RuntimePlatform::Android);
    Application::SetIsEditor(false);
    EXPECT_EQ(GameConfig::GetRelativePath().rfind("file:////home/", 0), 0u);
}

TEST_F(GameConfigTest, ServerBaseUrlMovesWebUrlAndAnUntouchedDownloadActiveUrl) {
    GameConfig::SetServerBaseUrl("https://content.example.test:9000/");
    // The trailing slash is dropped, otherwise the joined addresses would contain
    // "9000//Download".
    EXPECT_EQ(GameConfig::ServerBaseUrl(), "https://content.example.test:9000");
    EXPECT_EQ(GameConfig::WebUrl(),
              "https://content.example.test:9000/Download/Phone/Android_NoAdjust/StreamingAssets/");
    EXPECT_EQ(GameConfig::DownloadActiveUrl, "https://content.example.test:9000/Download/Phone/Android/Texture/");

    // Once the download address has been changed by hand, a new server address no longer rewrites
    // it.
    GameConfig::DownloadActiveUrl = "https://images.example.test/cards/";
    GameConfig::SetServerBaseUrl("http://127.0.0.1:1");
    EXPECT_EQ(GameConfig::DownloadActiveUrl, "https://images.example.test/cards/");

    // The reset brings back both settings, including the one assigned directly.
    engine::ProcessState::Reset();
    EXPECT_EQ(GameConfig::ServerBaseUrl(), "");
    EXPECT_EQ(GameConfig::DownloadActiveUrl, "/Download/Phone/Android/Texture/");
}

// Builds a UTC time point from calendar parts; the zone offset is passed to the clock separately.
std::chrono::system_clock::time_point At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST_F(GameConfigTest, VersionStampPutsMinuteWhereTheMonthWouldBeAndUsesTheTwelveHourClock) {
    struct Case {
        std::chrono::system_clock::time_point utc;
        int offset;
        const char* stamp;
    };
    // The stamp is year, minute, day, twelve-hour hour, minute, second. 2025-11-30 21:07:45 gives
    // 2025 07 30 09 07 45, with the minute appearing twice and the month not at all. In the second
    // row 13:07:45 UTC plus 28800 seconds is 21:07:45 local time, hence the same stamp.
    const Case cases[] = {
        {At(2025, 11, 30, 21, 7, 45), 0, "20250730090745"},
        {At(2025, 11, 30, 13, 7, 45), 8 * 3600, "20250730090745"}, // local time, not UTC
        {At(2026, 1, 1, 0, 5, 0), 0, "20260501120500"},            // midnight is hour 12
        {At(2026, 1, 1, 12, 59, 59), 0, "20265901125959"},         // noon is hour 12 too
        {At(2026, 1, 1, 13, 0, 9), 0, "20260001010009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        engine::WallClock::SetFixed(c.utc, c.offset);
        std::string stamp = GameConfig::VersionStamp();
        EXPECT_EQ(stamp, c.stamp);
        // Four digits for the year and two for each of the other five parts, so single-digit
        // values must be padded with zeros.
        EXPECT_EQ(stamp.size(), 14u);
    }
}

} // namespace
