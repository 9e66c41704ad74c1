#include "app/PreflightChecks.h"

#include "Core/config/GameConfig.h"
#include "Main/boot/CodeTrust.h"

#include "engine/assets/ZipEntryReader.h"
#include "engine/core/Log.h"
#include "engine/device/Application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// These are the spellings that --platform accepts, so the hint built from them can be typed back
// as it stands.
const char* PlatformName() {
    switch (engine::Application::Platform()) {
    case engine::RuntimePlatform::Android: return "android";
    case engine::RuntimePlatform::IPhonePlayer: return "ios";
    case engine::RuntimePlatform::WebGLPlayer: return "webgl";
    case engine::RuntimePlatform::OSXEditor: return "osx-editor";
    default: return "other";
    }
}

std::string Quoted(const std::string& path) { return "\"" + engine::Log::Quote(path) + "\""; }

// Why path cannot be read as a file, or nothing when it can.
std::optional<std::string> Unreadable(const std::string& path) {
    // Opening the file tests existence and permission in one step. It also succeeds on a
    // directory, so a caller that needs a regular file has to test for that separately.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    return std::nullopt;
}

} // namespace

std::optional<std::string> PreflightChecks::CheckServer() {
    const std::string server = GameConfig::ServerBaseUrl();
    const std::string hint =
        ": pass --server with the content server's base address (or set \"server\" in the settings file)";
    if (server.empty()) return "no content server address" + hint;
    if (server.rfind("http://", 0) != 0 && server.rfind("https://", 0) != 0)
        return "the content server address " + Quoted(server) + " does not start with http:// or https://" + hint;
    return std::nullopt;
}

std::optional<std::string> PreflightChecks::CheckCodeKey() {
    // With unsigned code allowed, the key is not looked at, so even an unusable one does not stop
    // the run.
    if (CodeTrust::AllowUnsignedCode) return std::nullopt;
    try {
        // Two failures are told apart: an exception means that a key exists but cannot be used,
        // while an empty key falls through to the message below.
        if (!CodeTrust::CodePublicKey().empty()) return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("the built-in code signing key is unusable (") + e.what() + "): pass --public-key";
    }
    return std::string("no code signing key: pass --public-key with the public key from mirto-pack keygen "
                       "(or, for development only, --allow-unsigned-code)");
}

std::optional<std::string> PreflightChecks::CheckPackagedContent() {
    const std::string platform = PlatformName();
    const std::string hint = std::string(": pass --app-dir with the ") +
                             (platform == "android" ? "archive" : "folder") +
                             " that mirto-pack content --packaged wrote for --platform " + platform;
    switch (engine::Application::Platform()) {
    case engine::RuntimePlatform::WebGLPlayer:
        // The packaged content sits behind a web address that only the flow's requests can check.
        return std::nullopt;
    case engine::RuntimePlatform::Android: {
        const std::string archive = engine::Application::DataPath();
        if (auto why = Unreadable(archive)) return "no app archive at " + Quoted(archive) + " (" + *why + ")" + hint;
        std::error_code ec;
        if (!fs::is_regular_file(archive, ec)) return "the app archive " + Quoted(archive) + " is not a file" + hint;
        try {
            if (!engine::ZipEntryReader::ReadEntry(archive, "assets/version.txt"))
                return "the app archive " + Quoted(archive) + " has no assets/version.txt" + hint;
        } catch (const std::exception& e) {
            return "the app archive " + Quoted(archive) + " is not a readable ZIP archive" + hint;
        }
        return std::nullopt;
    }
    default: {
        const std::string record = GameConfig::AppContentPath() + "version.txt";
        if (auto why = Unreadable(record)) return "no packaged content at " + Quoted(record) + " (" + *why + ")" + hint;
        return std::nullopt;
    }
    }
}

std::optional<std::string> PreflightChecks::CheckDataFolder() {
    const std::string folder = GameConfig::DataPath();
    const std::string hint = ": pass --data-root with a folder this user can write";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that already exists is no error; missing parent folders are created along with it.
    if (ec) return "the data folder " + Quoted(folder) + " cannot be created (" + ec.message() + ")" + hint;
    // Writing is what the flow does; asking for access rights would miss read-only mounts.
    const std::string probe = folder + ".write-check-" + std::to_string(::getpid());
    // The process id keeps launchers running side by side from sharing a probe: process 4242
    // creates ".write-check-4242". O_EXCL makes the open fail if that name exists, so the unlink
    // below removes only a file made here.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "the data folder " + Quoted(folder) + " cannot be written (" + std::strerror(errno) + ")" + hint;
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

std::vector<std::string> PreflightChecks::Run() {
    std::vector<std::string> problems;
    for (auto check : {CheckServer, CheckCodeKey, CheckPackagedContent, CheckDataFolder})
        if (auto problem = check()) problems.push_back(*problem);
    return problems;
}
