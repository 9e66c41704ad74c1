// Runs the real launcher the way a studio would: builds content folders with mirto-pack (signed
// with a key generated for the test), lays out the packaged app and a server root, starts the
// launcher with --exit-after-start and compares the data folder with the server's lists.
// Thread rule: one test thread. Lifetime: one temporary folder per harness, removed at the end.
#pragma once

#include "ChildProcess.h"
#include "ScratchDir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct LauncherTools {
    std::string launcher, pack, serve, module;
};

// Files of one content source: main content by path, and each module's files by path.
struct ContentSource {
    std::map<std::string, std::string> main;
    std::map<std::string, std::map<std::string, std::string>> modules;
};

class LauncherHarness {
public:
    explicit LauncherHarness(LauncherTools tools);
    ~LauncherHarness();
    LauncherHarness(const LauncherHarness&) = delete;
    LauncherHarness& operator=(const LauncherHarness&) = delete;

    const std::filesystem::path& Root() const { return m_Root; }
    std::filesystem::path ServerRoot() const { return m_Root / "www"; }
    std::filesystem::path ContentDir() const {
        return ServerRoot() / "Download/Phone/Android_NoAdjust/StreamingAssets";
    }
    std::filesystem::path AppDir() const { return m_Root / "app"; }
    std::filesystem::path DataRoot() const { return m_Root / "data"; }
    std::filesystem::path DataFolder() const { return DataRoot() / "mirto"; }
    std::string PublicKeyHex() const { return m_PublicKey; }
    const LauncherTools& Tools() const { return m_Tools; }
    // Later publishes ship this game-logic module instead (a native one, or a packed Lua one).
    void UseModule(std::string module) { m_Tools.module = std::move(module); }
    // The secret half of the key the harness signs with (a development key for mirto-serve --watch).
    std::filesystem::path SecretKeyFile() const { return m_Root / "keys/secret"; }

    // Writes the source (adding the signed sample module to its main content) and packs it.
    // server: the content server folder; packaged: also the app's packaged content, in the layout
    // of packagedPlatform (for "android" AppDir() is the app archive itself).
    // packArgs: more arguments for mirto-pack content (--previous DIR, --compress, ...).
    void Publish(const ContentSource& source, int large, int zip, int small, bool server, bool packaged,
                 const std::string& packagedPlatform = "other", const std::vector<std::string>& packArgs = {});
    // The asset bundles packed from a bundle source folder (mirto-pack bundles), added to the
    // source's main content as the registry finds them (gameres/..., the manifest bundle).
    void AddBundles(ContentSource& source, const std::filesystem::path& bundleSource);
    // Packs the source (as Publish does) into a release folder of its own and returns it.
    std::filesystem::path PackRelease(const ContentSource& source, int large, int zip, int small,
                                      const std::vector<std::string>& packArgs = {});
    // Puts a packed release into the server's content folder with mirto-pack publish.
    void PublishLive(const std::filesystem::path& release, const std::vector<std::string>& extraArgs = {});
    // The module as shipped and served without its signature: the signature goes from the
    // packaged content and the server's, and so does its line in both lists, so no repair can
    // fetch one.
    void ShipModuleUnsigned();

    // Runs the launcher against serverUrl; its log goes to run<N>.log. The exit status, or nullopt
    // when it did not end within the time limit (it is then killed).
    std::optional<int> RunLauncher(const std::string& serverUrl, double timeoutSeconds,
                                   const std::vector<std::string>& extraArgs = {});
    // Starts the launcher without waiting (for kill tests); its log goes to run<N>.log, its output
    // to run<N>.out. exitAfterSeconds 0 or less: no --exit-after-start, a run as someone watching
    // the screen makes it, which keeps going after the start until it is stopped.
    std::unique_ptr<ChildProcess> StartLauncher(const std::string& serverUrl, double exitAfterSeconds,
                                                const std::vector<std::string>& extraArgs = {});
    // The same, as one of many players: its own persistent data folder dataRoot.
    std::unique_ptr<ChildProcess> StartPlayer(const std::string& serverUrl, const std::filesystem::path& dataRoot,
                                              double exitAfterSeconds, const std::vector<std::string>& extraArgs = {});
    // The command line of such a start, logging to logFile (for runs measured by RunChild).
    std::vector<std::string> PlayerArgs(const std::string& serverUrl, const std::filesystem::path& dataRoot,
                                        const std::filesystem::path& logFile, double exitAfterSeconds,
                                        const std::vector<std::string>& extraArgs = {}) const;
    // The entries of the server's list that are missing or differ in a player's data folder.
    std::vector<std::string> PlayerMismatches(const std::filesystem::path& dataRoot, const std::string& listName) const;
    // Later runs start the launcher through this command (its arguments follow it), e.g. one
    // that mounts a small file system at the data root first; empty: the launcher itself.
    void RunLauncherThrough(std::vector<std::string> wrapper) { m_Wrapper = std::move(wrapper); }
    int Runs() const { return m_Runs; }
    std::string Log(int run) const;
    std::filesystem::path LogFile(int run) const { return m_Root / ("run" + std::to_string(run) + ".log"); }
    std::string LastLog() const { return Log(m_Runs); }
    // What a run printed on its standard output and error.
    std::string Output(int run) const;
    std::string LastOutput() const { return Output(m_Runs); }

    // The entries of the server's list that are missing or differ in the data folder.
    std::vector<std::string> Mismatches(const std::string& listName) const;
    static std::string ReadFile(const std::filesystem::path& path);
    static void WriteFile(const std::filesystem::path& path, const std::string& data);

private:
    void Pack(const ContentSource& source, const std::filesystem::path& out, int large, int zip, int small,
              bool packaged, const std::string& packagedPlatform, const std::vector<std::string>& packArgs = {});

    LauncherTools m_Tools;
    std::vector<std::string> m_Wrapper;
    testsupport::ScratchDir m_Scratch{"launchertest"};
    std::filesystem::path m_Root = m_Scratch.Path();
    std::string m_PublicKey;
    int m_Runs = 0;
    int m_Sources = 0;
};

// The development content server as a child process.
class DevServer {
public:
    // extraArgs go to mirto-serve after --root and --port.
    DevServer(const std::string& serveTool, const std::filesystem::path& root,
              const std::vector<std::string>& extraArgs = {});
    // A server that ended before the test let it go shows its status and output in the test's.
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;
    const std::string& BaseUrl() const { return m_BaseUrl; }
    int Port() const;

private:
    std::filesystem::path m_Output;
    std::unique_ptr<ChildProcess> m_Process;
    std::string m_BaseUrl;
};

} // namespace testsupport
