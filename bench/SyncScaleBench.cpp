// The whole launcher syncing many small files, against curl, as a player waits for it: every side is
// a whole process (start included) timed from fork to exit, its peak resident memory its own
// VmHWM read as it exits and its CPU time (user + system) from wait4 (testsupport::RunTraced).
// Content: N files of 4 KiB (N = 1,000, 10,000 and 100,000) besides the sample game logic, served by
// nginx on 127.0.0.1; the launcher runs headless at its default 60 frames per second, from an
// empty data folder (the packaged content extracted, the version check, the sync, the module
// check, the game logic's start). Each round runs every side once, in turn; figures are medians
// of the rounds (3 by default):
//   fetch     the launcher, one file at a time, against one curl making HEAD + GET per file over one
//             connection (its config file, testsupport::WriteCurlSyncConfig): goal <= 1.2 x curl
//             at 1,000 and 100,000 files; and peak memory at 100,000 files <= 96 MiB;
//   at once   --parallel-downloads 8, against curl --parallel --parallel-max 8 making HEAD + GET per
//             file (measured first in each round): goal <= 1.5 x curl;
//   phases    a start with nothing to do (start), one whose list changed with every file current
//             (start + list + comparison) and the fetch: each phase's cost per file, which must not
//             grow with N;
//   latency   10,000 files with 8 at once through the tests' fault proxy holding each request
//             20 ms: goal <= 1.1 x the round-trip bound (2 round trips per file / 8), curl
//             --parallel-max 8 beside it.
// The bulk files and their list lines are written here, not by mirto-pack: its package archive
// holds at most 65,535 entries. The load average is printed with each table (the machine may be
// shared).
// Run: build/bench/SyncScaleBench [--prefix=DIR] [--counts=1000,10000,100000] [--runs=3]
//      [--cases=fetch,parallel,phases,latency] [--latency-files=10000]
// (about 15 minutes with the defaults; 100,000 files need about 2 GiB free under TMPDIR).
#include "support/CurlSyncConfig.h"
#include "support/FaultProxy.h"
#include "support/LauncherHarness.h"
#include "support/NginxServer.h"
#include "support/TestFiles.h"
#include "support/TracedRun.h"

#include "engine/core/Md5.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ContentSource;
using testsupport::LauncherHarness;
using testsupport::TracedResult;

namespace {

constexpr size_t FILE_BYTES = 4096;
constexpr int PARALLEL = 8;
constexpr double LATENCY_SECONDS = 0.020;
constexpr double RUN_TIMEOUT_SECONDS = 900;
constexpr double MIB = 1024.0;
constexpr const char* CONTENT = "/Download/Phone/Android_NoAdjust/StreamingAssets/";

struct Options {
    std::string launcher = MIRTO_LAUNCHER_PATH, pack = MIRTO_PACK_PATH, serve = MIRTO_SERVE_PATH;
    std::vector<int> counts = {1000, 10000, 100000};
    int runs = 3;
    std::set<std::string> cases = {"fetch", "parallel", "phases", "latency"};
    int latencyFiles = 10000;
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string BulkName(int i) {
    char name[48];
    std::snprintf(name, sizeof name, "bulk/d%03d/f%06d.bin", i / 1000, i);
    return name;
}

// The server's release: the sample's small content, and count files of 4 KiB added to its list.
void AddBulk(LauncherHarness& h, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        const std::string data = testsupport::NoiseBytes(FILE_BYTES, static_cast<unsigned>(i + 1));
        const fs::path path = h.ContentDir() / BulkName(i);
        if (i % 1000 == 0) fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << data;
        lines += BulkName(i) + "|" + engine::Md5Hex(data.data(), data.size()) + "|" + std::to_string(FILE_BYTES) + "\n";
    }
    std::ofstream(h.ContentDir() / "files.txt", std::ios::app) << lines;
}

// Reads every bulk file once, so each side meets a warm page cache on the server's side.
void WarmUp(LauncherHarness& h, int count) {
    std::vector<char> buffer(FILE_BYTES);
    for (int i = 0; i < count; ++i)
        std::ifstream(h.ContentDir() / BulkName(i), std::ios::binary).read(buffer.data(), FILE_BYTES);
}

struct Side {
    std::vector<TracedResult> runs;
    void Add(const TracedResult& r) { runs.push_back(r); }
    template <typename F>
    double Median(F f) const {
        std::vector<double> v;
        for (const TracedResult& r : runs) v.push_back(f(r));
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double Seconds() const {
        return Median([](const TracedResult& r) { return r.seconds; });
    }
    double Cpu() const {
        return Median([](const TracedResult& r) { return r.cpuSeconds; });
    }
    double PeakMiB() const {
        return Median([](const TracedResult& r) { return static_cast<double>(r.peakKiB) / MIB; });
    }
};

class Scale {
public:
    Scale(const Options& o, int count)
        : m_Count(count), m_Harness({o.launcher, o.pack, o.serve, MIRTO_SAMPLE_MODULE_PATH}) {
        ContentSource small;
        small.main["config/game.json"] = R"({"tables":4})";
        m_Harness.Publish(small, 1, -1, 1, false, true);
        m_Harness.Publish(small, 1, -1, 2, true, false);
        AddBulk(m_Harness, count);
        WarmUp(m_Harness, count);
        m_Nginx = std::make_unique<testsupport::NginxServer>(m_Harness.ServerRoot(), std::string(), false);
    }

