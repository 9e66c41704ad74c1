// The launcher's footprint against its budget, for this build's programs or, with --prefix=DIR,
// those installed (or unpacked from the packages) under DIR, the release build's say:
//   (a) `mirto-launcher --help`: wall time from fork to exit (median) <= 10 ms, peak resident
//       memory <= 8 MiB;
//   (b) a headless start with nothing to do (content current, --exit-after-start), with the sample
//       game logic native and interpreted: peak resident memory <= 24 MiB; and one left running for
//       2 s, its resident memory then;
//   (c) a headless start that syncs one changed file of 1 GiB from nginx on 127.0.0.1: peak
//       resident memory <= 40 MiB;
//   (d) sizes: the launcher as installed (stripped, <= 4,221,056 bytes) and, with --packages=DIR, the
//       packages in DIR.
// Peak resident memory is the process's own high-water mark (VmHWM of /proc/PID/status), read as it
// exits (testsupport::RunTraced): wait4's figure would count the pages of the forking parent that the
// child holds until its exec.
// Run: build/bench/LauncherFootprintBench [--prefix=DIR] [--packages=DIR] [--runs=N]   (about a
// minute; (c) packs and writes 1 GiB, so its folder needs 3 GiB free under TMPDIR).
#include "support/LauncherHarness.h"
#include "support/NginxServer.h"
#include "support/TestFiles.h"
#include "support/TracedRun.h"

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ContentSource;
using testsupport::LauncherHarness;

namespace {

constexpr double MIB = 1024.0;
constexpr double HELP_MS_GOAL = 10;
constexpr double HELP_MIB_GOAL = 8;
constexpr double IDLE_START_MIB_GOAL = 24;
constexpr double SYNC_MIB_GOAL = 40;
// The stripped launcher before the release build: no larger than that.
constexpr double LAUNCHER_MB_GOAL = 4.221056;
constexpr uint64_t BIG_BYTES = 1ull << 30;
constexpr double SETTLE_SECONDS = 2;
constexpr double RUN_TIMEOUT_SECONDS = 180;

struct Programs {
    std::string launcher, pack, serve;
};

using Footprint = testsupport::TracedResult;

// Runs args to its end with its output in outputFile, its peak read as it exits (see TracedRun.h).
// settleSeconds > 0: a run that keeps going is read after that long and asked to end with SIGTERM.
Footprint RunMeasured(const std::vector<std::string>& args, const std::string& outputFile, double settleSeconds = 0) {
    return testsupport::RunTraced(args, outputFile, RUN_TIMEOUT_SECONDS, settleSeconds);
}

// The untraced wall time of a run, from fork to exit.
double RunTimed(const std::vector<std::string>& args) {
    testsupport::ChildOptions options;
    options.stdoutPath = "/dev/null";
    const testsupport::ChildResult r = testsupport::RunChild(args, options);
    if (!r.Succeeded()) throw std::runtime_error(args[0] + " " + args[1] + " failed");
    return r.seconds;
}

template <typename T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

const char* Within(double value, double goal) { return value <= goal ? "within" : "OVER"; }

void PrintRow(const char* what, double value, const char* unit, double goal) {
    std::printf("%-52s %9.2f %-4s goal <= %5.2f %-4s %s\n", what, value, unit, goal, unit, Within(value, goal));
    std::fflush(stdout);
}

std::vector<std::string> StartArgs(const Programs& p, LauncherHarness& h, const std::string& server,
                                   const std::string& log) {
    return {p.launcher,  "--server",          server,         "--data-root",    h.DataRoot().string(),
            "--app-dir", h.AppDir().string(), "--public-key", h.PublicKeyHex(), "--log-file",
            log,         "--headless"};
}

// A start that must succeed: its footprint, or an error naming its log.
Footprint Start(const Programs& p, LauncherHarness& h, const std::string& server, const std::string& name,
                double exitAfterStart, double settleSeconds = 0) {
    const std::string log = (h.Root() / (name + ".log")).string();
    std::vector<std::string> args = StartArgs(p, h, server, log);
    if (exitAfterStart > 0) args.insert(args.end(), {"--exit-after-start", std::to_string(exitAfterStart)});
    const Footprint f = RunMeasured(args, (h.Root() / (name + ".out")).string(), settleSeconds);
    const bool ended = WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0;
    const bool stopped = settleSeconds > 0 && WIFEXITED(f.status) && WEXITSTATUS(f.status) == 128 + SIGTERM;
    const std::string text = LauncherHarness::ReadFile(log);
    if ((!ended && !stopped) || text.find("game logic started") == std::string::npos)
        throw std::runtime_error(name + ": the start failed (status " + std::to_string(f.status) +
                                 "); its log ends:\n" + text.substr(text.size() > 2000 ? text.size() - 2000 : 0));
    return f;
}

ContentSource Small() {
    ContentSource s;
    s.main["config/game.json"] = R"({"tables":4})";
    return s;
}

void MeasureHelp(const Programs& p, int runs) {
    std::vector<double> ms;
    std::vector<long> kib;
    RunTimed({p.launcher, "--help"}); // warm the page cache
    for (int i = 0; i < runs; ++i) {
        ms.push_back(RunTimed({p.launcher, "--help"}) * 1000);
        kib.push_back(RunMeasured({p.launcher, "--help"}, "/dev/null").peakKiB);
    }
    PrintRow("(a) --help, wall time (median)", Median(ms), "ms", HELP_MS_GOAL);
    PrintRow("(a) --help, peak resident memory (median)", static_cast<double>(Median(kib)) / MIB, "MiB", HELP_MIB_GOAL);
}

void MeasureIdleStart(const Programs& p, const std::string& module, const char* form, int runs) {
    LauncherHarness h({p.launcher, p.pack, p.serve, module});
    h.Publish(Small(), 1, -1, 1, true, true);
    testsupport::DevServer server(p.serve, h.ServerRoot());
    Start(p, h, server.BaseUrl(), "first", 60); // extracts the packaged content; later starts find it current
    std::vector<long> peaks;
    for (int i = 0; i < runs; ++i)
        peaks.push_back(Start(p, h, server.BaseUrl(), "idle" + std::to_string(i), 60).peakKiB);
    const Footprint kept = Start(p, h, server.BaseUrl(), "kept", 0, SETTLE_SECONDS);
    const std::string what = std::string("(b) start with nothing to do, ") + form + ", peak (median)";
    PrintRow(what.c_str(), static_cast<double>(Median(peaks)) / MIB, "MiB", IDLE_START_MIB_GOAL);
    std::printf("%-52s %9.2f MiB resident after %.0f s, peak %.2f MiB\n",
                (std::string("(b) left running, ") + form).c_str(), static_cast<double>(kept.residentKiB) / MIB,
                SETTLE_SECONDS, static_cast<double>(kept.peakKiB) / MIB);
    std::fflush(stdout);
}

void MeasureBigSync(const Programs& p, const std::string& module, int runs) {
    LauncherHarness h({p.launcher, p.pack, p.serve, module});
    h.Publish(Small(), 1, -1, 1, false, true);
    {
        ContentSource big = Small();
        big.main["GameRes/big.bin"] = testsupport::Pattern(BIG_BYTES, 29);
        h.Publish(big, 1, -1, 2, true, false);
    }
    testsupport::NginxServer nginx(h.ServerRoot(), std::string{}, false);
    std::vector<long> peaks;
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(h.DataRoot());
        const Footprint f = Start(p, h, nginx.BaseUrl(), "sync" + std::to_string(i), RUN_TIMEOUT_SECONDS);
        if (!h.Mismatches("files.txt").empty()) throw std::runtime_error("the 1 GiB sync left files that differ");
        peaks.push_back(f.peakKiB);
        seconds.push_back(f.seconds);
    }
    PrintRow("(c) start syncing 1 GiB, peak (median)", static_cast<double>(Median(peaks)) / MIB, "MiB", SYNC_MIB_GOAL);
    std::printf("%-52s %9.2f s\n", "(c) start syncing 1 GiB, wall time (median)", Median(seconds));
    std::fflush(stdout);
}

