// Live reload's turnaround against its goal: from a saved Lua file to the new Start under a running
// launcher, median <= 1 s. mirto-serve --watch republishes the module the launcher started from;
// the launcher (--dev-reload, headless) starts itself again and runs the new Start, whose log line
// ends the measurement. Each edit is timed from the moment its file is written until that line is
// in the launcher's log (read on every change of the file; the log's lines are written at the end of
// each frame).
// Run: build/bench/LiveReloadBench [--edits=N]   (N edits, 15 by default; a few seconds)
#include "support/FileWait.h"
#include "support/LauncherHarness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testsupport::ContentSource;
using testsupport::DevServer;
using testsupport::LauncherHarness;

namespace {

constexpr double GOAL_SECONDS = 1.0;
constexpr double EDIT_TIMEOUT_SECONDS = 30;

std::string StartUp(int edit) {
    return "local StartUp = {}\nfunction StartUp.Start()\n    Log.Info(\"live: edit " + std::to_string(edit) +
           " started\")\nend\nreturn StartUp\n";
}

// Seconds until the line appears in the run's log, or a negative number when it did not in time.
double WaitFor(const LauncherHarness& harness, int run, const std::string& line) {
    const auto start = std::chrono::steady_clock::now();
    if (testsupport::WaitForTextIn(harness.LogFile(run), line, EDIT_TIMEOUT_SECONDS) == std::string::npos) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    int edits = 15;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--edits=", 8) == 0) edits = std::max(1, std::atoi(argv[i] + 8));

    testsupport::ScratchDir src{"livereload-bench-src"};
    testsupport::ScratchDir packed{"livereload-bench-module"};
    LauncherHarness::WriteFile(src / "main.lua", "return { [\"HotFix.Script.StartUp\"] = require(\"StartUp\") }\n");
    LauncherHarness::WriteFile(src / "StartUp.lua", StartUp(0));
    const std::string module = (packed / "HotFix.dll.bytes").string();
    if (testsupport::ChildProcess::Run({MIRTO_PACK_PATH, "lua", "--src", src.Path().string(), "--out", module}, 30) !=
        0) {
        std::fprintf(stderr, "mirto-pack lua failed\n");
        return 1;
    }
    LauncherHarness harness{{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, module}};
    ContentSource content;
    content.main["config/game.json"] = "{}";
    harness.Publish(content, 1, -1, 1, false, true);
    harness.Publish(content, 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot(),
                     {"--quiet", "--watch", src.Path().string(), "--dev-key", harness.SecretKeyFile().string()});
    auto launcher =
        harness.StartLauncher(server.BaseUrl(), 0, {"--headless", "--dev-reload", "--dev-key", harness.PublicKeyHex()});
    const int run = harness.Runs();
    if (WaitFor(harness, run, "live: edit 0 started") < 0) {
        std::fprintf(stderr, "the first start did not come:\n%s\n", harness.Log(run).c_str());
        return 1;
    }

    std::vector<double> seconds;
    for (int edit = 1; edit <= edits; ++edit) {
        // A pause between saves, as a developer's: the previous run has settled into its frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        LauncherHarness::WriteFile(src / "StartUp.lua", StartUp(edit));
        const double took = WaitFor(harness, run, "live: edit " + std::to_string(edit) + " started");
        if (took < 0) {
            std::fprintf(stderr, "edit %d did not start within %.0f s:\n%s\n", edit, EDIT_TIMEOUT_SECONDS,
                         harness.Log(run).c_str());
            return 1;
        }
        seconds.push_back(took);
    }
    launcher->Signal(SIGTERM);
    launcher->Wait(30);

    const double median = Percentile(seconds, 0.5);
    std::printf("live reload, saved file to the new Start, %d edits: median %.3f s, p90 %.3f s, max %.3f s "
                "(goal: median <= %.1f s) %s\n",
                edits, median, Percentile(seconds, 0.9), *std::max_element(seconds.begin(), seconds.end()),
                GOAL_SECONDS, median <= GOAL_SECONDS ? "MET" : "MISSED");
    return median <= GOAL_SECONDS ? 0 : 2;
}
