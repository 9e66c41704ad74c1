// The launcher's fixed settings and the rules that turn the running platform into the content
// base URL, the data folder, the packaged content folder and the request version stamp.
// Thread rule: main thread; the rules are recomputed from engine::Application on every call.
// Lifetime: static members only; the settings live in the class's slot of engine::ProcessState.
#pragma once

#include <string>

class GameConfig {
public:
    static int& version;
    static constexpr const char* ResourceDir = "GameRes/";
    static constexpr const char* ExtName = ".unity3d";
    static constexpr const char* AssetDir = "StreamingAssets";
    static bool& IsUpdate;
    static constexpr const char* AppName = "mirto";
    // Base URL of remote images. It follows the server base address until someone assigns it.
    static std::string& DownloadActiveUrl;

    // Content base URL: server base + "/Download/Phone" + platform folder + "StreamingAssets/".
    static std::string WebUrl();
    // Data folder, ending in "/".
    static std::string DataPath();
    // Packaged content folder, ending in "/".
    static std::string AppContentPath();
    // The content location as a file URL (offered to the game logic).
    static std::string GetRelativePath();
    // Stamp appended after "?v=": year, minute, day, 12-hour hour, minute, second (14 digits).
    // The month is deliberately absent: the server never reads the stamp, it only has to differ.
    static std::string VersionStamp();

    // The content server's scheme, host and port, without a trailing "/"; empty until set (there
    // is no built-in address).
    static std::string ServerBaseUrl();
    // Trailing "/" characters are dropped so that joined paths never hold "//".
    static void SetServerBaseUrl(std::string baseUrl);

    // On a platform that is neither mobile, browser nor the macOS editor, a Windows build keeps
    // its data under "c:/"; elsewhere the persistent data folder is used. Tests pick either.
    static void UseWindowsPaths(bool windows);
    static bool UsesWindowsPaths();
};