bool Stripped(const std::string& file) {
    std::ifstream elf(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(elf)), std::istreambuf_iterator<char>());
    return bytes.find(std::string(".symtab\0", 8)) == std::string::npos;
}

void PrintSizes(const Programs& p, const std::string& packages) {
    const double mb = static_cast<double>(fs::file_size(p.launcher)) / 1e6;
    const bool stripped = Stripped(p.launcher);
    std::printf("%-52s %9.2f MB   %s\n", "(d) mirto-launcher", mb, stripped ? "stripped" : "not stripped");
    if (stripped) PrintRow("(d) mirto-launcher, stripped", mb, "MB", LAUNCHER_MB_GOAL);
    if (packages.empty()) return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(packages))
        if (entry.path().extension() == ".deb" || entry.path().extension() == ".ddeb") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files)
        std::printf("%-52s %9.2f MB\n", ("(d) " + f.filename().string()).c_str(),
                    static_cast<double>(fs::file_size(f)) / 1e6);
}

std::string Flag(int argc, char** argv, const std::string& name) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(name + "=", 0) == 0) return argv[i] + name.size() + 1;
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const std::string prefix = Flag(argc, argv, "--prefix");
    const std::string packages = Flag(argc, argv, "--packages");
    const int runs =
        std::max(1, std::atoi(Flag(argc, argv, "--runs").empty() ? "9" : Flag(argc, argv, "--runs").c_str()));
    Programs p{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH};
    if (!prefix.empty()) p = {prefix + "/bin/mirto-launcher", prefix + "/bin/mirto-pack", prefix + "/bin/mirto-serve"};
    try {
        std::printf("launcher: %s\n", p.launcher.c_str());
        MeasureHelp(p, std::max(runs, 21));
        MeasureIdleStart(p, MIRTO_SAMPLE_MODULE_PATH, "native", runs);
        MeasureIdleStart(p, MIRTO_SAMPLE_LUA_MODULE_PATH, "interpreted", runs);
        MeasureBigSync(p, MIRTO_SAMPLE_MODULE_PATH, std::min(runs, 3));
        PrintSizes(p, packages);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "LauncherFootprintBench: %s\n", e.what());
        return 1;
    }
    return 0;
}
