/*
 * Keeps process-wide facts about the application and its device in one mutex-guarded struct.
 * Setters store overrides; getters return them, or derive paths and the device id from the
 * environment, the executable's location or the machine. A derived device id is cached, while
 * derived paths are worked out again on each call. The mutex is not recursive, so a method that
 * builds on other getters must release it first.
 */
#include "engine/device/Application.h"

#include "engine/core/ProcessState.h"

#include "engine/core/Md5.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace engine {
namespace {

// An empty optional means that nothing was set and the getter derives the value; an empty string
// that was set still counts as set.
struct AppState {
    RuntimePlatform platform = RuntimePlatform::Other;
    bool editor = false;
    std::optional<std::string> persistent;
    std::optional<std::string> dataPath;
    std::optional<std::string> streaming;
    std::optional<std::string> deviceId;
    std::string identifier = "com.mirto.launcher";
    float dpi = 96.0f;
};

std::mutex g_Mutex;

// The reference is used with g_Mutex held, and getters copy values out before releasing it.
AppState& State() { return ProcessState::Slot<AppState>(); }

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so the string below is built from the returned length. With
    // /opt/game/run as the executable, the result is /opt/game.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The application's own folder below the user's data home, named after the package identifier:
// the data home itself is shared with every other program.
std::string DefaultPersistent(const std::string& identifier) {
    std::string home;
    // A variable that is set but empty counts as unset. With only HOME=/home/user and the
    // identifier a.b, the path becomes /home/user/.local/share/a.b.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        home = xdg;
    else if (const char* h = std::getenv("HOME"); h && *h)
        home = std::string(h) + "/.local/share";
    else
        home = "/tmp";
    return home + "/" + identifier;
}

std::string DeriveDeviceId(const std::string& identifier) {
    std::string machine;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        // The first file with a non-empty first line wins; a missing file leaves machine empty and
        // the loop moves on.
        if (in && std::getline(in, machine) && !machine.empty()) break;
    }
    if (machine.empty()) machine = "unknown-machine";
    // Keyed by the app so two apps on one machine see different identifiers, and one-way so the
    // raw machine id never leaves the device.
    std::string input = "mirto-device-id:" + identifier + ":" + machine;
    // Half of the 64 hexadecimal digits are kept, which is 128 bits of the digest.
    return Sha256Hex(input.data(), input.size()).substr(0, 32);
}

} // namespace

const char* RuntimePlatformName(RuntimePlatform platform) {
    switch (platform) {
    case RuntimePlatform::Android: return "android";
    case RuntimePlatform::IPhonePlayer: return "ios";
    case RuntimePlatform::WebGLPlayer: return "webgl";
    case RuntimePlatform::OSXEditor: return "osx-editor";
    case RuntimePlatform::Other: return "other";
    }
    return "other";
}

RuntimePlatform Application::Platform() {
    std::lock_guard l(g_Mutex);
    return State().platform;
}
void Application::SetPlatform(RuntimePlatform platform) {
    std::lock_guard l(g_Mutex);
    State().platform = platform;
}
bool Application::IsMobilePlatform() {
    auto p = Platform();
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}
bool Application::IsEditor() {
    std::lock_guard l(g_Mutex);
    // The OSXEditor platform counts as the editor whatever the flag says, so SetIsEditor(false)
    // has no visible effect while that platform is set.
    return State().editor || State().platform == RuntimePlatform::OSXEditor;
}
void Application::SetIsEditor(bool editor) {
    std::lock_guard l(g_Mutex);
    State().editor = editor;
}
std::string Application::PersistentDataPath() {
    std::lock_guard l(g_Mutex);
    // Until a path is set, the default follows the identifier, so SetIdentifier also moves this
    // folder.
    return State().persistent ? *State().persistent : DefaultPersistent(State().identifier);
}
void Application::SetPersistentDataPath(std::string path) {
    std::lock_guard l(g_Mutex);
    State().persistent = std::move(path);
}
std::string Application::DataPath() {
    std::lock_guard l(g_Mutex);
    return State().dataPath ? *State().dataPath : ExecutableFolder();
}
void Application::SetDataPath(std::string path) {
    std::lock_guard l(g_Mutex);
    State().dataPath = std::move(path);
}
std::string Application::StreamingAssetsPath() {
    {
        // The inner scope ends the lock before DataPath() and Platform() take the same mutex;
        // holding it across them would deadlock.
        std::lock_guard l(g_Mutex);
        if (State().streaming) return *State().streaming;
    }
    std::string app = DataPath();
    switch (Platform()) {
    case RuntimePlatform::Android: return "jar:file://" + app + "!/assets";
    case RuntimePlatform::IPhonePlayer: return app + "/Raw";
    default: return app + "/StreamingAssets";
    }
}
void Application::SetStreamingAssetsPath(std::string path) {
    std::lock_guard l(g_Mutex);
    State().streaming = std::move(path);
}
std::string Application::DeviceUniqueIdentifier() {
    std::string identifier;
    {
        std::lock_guard l(g_Mutex);
        if (State().deviceId) return *State().deviceId;
        identifier = State().identifier;
    }
    // File reading and hashing happen outside the lock, so other getters do not wait. Two first
    // callers may both derive, but the same identifier and machine id give the same result.
    std::string id = DeriveDeviceId(identifier);
    std::lock_guard l(g_Mutex);
    // Once cached, the id no longer follows SetIdentifier until the state is reset.
    State().deviceId = id;
    return id;
}
void Application::SetDeviceUniqueIdentifier(std::string id) {
    std::lock_guard l(g_Mutex);
    State().deviceId = std::move(id);
}
std::string Application::Identifier() {
    std::lock_guard l(g_Mutex);
    return State().identifier;
}
void Application::SetIdentifier(std::string id) {
    std::lock_guard l(g_Mutex);
    State().identifier = std::move(id);
}
float Application::ScreenDpi() {
    std::lock_guard l(g_Mutex);
    return State().dpi;
}
void Application::SetScreenDpi(float dpi) {
    std::lock_guard l(g_Mutex);
    State().dpi = dpi;
}
void Application::Reset() {
    std::lock_guard l(g_Mutex);
    State() = AppState{};
}

} // namespace engine
