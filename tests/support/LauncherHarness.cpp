/*
 * Drives real launcher processes against content that the pack tool builds from in-memory sources,
 * then compares what they downloaded with the lists on the server. A harness keeps its keys,
 * generated sources, releases and run logs under one scratch folder. Its constructor makes the key
 * pair first: packing signs with the secret half, and players get the public half on their command
 * line. Two counters, one for packing steps and one for player runs, keep folder and log names
 * apart. A failed pack tool raises an exception carrying its log. A small separate class runs the
 * content server as a child process and learns its address from its output.
 */
#include "LauncherHarness.h"

#include "engine/core/Md5.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {

// A file that cannot be opened reads as an empty string, so callers can poll for output that is
// not there yet or put a log into an error message without checking first.
std::string LauncherHarness::ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates missing parent folders, so sources may use nested paths, and replaces an existing file
// completely.
void LauncherHarness::WriteFile(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// The folders and keys must exist before anything is packed or started, so a failed keygen throws
// here instead of leaving a half-usable harness.
LauncherHarness::LauncherHarness(LauncherTools tools) : m_Tools(std::move(tools)) {
    fs::create_directories(ServerRoot());
    fs::create_directories(DataRoot());
    fs::create_directories(m_Root / "keys");
    auto status = ChildProcess::Run({m_Tools.pack, "keygen", "--secret", (m_Root / "keys/secret").string(), "--public",
                                     (m_Root / "keys/public").string()},
                                    30, (m_Root / "pack.log").string());
    if (!status || *status != 0) throw std::runtime_error("mirto-pack keygen failed: " + ReadFile(m_Root / "pack.log"));
    // The key is passed as a command-line argument, so the line end that belongs to the key file
    // is cut off.
    m_PublicKey = ReadFile(m_Root / "keys/public");
    while (!m_PublicKey.empty() && (m_PublicKey.back() == '\n' || m_PublicKey.back() == '\r')) m_PublicKey.pop_back();
}

// The scratch folder goes with the harness (MIRTO_KEEP_SCRATCH=1 keeps it).
LauncherHarness::~LauncherHarness() = default;

// With server false the content goes to a folder of its own and ContentDir() stays as it was;
// combined with packaged, this changes only what ships inside the app.
void LauncherHarness::Publish(const ContentSource& source, int large, int zip, int small, bool server, bool packaged,
                              const std::string& packagedPlatform, const std::vector<std::string>& packArgs) {
    // Pack raises m_Sources itself, hence the + 1: with m_Sources at 2, the output is unused-out3
    // and its source folder src3.
    const fs::path out = server ? ContentDir() : m_Root / ("unused-out" + std::to_string(m_Sources + 1));
    Pack(source, out, large, zip, small, packaged, packagedPlatform, packArgs);
}

// Builds a release beside the live content without touching it; the returned folder is what
// PublishLive takes. The platform "other" is a filler, since Pack ignores it when packaged is
// false.
fs::path LauncherHarness::PackRelease(const ContentSource& source, int large, int zip, int small,
                                      const std::vector<std::string>& packArgs) {
    const fs::path out = m_Root / ("release" + std::to_string(m_Sources + 1));
    Pack(source, out, large, zip, small, false, "other", packArgs);
    return out;
}

void LauncherHarness::PublishLive(const fs::path& release, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{m_Tools.pack,     "publish", "--release",
                                  release.string(), "--live",  ContentDir().string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto status = ChildProcess::Run(args, 120, (m_Root / "publish.log").string());
    if (!status || *status != 0)
        throw std::runtime_error("mirto-pack publish failed: " + ReadFile(m_Root / "publish.log"));
}

void LauncherHarness::Pack(const ContentSource& source, const fs::path& out, int large, int zip, int small,
                           bool packaged, const std::string& packagedPlatform,
                           const std::vector<std::string>& packArgs) {
    // A fresh number per call keeps files of an earlier source from leaking into this one.
    fs::path src = m_Root / ("src" + std::to_string(++m_Sources));
    for (auto& [path, data] : source.main) WriteFile(src / "main" / path, data);
    for (auto& [module, files] : source.modules)
        for (auto& [path, data] : files) WriteFile(src / "modules" / module / path, data);
    // The real module replaces a HotFix.dll.bytes the source may have brought. The copy does not
    // create folders, so source.main needs at least one file for src/main to exist.
    fs::copy_file(m_Tools.module, src / "main/HotFix.dll.bytes", fs::copy_options::overwrite_existing);
    std::vector<std::string> args{m_Tools.pack, "content",
                                  "--src",      src.string(),
                                  "--out",      out.string(),
                                  "--large",    std::to_string(large),
                                  "--zip",      std::to_string(zip),
                                  "--small",    std::to_string(small),
                                  "--secret",   (m_Root / "keys/secret").string(),
                                  "--clean"};
    args.insert(args.end(), packArgs.begin(), packArgs.end());
    if (packaged) {
        args.push_back("--packaged");
        args.push_back(AppDir().string());
        args.push_back("--platform");
        args.push_back(packagedPlatform);
    }
    auto status = ChildProcess::Run(args, 120, (m_Root / "pack.log").string());
    if (!status || *status != 0)
        throw std::runtime_error("mirto-pack content failed: " + ReadFile(m_Root / "pack.log"));
}

// Call this before packing the source: the built bundles are only added to source.main, where they
// replace entries of the same path.
void LauncherHarness::AddBundles(ContentSource& source, const fs::path& bundleSource) {
    // Shares the counter with Pack, so source numbers may skip: bundles4 can be followed by src5.
    const fs::path out = m_Root / ("bundles" + std::to_string(++m_Sources));
    auto status = ChildProcess::Run({m_Tools.pack, "bundles", "--src", bundleSource.string(), "--out", out.string()},
                                    120, (m_Root / "pack.log").string());
    if (!status || *status != 0)
        throw std::runtime_error("mirto-pack bundles failed: " + ReadFile(m_Root / "pack.log"));
    // Keys are relative to the output folder with forward slashes, the form Pack joins under main.
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file())
            source.main[fs::relative(entry.path(), out).generic_string()] = ReadFile(entry.path());
}

std::unique_ptr<ChildProcess> LauncherHarness::StartLauncher(const std::string& serverUrl, double exitAfterSeconds,
                                                             const std::vector<std::string>& extraArgs) {
    return StartPlayer(serverUrl, DataRoot(), exitAfterSeconds, extraArgs);
}

std::unique_ptr<ChildProcess> LauncherHarness::StartPlayer(const std::string& serverUrl, const fs::path& dataRoot,
                                                           double exitAfterSeconds,
                                                           const std::vector<std::string>& extraArgs) {
    // The number is taken before the start, so it names both files of this run: the launcher's own
    // log and its captured output, which Output(run) reads back.
    ++m_Runs;
    fs::create_directories(dataRoot);
    const std::string run = "run" + std::to_string(m_Runs);
    return std::make_unique<ChildProcess>(
        PlayerArgs(serverUrl, dataRoot, m_Root / (run + ".log"), exitAfterSeconds, extraArgs),
        (m_Root / (run + ".out")).string());
}

std::vector<std::string> LauncherHarness::PlayerArgs(const std::string& serverUrl, const fs::path& dataRoot,
                                                     const fs::path& logFile, double exitAfterSeconds,
                                                     const std::vector<std::string>& extraArgs) const {
    std::vector<std::string> args{m_Tools.launcher,  "--server",   serverUrl,         "--data-root",
                                  dataRoot.string(), "--app-dir",  AppDir().string(), "--public-key",
                                  m_PublicKey,       "--log-file", logFile.string()};
    // Zero or a negative value leaves the option out, so the launcher gets no exit time from the
    // harness.
    if (exitAfterSeconds > 0) args.insert(args.end(), {"--exit-after-start", std::to_string(exitAfterSeconds)});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // Goes in last and at the front, so the wrapper becomes the program and the launcher its
    // argument: wrapper {w, x} gives "w x launcher --server ...". An empty wrapper changes
    // nothing.
    args.insert(args.begin(), m_Wrapper.begin(), m_Wrapper.end());
    return args;
}

// Works on content already published, in the app and on the server. The signature's line leaves
// files.txt along with the file, otherwise the list would still announce a file that is gone.
void LauncherHarness::ShipModuleUnsigned() {
    for (const fs::path& folder : {AppDir() / "StreamingAssets", ContentDir()}) {
        fs::remove(folder / "HotFix.dll.bytes.sig");
        const fs::path list = folder / "files.txt";
        if (!fs::exists(list)) continue;
        std::string kept, line;
        std::istringstream lines(ReadFile(list));
        // The trailing bar in the prefix limits the match to exactly that file name. Kept lines
        // stay in order.
        while (std::getline(lines, line))
            if (line.rfind("HotFix.dll.bytes.sig|", 0) != 0) kept += line + "\n";
        WriteFile(list, kept);
    }
}

// The launcher is told to exit after timeoutSeconds and gets 30 seconds of grace: with 20, it is
// killed after about 50.
std::optional<int> LauncherHarness::RunLauncher(const std::string& serverUrl, double timeoutSeconds,
                                                const std::vector<std::string>& extraArgs) {
    auto p = StartLauncher(serverUrl, timeoutSeconds, extraArgs);
    auto status = p->Wait(timeoutSeconds + 30);
    if (!status) {
        p->Signal(SIGKILL);
        p->Wait(10);
    }
    // Still empty after a kill, because the second Wait only collects the process; callers can
    // thus tell a hang from an exit.
    return status;
}

std::string LauncherHarness::Log(int run) const { return ReadFile(LogFile(run)); }

std::string LauncherHarness::Output(int run) const { return ReadFile(m_Root / ("run" + std::to_string(run) + ".out")); }

std::vector<std::string> LauncherHarness::Mismatches(const std::string& listName) const {
    return PlayerMismatches(DataRoot(), listName);
}

// Walks the server's list, so extra local files are not reported. A missing or empty list yields
// no entries, just like a complete match.
std::vector<std::string> LauncherHarness::PlayerMismatches(const fs::path& dataRoot,
                                                           const std::string& listName) const {
    std::vector<std::string> out;
    std::istringstream list(ReadFile(ContentDir() / listName));
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        auto bar = line.find('|');
        std::string path = line.substr(0, bar);
        // For "ui/a.bytes|abcd|12" the bars are at 10 and 15, so this takes 15 - 10 - 1 = 4
        // characters from 11: "abcd". Without a second bar the rest of the line is taken.
        std::string md5 = line.substr(bar + 1, line.find('|', bar + 1) - bar - 1);
        fs::path local = dataRoot / "mirto" / path;
        if (!fs::exists(local))
            out.push_back(path + " (missing)");
        else if (engine::Md5File(local.string()) != md5)
            out.push_back(path + " (differs)");
    }
    return out;
}

