// Several downloads at once over a slow network: nginx on 127.0.0.1 behind the tests' fault proxy,
// which holds every request 20 ms before forwarding it (a round trip of a phone network), serving
// 500 files of 16 KiB and one of 64 MiB. Side by side in one run, each a whole process timed from
// fork to exit (this program re-executed for the sync):
//   the sync with ParallelDownloads 1 and 8 (HEAD and ranged GET per file, every file verified
//   against its digest), unpaced and at the launcher's desktop pacing of 60 fps, curl --parallel --parallel-max 8 (HEAD
//   and GET per file), and aria2c -j8 on the same list.
// Goals: with 8, at most 1.2 x curl's time; with 1, at most the round-trip bound (2 x 20 ms per
// file) plus 10 %. Speeds are reported, never asserted.
// Run: build/bench/ParallelSyncBench [RUNS]   (about two minutes per run; 1 run by default).
#include "support/ChildProcess.h"
#include "support/FaultProxy.h"
#include "support/NginxServer.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include "Core/config/GameConfig.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/Log.h"
#include "engine/core/LogSinks.h"
#include "engine/core/Md5.h"
#include "engine/device/Application.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::RunChild;

namespace {

constexpr int SMALL_COUNT = 500;
constexpr size_t SMALL_BYTES = 16 * 1024;
constexpr size_t BIG_BYTES = 64ull << 20;
constexpr double LATENCY_SECONDS = 0.020;
constexpr int PARALLEL = 8;
constexpr double TIMEOUT_SECONDS = 600;
// Where this build's content base URL points below the server root.
const std::string CONTENT = "Download/Phone/Android_NoAdjust/StreamingAssets/";

std::string Bytes(size_t size, unsigned seed) { return testsupport::NoiseBytes(size, seed); }

struct Inputs {
    fs::path dir;
    fs::path www;
    std::vector<std::string> names; // relative to the content folder
    std::map<std::string, std::string> md5;
};

void MakeInputs(Inputs& in) {
    in.www = in.dir / "www";
    const fs::path content = in.www / CONTENT;
    fs::create_directories(content / "small");
    std::string list;
    auto add = [&](const std::string& name, const std::string& data) {
        std::ofstream(content / name, std::ios::binary) << data;
        in.names.push_back(name);
        in.md5[name] = engine::Md5Hex(data.data(), data.size());
        list += name + "|" + in.md5[name] + "|" + std::to_string(data.size()) + "\n";
    };
    for (int i = 0; i < SMALL_COUNT; ++i) add("small/f" + std::to_string(i) + ".bin", Bytes(SMALL_BYTES, i + 1));
    add("big.bin", Bytes(BIG_BYTES, 9999));
    std::ofstream(content / "files.txt") << list;
}

// ---- the system's side: a sync in a child process ----------------------------------------------

class SyncPump : public engine::Component {
protected:
    void OnFrame() override {
        if (auto* m = DownLoadManager::Instance.Get()) m->Update();
    }
};

int ChildSync(const std::string& base, const std::string& persistent, int parallel, int frameRate,
              const std::string& logPath) {
    engine::Log::AddSink(std::make_shared<engine::FileSink>(logPath));
    engine::Engine engine;
    engine.SetTargetFrameRate(frameRate);
    engine::Application::SetPersistentDataPath(persistent);
    GameConfig::SetServerBaseUrl(base);
    UpdateSettings::Current().ParallelDownloads = parallel;
    auto& scene = engine::GameObject::Create("scene");
    auto& manager = scene.AddComponent<DownLoadManager>();
    scene.AddComponent<SyncPump>();
    bool finished = false;
    manager.DownLoadGameFiles("files.txt", [&] { finished = true; });
    engine.RunUntil([&] { return finished; }, TIMEOUT_SECONDS);
    engine.DestroyAll();
    return finished ? 0 : 1;
}

// ---- the sides ----------------------------------------------------------------------------------

struct Side {
    std::string name;
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    bool ok = true;
};

fs::path SyncFolder(const Inputs& in, int parallel, int frameRate) {
    return in.dir / ("sync" + std::to_string(parallel) + "-" + std::to_string(frameRate));
}

ChildResult RunSync(const Inputs& in, const std::string& self, const std::string& base, int parallel, int frameRate) {
    const fs::path persistent = SyncFolder(in, parallel, frameRate);
    fs::remove_all(persistent);
    fs::create_directories(persistent);
    ::sync();
    return RunChild({self, "--child-sync", base, persistent.string(), std::to_string(parallel),
                     std::to_string(frameRate), persistent.string() + ".log"});
}

ChildResult RunCurl(const Inputs& in, const std::string& base) {
    const fs::path out = in.dir / "curl";
    fs::remove_all(out);
    fs::create_directories(out / "small");
    const fs::path config = in.dir / "curl.cfg";
    {
        std::ofstream cfg(config);
        for (size_t i = 0; i < in.names.size(); ++i) {
            const std::string url = base + "/" + CONTENT + in.names[i];
            cfg << "url = \"" << url << "\"\nhead\noutput = \"/dev/null\"\nnext\n";
            cfg << "url = \"" << url << "\"\nrange = \"0-\"\noutput = \"" << (out / in.names[i]).string() << "\"\n";
            if (i + 1 < in.names.size()) cfg << "next\n";
        }
    }
    ::sync();
    return RunChild(
        {"curl", "-s", "-f", "--parallel", "--parallel-max", std::to_string(PARALLEL), "-K", config.string()});
}

ChildResult RunAria2(const Inputs& in, const std::string& base) {
    const fs::path out = in.dir / "aria2";
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path input = in.dir / "aria2.txt";
    {
        std::ofstream list(input);
        for (const std::string& name : in.names) list << base << "/" << CONTENT << name << "\n  out=" << name << "\n";
    }
    ChildOptions opt;
    opt.stdoutPath = (in.dir / "aria2.out").string();
    ::sync();
    return RunChild({"aria2c", "-q", "-j", std::to_string(PARALLEL), "--dir", out.string(), "--input-file",
                     input.string(), "--allow-overwrite=true", "--auto-file-renaming=false", "--file-allocation=none",
                     "--max-tries=1"},
                    opt);
}

// Whether the folder holds every listed file with its digest (the sides that do not check).
bool Complete(const Inputs& in, const fs::path& folder) {
    for (const std::string& name : in.names) {
        std::ifstream f(folder / name, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (engine::Md5Hex(data.data(), data.size()) != in.md5.at(name)) return false;
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && std::strcmp(argv[1], "--child-sync") == 0)
        return ChildSync(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 1;
    try {
        testsupport::ScratchDir scratch("parallelsyncbench");
        Inputs in;
        in.dir = scratch.Path();
        MakeInputs(in);
        const std::string self = fs::canonical("/proc/self/exe").string();
        testsupport::NginxServer nginx(in.www, std::string(), false);
        testsupport::FaultProxy proxy(nginx.BaseUrl());
        proxy.SetLatency(LATENCY_SECONDS);
        const std::string base = proxy.BaseUrl();

        // The sync as benchmarks run it (a bare engine, unpaced) and at the launcher's desktop pacing.
        struct SyncSide {
            int parallel;
            int frameRate;
        };
        const std::vector<SyncSide> syncs = {{1, 0}, {PARALLEL, 0}, {1, 60}, {PARALLEL, 60}};
        std::vector<Side> sides(syncs.size() + 2);
        for (size_t i = 0; i < syncs.size(); ++i)
            sides[i].name = "sync, " + std::to_string(syncs[i].parallel) + " at once" +
                            (syncs[i].frameRate ? ", " + std::to_string(syncs[i].frameRate) + " fps" : "");
        Side& curlSide = sides[syncs.size()];
        Side& ariaSide = sides[syncs.size() + 1];
        curlSide.name = "curl --parallel-max 8";
        ariaSide.name = "aria2c -j8";
        for (int run = 0; run < runs; ++run) {
            auto record = [&](Side& side, const ChildResult& r, bool complete) {
                side.seconds.push_back(r.seconds);
                side.cpuSeconds.push_back(r.cpuSeconds);
                side.ok = side.ok && r.Succeeded() && complete;
            };
            for (size_t i = 0; i < syncs.size(); ++i) {
                ChildResult r = RunSync(in, self, base, syncs[i].parallel, syncs[i].frameRate);
                record(sides[i], r, Complete(in, SyncFolder(in, syncs[i].parallel, syncs[i].frameRate) / "mirto"));
            }
            ChildResult r = RunCurl(in, base);
            record(curlSide, r, Complete(in, in.dir / "curl"));
            r = RunAria2(in, base);
            record(ariaSide, r, Complete(in, in.dir / "aria2"));
        }

        const double files = SMALL_COUNT + 1;
        const double bound = files * 2 * LATENCY_SECONDS;
        std::printf("%d files of %zu KiB + one of %zu MiB, %.0f ms per request, %d run(s), median seconds:\n",
                    SMALL_COUNT, SMALL_BYTES / 1024, BIG_BYTES >> 20, LATENCY_SECONDS * 1000, runs);
        for (const Side& s : sides) {
            std::string each;
            for (double t : s.seconds) each += (each.empty() ? "" : " ") + std::to_string(t).substr(0, 5);
            std::printf("  %-24s %8.2f s  (cpu %.2f s; runs: %s)%s\n", s.name.c_str(), Median(s.seconds),
                        Median(s.cpuSeconds), each.c_str(), s.ok ? "" : "  (FAILED or incomplete)");
        }
        const double curl = Median(curlSide.seconds);
        for (size_t i = 0; i < syncs.size(); ++i) {
            const double t = Median(sides[i].seconds);
            if (syncs[i].parallel == 1)
                std::printf("  %s / round-trip bound %.2f s: %.2f (goal <= 1.1)\n", sides[i].name.c_str(), bound,
                            t / bound);
            else
                std::printf("  %s / curl: %.2f (goal <= 1.2)\n", sides[i].name.c_str(), curl > 0 ? t / curl : 0.0);
        }
        return std::all_of(sides.begin(), sides.end(), [](const Side& s) { return s.ok; }) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ParallelSyncBench: %s\n", e.what());
        return 1;
    }
}