    LauncherHarness& Harness() { return m_Harness; }
    std::string ServerUrl() const { return m_Nginx->BaseUrl(); }

    // A launcher run against serverUrl; fresh: from an empty data folder. Throws when it fails.
    TracedResult Launcher(const std::string& name, const std::string& serverUrl, bool fresh,
                          const std::vector<std::string>& extra = {}) {
        if (fresh) fs::remove_all(m_Harness.DataRoot());
        fs::create_directories(m_Harness.DataRoot());
        const fs::path log = m_Harness.Root() / (name + ".log");
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> command =
            m_Harness.PlayerArgs(serverUrl, m_Harness.DataRoot(), log, RUN_TIMEOUT_SECONDS - 60, args);
        ::sync();
        const TracedResult r =
            testsupport::RunTraced(command, (m_Harness.Root() / (name + ".out")).string(), RUN_TIMEOUT_SECONDS);
        const std::string text = LauncherHarness::ReadFile(log);
        if (!r.Exited(0) || text.find("game logic started (content version 2)") == std::string::npos)
            throw std::runtime_error(name + ": the start failed (status " + std::to_string(r.status) +
                                     "); its log ends:\n" + text.substr(text.size() > 2000 ? text.size() - 2000 : 0));
        // Once per kind of run, every file is compared with the server's list.
        if (fresh && m_Checked.insert(name.substr(0, name.find('#'))).second &&
            !m_Harness.Mismatches("files.txt").empty())
            throw std::runtime_error(name + ": the data folder differs from the server's list");
        return r;
    }

    // curl fetching every bulk file (HEAD, then GET as a range) into a fresh folder.
    TracedResult Curl(const std::string& name, const std::string& serverUrl, int parallel) {
        const fs::path out = m_Harness.Root() / "curl-out";
        fs::remove_all(out);
        std::vector<std::pair<std::string, fs::path>> fetches;
        for (int i = 0; i < m_Count; ++i) fetches.emplace_back(serverUrl + CONTENT + BulkName(i), out / BulkName(i));
        const fs::path config = m_Harness.Root() / "curl.cfg";
        testsupport::WriteCurlSyncConfig(config, fetches);
        std::vector<std::string> command = {"curl", "-s", "-f"};
        if (parallel > 1) command.insert(command.end(), {"--parallel", "--parallel-max", std::to_string(parallel)});
        command.insert(command.end(), {"-K", config.string()});
        ::sync();
        const TracedResult r =
            testsupport::RunTraced(command, (m_Harness.Root() / (name + ".out")).string(), RUN_TIMEOUT_SECONDS);
        if (!r.Exited(0)) throw std::runtime_error(name + ": curl failed (status " + std::to_string(r.status) + ")");
        if (m_Checked.insert(name.substr(0, name.find('#'))).second) {
            for (int i = 0; i < m_Count; ++i)
                if (fs::file_size(out / BulkName(i)) != FILE_BYTES)
                    throw std::runtime_error(name + ": curl did not bring " + BulkName(i));
        }
        return r;
    }

