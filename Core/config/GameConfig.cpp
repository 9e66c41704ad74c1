#include "Core/config/GameConfig.h"

#include "engine/core/ProcessState.h"
#include "engine/core/WallClock.h"
#include "engine/device/Application.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

using engine::Application;
using engine::RuntimePlatform;

namespace {

constexpr const char* DOWNLOAD_ACTIVE_SUFFIX = "/Download/Phone/Android/Texture/";

#ifdef _WIN32
constexpr bool COMPILED_FOR_WINDOWS = true;
#else
constexpr bool COMPILED_FOR_WINDOWS = false;
#endif

// Turns "abc//" into "abc"; a string of slashes alone ends up empty, and the empty() test keeps
// back() off an empty string.
std::string StripTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The settings with their start values, held by the process-state owner.
struct GameConfigState {
    int version = 0;
    bool IsUpdate = true;
    // No built-in address: a launcher that was not told its server must say so, not ask another.
    std::string serverBaseUrl;
    std::string DownloadActiveUrl = serverBaseUrl + DOWNLOAD_ACTIVE_SUFFIX;
    bool windowsPaths = COMPILED_FOR_WINDOWS;
};

GameConfigState& State() { return engine::ProcessState::Slot<GameConfigState>(); }

std::string LowerAppName() {
    std::string name = GameConfig::AppName;
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

} // namespace

int& GameConfig::version = State().version;
bool& GameConfig::IsUpdate = State().IsUpdate;
std::string& GameConfig::DownloadActiveUrl = State().DownloadActiveUrl;

std::string GameConfig::WebUrl() {
    const char* folder = "/Android_NoAdjust/";
    switch (Application::Platform()) {
    case RuntimePlatform::IPhonePlayer: folder = "/IOS/"; break;
    case RuntimePlatform::WebGLPlayer: folder = "/WebGL_H5/"; break;
    default: break;
    }
    return State().serverBaseUrl + "/Download/Phone" + folder + AssetDir + "/";
}

std::string GameConfig::DataPath() {
    const std::string name = LowerAppName() + "/";
    const RuntimePlatform platform = Application::Platform();
    if (Application::IsMobilePlatform() || platform == RuntimePlatform::WebGLPlayer)
        return Application::PersistentDataPath() + "/" + name;
    if (platform == RuntimePlatform::OSXEditor) {
        // The folder sits next to the application folder.
        std::string app = Application::DataPath();
        auto slash = app.rfind('/');
        return (slash == std::string::npos ? std::string() : app.substr(0, slash + 1)) + name;
    }
    if (State().windowsPaths) return "c:/" + name;
    return Application::PersistentDataPath() + "/" + name;
}

std::string GameConfig::AppContentPath() {
    const std::string app = Application::DataPath();
    switch (Application::Platform()) {
    case RuntimePlatform::IPhonePlayer: return app + "/Raw/";
    case RuntimePlatform::Android: return "jar:file://" + app + "!/assets/";
    case RuntimePlatform::WebGLPlayer: return Application::StreamingAssetsPath() + "/";
    default: return app + "/" + AssetDir + "/";
    }
}

std::string GameConfig::GetRelativePath() {
    if (Application::IsEditor()) {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        std::replace(cwd.begin(), cwd.end(), '\\', '/');
        return "file://" + cwd + "/Assets/" + AssetDir + "/";
    }
    if (Application::IsMobilePlatform() || Application::IsConsolePlatform()) return "file:///" + DataPath();
    return "file://" + Application::StreamingAssetsPath() + "/";
}

std::string GameConfig::VersionStamp() {
    const std::tm t = engine::WallClock::LocalNow();
    // Hours 0 and 12 both become 12, and 13 becomes 1.
    int hour12 = t.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_min, t.tm_mday, hour12, t.tm_min,
                  t.tm_sec);
    return buf;
}

std::string GameConfig::ServerBaseUrl() { return State().serverBaseUrl; }

void GameConfig::SetServerBaseUrl(std::string baseUrl) {
    std::string& serverBaseUrl = State().serverBaseUrl;
    const std::string followed = serverBaseUrl + DOWNLOAD_ACTIVE_SUFFIX;
    serverBaseUrl = StripTrailingSlashes(std::move(baseUrl));
    // A value that someone assigned on purpose is theirs to keep.
    if (DownloadActiveUrl == followed) DownloadActiveUrl = serverBaseUrl + DOWNLOAD_ACTIVE_SUFFIX;
}

void GameConfig::UseWindowsPaths(bool windows) { State().windowsPaths = windows; }
bool GameConfig::UsesWindowsPaths() { return State().windowsPaths; }
