// The launcher's transfer-heavy starts with its window shown and hidden, side by side in one run,
// against nginx on 127.0.0.1:
//   (0) a start with nothing to do (what starting and stopping cost on each side),
//   (a) the first-run extraction of 3,000 packaged files of 4 KiB,
//   (b) after a small extraction, a sync of 1,000 changed files of 4 KiB,
//   (c) after a small extraction, a package update: a 32 MiB archive downloaded and extracted.
// Hidden: --headless. Shown: --window 360x640 on a private Xvfb (the web view then opens the
// display too, as it does whenever one is present). Between them, the display without the window
// (SDL's dummy video driver makes none), which tells the window's share from the web view's.
// Every start runs into an empty data folder, the sides alternate, RUNS starts each; the launcher
// process is timed from fork to exit (wall and CPU time from wait4) and the median printed.
// Content is made and read once before timing.
// A second table shows the work of each start: its median less the same side's median for (0),
// so what starting the window and the web view costs once is left out, against a peer tool doing
// the same work in the same rounds: (a) cp -r of the packaged folder, (b) one curl for the 1,000
// files (a HEAD and a GET each, as the sync makes), (c) curl of the archive followed by unzip.
// Run: build/bench/LauncherWindowBench [RUNS]   (default 3)
#include "support/ChildProcess.h"
#include "support/CurlSyncConfig.h"
#include "support/LauncherHarness.h"
#include "support/NginxServer.h"
#include "support/ScopedEnv.h"
#include "support/TestFiles.h"
#include "support/XvfbDisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ContentSource;
using testsupport::LauncherHarness;