    // The data folder's record set back to the packaged one: the next start syncs the list again
    // and finds every file current.
    void ForgetVersion() {
        fs::copy_file(m_Harness.AppDir() / "StreamingAssets" / "version.txt", m_Harness.DataFolder() / "version.txt",
                      fs::copy_options::overwrite_existing);
    }

private:
    int m_Count;
    LauncherHarness m_Harness;
    std::unique_ptr<testsupport::NginxServer> m_Nginx;
    std::set<std::string> m_Checked;
};

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PrintSide(int count, const char* what, const Side& s, const Side* peer, const char* goal, double limit) {
    std::printf("%7d  %-44s %8.3f %8.3f %8.1f %9.1f", count, what, s.Seconds(), s.Cpu(), s.PeakMiB(),
                s.Seconds() / count * 1e6);
    if (peer) {
        const double ratio = s.Seconds() / peer->Seconds();
        std::printf("   %5.2f x", ratio);
        if (limit > 0) std::printf("   %s: %s", goal, Verdict(ratio <= limit));
    }
    std::printf("\n");
    std::fflush(stdout);
}

void PrintHeader(const char* title) {
    std::printf("\n%s (load average %s)\n%7s  %-44s %8s %8s %8s %9s   %s\n", title, LoadAverage().c_str(), "files",
                "side", "wall s", "cpu s", "peak MiB", "us/file", "ratio");
}

void RunCount(const Options& o, int count) {
    std::printf("\n== %d files of %zu bytes: setting up (load average %s)\n", count, FILE_BYTES, LoadAverage().c_str());
    std::fflush(stdout);
    Scale scale(o, count);
    const std::string url = scale.ServerUrl();
    const std::string parallel = std::to_string(PARALLEL);
    Side launcher, curl, launcherAtOnce, curlAtOnce, nothing, current;
    for (int run = 0; run < o.runs; ++run) {
        const std::string n = "#" + std::to_string(run);
        if (o.cases.count("parallel")) {
            curlAtOnce.Add(scale.Curl("curl8" + n, url, PARALLEL));
            launcherAtOnce.Add(scale.Launcher("fetch8" + n, url, true, {"--parallel-downloads", parallel}));
        }
        if (o.cases.count("fetch") || o.cases.count("phases")) {
            curl.Add(scale.Curl("curl1" + n, url, 1));
            launcher.Add(scale.Launcher("fetch1" + n, url, true));
        }
        if (o.cases.count("phases")) {
            nothing.Add(scale.Launcher("nothing" + n, url, false));
            scale.ForgetVersion();
            current.Add(scale.Launcher("current" + n, url, false));
        }
    }
    PrintHeader(("full fetch of " + std::to_string(count) + " files, median of " + std::to_string(o.runs)).c_str());
    if (!curl.runs.empty()) {
        PrintSide(count, "curl, one connection, HEAD + GET per file", curl, nullptr, "", 0);
        const bool judged = count == 1000 || count == 100000;
        PrintSide(count, "launcher, one file at a time", launcher, &curl, "goal <= 1.2 x curl", judged ? 1.2 : 0);
        if (count == 100000)
            std::printf("%7d  %-44s %8.1f MiB peak, goal <= 96 MiB: %s\n", count, "launcher, one file at a time",
                        launcher.PeakMiB(), Verdict(launcher.PeakMiB() <= 96));
    }
    if (!curlAtOnce.runs.empty()) {
        PrintSide(count, "curl --parallel --parallel-max 8, HEAD + GET", curlAtOnce, nullptr, "", 0);
        PrintSide(count, "launcher --parallel-downloads 8", launcherAtOnce, &curlAtOnce, "goal <= 1.5 x curl", 1.5);
    }
    if (!nothing.runs.empty()) {
        PrintHeader(
            ("phases of " + std::to_string(count) + " files, whole process, median of " + std::to_string(o.runs))
                .c_str());
        PrintSide(count, "start with nothing to do", nothing, nullptr, "", 0);
        PrintSide(count, "list changed, every file current", current, nullptr, "", 0);
        const double start = nothing.Seconds(), startCpu = nothing.Cpu();
        std::printf("%7d  per file: comparison %.1f us (cpu %.1f us), fetch %.1f us (cpu %.1f us), start %.3f s\n",
                    count, (current.Seconds() - start) / count * 1e6, (current.Cpu() - startCpu) / count * 1e6,
                    (launcher.Seconds() - start) / count * 1e6, (launcher.Cpu() - startCpu) / count * 1e6, start);
    }
    std::fflush(stdout);
}

void RunLatency(const Options& o) {
    const int count = o.latencyFiles;
    std::printf("\n== %d files through the fault proxy, %.0f ms per request: setting up (load average %s)\n", count,
                LATENCY_SECONDS * 1000, LoadAverage().c_str());
    std::fflush(stdout);
    Scale scale(o, count);
    testsupport::FaultProxy proxy(scale.ServerUrl());
    proxy.SetLatency(LATENCY_SECONDS);
    const std::string url = proxy.BaseUrl();
    Side launcher, curl;
    for (int run = 0; run < o.runs; ++run) {
        const std::string n = "#" + std::to_string(run);
        curl.Add(scale.Curl("proxy-curl8" + n, url, PARALLEL));
        launcher.Add(scale.Launcher("proxy-fetch8" + n, url, true, {"--parallel-downloads", std::to_string(PARALLEL)}));
    }
    const double bound = count * 2 * LATENCY_SECONDS / PARALLEL;
    PrintHeader(("through the 20 ms proxy, 8 at once, median of " + std::to_string(o.runs)).c_str());
    PrintSide(count, "curl --parallel --parallel-max 8, HEAD + GET", curl, nullptr, "", 0);
    PrintSide(count, "launcher --parallel-downloads 8", launcher, nullptr, "", 0);
    std::printf("%7d  round-trip bound (2 x 20 ms per file / 8) %.2f s: launcher %.2f x, curl %.2f x; goal <= 1.1 x: "
                "%s\n",
                count, bound, launcher.Seconds() / bound, curl.Seconds() / bound,
                Verdict(launcher.Seconds() / bound <= 1.1));
    std::fflush(stdout);
}

std::string Flag(int argc, char** argv, const std::string& name) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(name + "=", 0) == 0) return argv[i] + name.size() + 1;
    return {};
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (std::string prefix = Flag(argc, argv, "--prefix"); !prefix.empty()) {
        o.launcher = prefix + "/bin/mirto-launcher";
        o.pack = prefix + "/bin/mirto-pack";
        o.serve = prefix + "/bin/mirto-serve";
    }
    if (std::string counts = Flag(argc, argv, "--counts"); !counts.empty()) {
        o.counts.clear();
        for (const std::string& c : Split(counts)) o.counts.push_back(std::max(1, std::atoi(c.c_str())));
    }
    if (std::string runs = Flag(argc, argv, "--runs"); !runs.empty()) o.runs = std::max(1, std::atoi(runs.c_str()));
    if (std::string cases = Flag(argc, argv, "--cases"); !cases.empty()) {
        const std::vector<std::string> list = Split(cases);
        o.cases = std::set<std::string>(list.begin(), list.end());
    }
    if (std::string files = Flag(argc, argv, "--latency-files"); !files.empty())
        o.latencyFiles = std::max(1, std::atoi(files.c_str()));
    try {
        std::printf("launcher: %s\n", o.launcher.c_str());
        for (int count : o.counts)
            if (o.cases.count("fetch") || o.cases.count("parallel") || o.cases.count("phases")) RunCount(o, count);
        if (o.cases.count("latency")) RunLatency(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SyncScaleBench: %s\n", e.what());
        return 1;
    }
    return 0;
}