DevServer::DevServer(const std::string& serveTool, const fs::path& root, const std::vector<std::string>& extraArgs) {
    // Kept beside the served root, not inside it, so the log is not part of the content.
    m_Output = root.parent_path() / "serve.out";
    std::vector<std::string> args{serveTool, "--root", root.string(), "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_Process = std::make_unique<ChildProcess>(args, m_Output.string());
    // Port 0 leaves the choice of port to the system, so the address is known only once the server
    // prints it. Up to 2000 looks with 5 ms pauses allow roughly ten seconds.
    for (int i = 0; i < 2000 && m_BaseUrl.empty(); ++i) {
        std::istringstream in(LauncherHarness::ReadFile(m_Output));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("http://127.0.0.1:", 0) == 0) m_BaseUrl = line;
        if (m_BaseUrl.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_BaseUrl.empty()) throw std::runtime_error("mirto-serve did not report its address");
}

// The last colon is the one before the port; the first belongs to "http:".
int DevServer::Port() const { return std::stoi(m_BaseUrl.substr(m_BaseUrl.rfind(':') + 1)); }

// A server still running here is the normal case and stays silent. One that ended early would show
// up in a test only as failed requests, so its status and output are printed.
DevServer::~DevServer() {
    if (!m_Process || m_Process->Running()) return;
    std::string output = LauncherHarness::ReadFile(m_Output);
    constexpr size_t TAIL = 8192;
    // Keeps the end, where the reason for an exit usually stands: of 10000 bytes the first 1808
    // are dropped.
    if (output.size() > TAIL) output = "…" + output.substr(output.size() - TAIL);
    std::fprintf(stderr, "mirto-serve ended before the test was done (status %d); its output:\n%s\n",
                 m_Process->Wait(0).value_or(-1), output.c_str());
}

} // namespace testsupport