namespace {

struct Scenario {
    const char* name;
    std::unique_ptr<LauncherHarness> harness;
    std::unique_ptr<testsupport::NginxServer> nginx;
    const char* expect; // a log line every start of the scenario must have
    // The peer tool's command for the same work (run by sh in the scenario's folder); empty: none.
    std::function<std::string(const Scenario&)> peer;
    std::vector<double> peerSeconds;
};

constexpr const char* CONTENT_URL_PATH = "/Download/Phone/Android_NoAdjust/StreamingAssets/";

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string CopyPeer(const Scenario& s) {
    const fs::path out = s.harness->Root() / "peer-out";
    return "rm -rf " + Quoted(out) + " && cp -r " + Quoted(s.harness->AppDir() / "StreamingAssets") + " " + Quoted(out);
}

std::string CurlFilesPeer(const Scenario& s, int count) {
    const fs::path out = s.harness->Root() / "peer-out";
    const fs::path config = s.harness->Root() / "peer-curl.cfg";
    std::vector<std::pair<std::string, fs::path>> fetches;
    for (int i = 0; i < count; ++i) {
        const std::string name = "GameRes/f" + std::to_string(i / 100) + "/" + std::to_string(i) + ".bytes";
        fetches.emplace_back(s.nginx->BaseUrl() + CONTENT_URL_PATH + name, out / name);
    }
    testsupport::WriteCurlSyncConfig(config, fetches);
    return "rm -rf " + Quoted(out) + " && curl -s -f -K " + Quoted(config);
}

std::string ArchivePeer(const Scenario& s) {
    const fs::path out = s.harness->Root() / "peer-out";
    const fs::path zip = s.harness->Root() / "peer.zip";
    return "rm -rf " + Quoted(out) + " && curl -s -f -o " + Quoted(zip) + " '" + s.nginx->BaseUrl() + CONTENT_URL_PATH +
           "Hall.zip' && unzip -q -o " + Quoted(zip) + " -d " + Quoted(out);
}

ContentSource Files(int count, size_t size, int seed) {
    ContentSource s;
    for (int i = 0; i < count; ++i)
        s.main["GameRes/f" + std::to_string(i / 100) + "/" + std::to_string(i) + ".bytes"] =
            testsupport::Pattern(size, seed + i);
    return s;
}

ContentSource Small() {
    ContentSource s;
    s.main["config/game.json"] = R"({"tables":4})";
    return s;
}

Scenario Make(const char* name, const char* expect, const std::function<void(LauncherHarness&)>& publish) {
    Scenario s;
    s.name = name;
    s.expect = expect;
    s.harness = std::make_unique<LauncherHarness>(
        testsupport::LauncherTools{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_MODULE_PATH});
    publish(*s.harness);
    s.nginx = std::make_unique<testsupport::NginxServer>(s.harness->ServerRoot(), std::string{}, false);
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Side {
    const char* name;
    std::vector<std::string> args;
    const char* videoDriver; // SDL's, for the side's starts; null: the display's
    std::vector<double> seconds, cpu;
};

testsupport::ChildResult Start(Scenario& s, const Side& side, int run) {
    LauncherHarness& h = *s.harness;
    fs::remove_all(h.DataRoot());
    const fs::path log = h.Root() / (std::string(side.name) + std::to_string(run) + ".log");
    std::vector<std::string> args{MIRTO_LAUNCHER_PATH,
                                  "--server",
                                  s.nginx->BaseUrl(),
                                  "--data-root",
                                  h.DataRoot().string(),
                                  "--app-dir",
                                  h.AppDir().string(),
                                  "--public-key",
                                  h.PublicKeyHex(),
                                  "--log-file",
                                  log.string(),
                                  "--exit-after-start",
                                  "300"};
    args.insert(args.end(), side.args.begin(), side.args.end());
    testsupport::ChildOptions options;
    options.stdoutPath = (h.Root() / "launcher.out").string();
    options.stderrPath = options.stdoutPath;
    testsupport::ScopedEnv driver("SDL_VIDEODRIVER", side.videoDriver);
    testsupport::ChildResult r = testsupport::RunChild(args, options);
    const std::string text = LauncherHarness::ReadFile(log);
    if (!r.Succeeded() || text.find(s.expect) == std::string::npos)
        throw std::runtime_error(std::string(s.name) + ", " + side.name + ": the start failed or lacks \"" + s.expect +
                                 "\"; log " + log.string());
    const bool drawn = text.find(" frames drawn") != std::string::npos;
    if (side.args.front() == "--window" && drawn != (side.videoDriver == nullptr))
        throw std::runtime_error(std::string(s.name) + ", " + side.name + ": window drawn: " + (drawn ? "yes" : "no") +
                                 "; log " + log.string());
    return r;
}

testsupport::ChildResult RunPeer(const std::string& command) {
    testsupport::ChildResult r = testsupport::RunChild({"sh", "-c", command});
    if (!r.Succeeded()) throw std::runtime_error("the peer failed: " + command);
    return r;
}

// The work of each start (less the same side's start with nothing to do) and the peer's time.
void PrintWork(const std::vector<Scenario>& scenarios, const std::vector<std::vector<double>>& medians) {
    std::printf("\nwork of each start: its median less the same side's (0); seconds\n");
    std::printf("%-28s %10s %10s %10s %10s %12s\n", "start", "hidden", "no window", "shown", "peer", "shown/peer");
    for (size_t k = 1; k < scenarios.size(); ++k) {
        double work[3];
        for (int side = 0; side < 3; ++side) work[side] = std::max(0.0, medians[k][side] - medians[0][side]);
        const double peer = Median(scenarios[k].peerSeconds);
        std::printf("%-28s %10.3f %10.3f %10.3f %10.3f %12.2f\n", scenarios[k].name, work[0], work[1], work[2], peer,
                    peer > 0 ? work[2] / peer : 0);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    testsupport::XvfbDisplay display;
    if (!display.Running()) {
        std::fprintf(stderr, "LauncherWindowBench: needs Xvfb: %s\n", display.Error().c_str());
        return 1;
    }
    testsupport::ScopedEnv x("DISPLAY", display.Name().c_str());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    try {
        std::vector<Scenario> scenarios;
        scenarios.push_back(Make("(0) nothing to do", "game logic started",
                                 [](LauncherHarness& h) { h.Publish(Small(), 1, -1, 1, true, true); }));
        scenarios.push_back(Make("(a) extract 3,000 x 4 KiB", "开始解压资源文件",
                                 [](LauncherHarness& h) { h.Publish(Files(3000, 4096, 1), 1, -1, 1, true, true); }));
        scenarios.back().peer = CopyPeer;
        scenarios.push_back(Make("(b) sync 1,000 x 4 KiB", "game logic started", [](LauncherHarness& h) {
            h.Publish(Small(), 1, -1, 1, false, true);
            h.Publish(Files(1000, 4096, 7), 1, -1, 2, true, false);
        }));
        scenarios.back().peer = [](const Scenario& s) { return CurlFilesPeer(s, 1000); };
        scenarios.push_back(Make("(c) package of 32 MiB", "Hall update completed!", [](LauncherHarness& h) {
            h.Publish(Small(), 1, 4, 1, false, true);
            h.Publish(Files(8, 4 << 20, 11), 1, 4, 2, true, false);
        }));
        scenarios.back().peer = ArchivePeer;
        std::printf("%d starts each side, alternating; median wall s (CPU s) of the launcher process\n", runs);
        std::printf("%-28s %22s %22s %22s %8s\n", "start", "window hidden", "display, no window", "window shown",
                    "shown/hidden");
        // The medians of each side (hidden, no window, shown) per scenario, for the work table.
        std::vector<std::vector<double>> medians;
        for (Scenario& s : scenarios) {
            // The middle side has the display (the web view opens it) but no window: SDL's dummy
            // driver cannot make one, and the launcher goes on without it.
            std::vector<Side> sides = {{"hidden", {"--headless"}, nullptr, {}, {}},
                                       {"nowindow", {"--window", "360x640"}, "dummy", {}, {}},
                                       {"shown", {"--window", "360x640"}, nullptr, {}, {}}};
            const std::string peer = s.peer ? s.peer(s) : std::string{};
            for (Side& side : sides) Start(s, side, 0); // warm the page cache and the display
            if (!peer.empty()) RunPeer(peer);
            for (int run = 1; run <= runs; ++run) {
                for (Side& side : sides) {
                    testsupport::ChildResult r = Start(s, side, run);
                    side.seconds.push_back(r.seconds);
                    side.cpu.push_back(r.cpuSeconds);
                }
                if (!peer.empty()) s.peerSeconds.push_back(RunPeer(peer).seconds);
            }
            medians.push_back({Median(sides[0].seconds), Median(sides[1].seconds), Median(sides[2].seconds)});
            const double hidden = Median(sides[0].seconds), shown = Median(sides[2].seconds);
            std::printf("%-28s %12.3f (%6.3f) %12.3f (%6.3f) %12.3f (%6.3f) %8.2f\n", s.name, hidden,
                        Median(sides[0].cpu), Median(sides[1].seconds), Median(sides[1].cpu), shown,
                        Median(sides[2].cpu), hidden > 0 ? shown / hidden : 0);
            std::fflush(stdout);
        }
        PrintWork(scenarios, medians);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "LauncherWindowBench: %s\n", e.what());
        return 1;
    }
    return 0;
}
