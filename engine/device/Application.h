// Facts about the running application and device: platform, folders, identifiers, screen.
// Thread rule: set by the host program (or a test) before the first frame, read on the main thread.
// Lifetime: process-wide; Reset() restores the defaults of this Linux desktop build.
#pragma once

#include <string>

namespace engine {

enum class RuntimePlatform { Android, IPhonePlayer, WebGLPlayer, OSXEditor, Other };

const char* RuntimePlatformName(RuntimePlatform platform);

class Application {
public:
    static RuntimePlatform Platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool IsMobilePlatform();
    static bool IsConsolePlatform() { return false; }
    static bool IsEditor();
    static void SetIsEditor(bool editor);

    // Persistent data folder (no trailing "/"). Default: $XDG_DATA_HOME, else ~/.local/share.
    static std::string PersistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // Application folder (no trailing "/"). Default: the folder of the running executable.
    static std::string DataPath();
    static void SetDataPath(std::string path);
    // Packaged content location (no trailing "/"). Default derived from the platform and DataPath():
    // Android "jar:file://" + DataPath() + "!/assets", iOS DataPath() + "/Raw",
    // otherwise DataPath() + "/StreamingAssets". An explicit value overrides the rule.
    static std::string StreamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);

    // A stable identifier of this device for this app: on Linux derived from /etc/machine-id
    // with a one-way digest keyed by the package identifier, never the raw machine id.
    static std::string DeviceUniqueIdentifier();
    static void SetDeviceUniqueIdentifier(std::string id);
    static std::string Identifier();
    static void SetIdentifier(std::string id);
    static float ScreenDpi();
    static void SetScreenDpi(float dpi);

    static void Reset();
};

} // namespace engine
