// The paced frame loop against the unpaced one, each side by side with a peer tool in one run:
//   (a) a sync of 1,000 files of 4 KiB into an empty data folder, against one curl invocation
//       (HEAD + ranged GET each, one connection): time (goal <= 1.5 x curl's);
//   (b) a sync of one 1 GiB file, against curl's HEAD + GET: throughput (goal >= 0.9 of curl's),
//       and against curl followed by md5sum, since the sync verifies every file it fetched;
//   (c) a sync of one 32 MiB file that nginx sends at 8 MiB/s (about 4 s): CPU time of the whole
//       process (goal <= 1 s), against curl's;
//   (d) the first-run extraction of 10,000 packaged files of 4 KiB, against `cp -r` (goal <= 1.5 x).
// Each launcher side runs twice: unpaced (frame rate 0, the loop as it was before pacing) and at
// the desktop rate of 60 frames per second that the launcher uses. Every side is a child process
// timed from fork to exit; CPU time and peak memory come from wait4. Inputs are made once and read
// once before timing (warm page cache). Each case runs its sides in turn, three rounds, and shows
// the median of each side, so a load that comes and goes hits every side alike.
// With MIRTO_BENCH_BEFORE=<an older build of this bench> every launcher case also runs that
// build's child, in the same rounds, and the table shows before and after side by side;
// MIRTO_BENCH_FRAME_RATES=60 limits the frame rates (a comma-separated list).
// Run: build/bench/FramePacingBench   (about two minutes; twice that with a before build)
#include "support/ChildProcess.h"
#include "support/CurlSyncConfig.h"
#include "support/NginxServer.h"

#include "Core/config/GameConfig.h"
#include "Main/update/DownLoadManager.h"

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
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildResult;
using testsupport::NginxServer;
using testsupport::RunChild;

namespace {

constexpr int SMALL_COUNT = 1000;
constexpr uint64_t SMALL_BYTES = 4096;
constexpr uint64_t BIG_BYTES = 1ull << 30;
constexpr uint64_t RATE_BYTES = 32ull << 20;
constexpr const char* RATE = "8m";
constexpr int EXTRACT_COUNT = 10000;
constexpr int RUNS = 3;
constexpr const char* CONTENT_FOLDER = "Download/Phone/Android_NoAdjust/StreamingAssets";
const std::vector<int> FRAME_RATES = {0, 60};

void WriteNoise(const fs::path& path, uint64_t bytes, uint64_t seed) {
    fs::create_directories(path.parent_path());
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9e3779b97f4a7c15ull ^ (seed * 0xbf58476d1ce4e5b9ull + 1);
    std::ofstream f(path, std::ios::binary);
    for (uint64_t done = 0; done < bytes;) {
        for (auto& w : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            w = x;
        }
        uint64_t n = std::min<uint64_t>(bytes - done, block.size() * sizeof(uint64_t));
        f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

std::string SmallName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "s/f%04d.bin", i);
    return name;
}

// ---- the launcher's side, in a child process ----------------------------------------------------

class SyncPump : public engine::Component {
protected:
    void OnFrame() override {
        if (auto* m = DownLoadManager::Instance.Get()) m->Update();
    }
};

int ChildSync(const std::string& base, const std::string& persistent, const std::string& list, int fps) {
    engine::Engine engine;
    engine.SetPlatformFrameRate(fps);
    engine::Application::SetPersistentDataPath(persistent);
    GameConfig::SetServerBaseUrl(base);
    auto& scene = engine::GameObject::Create("scene");
    auto& manager = scene.AddComponent<DownLoadManager>();
    scene.AddComponent<SyncPump>();
    bool finished = false;
    manager.DownLoadGameFiles(list, [&] { finished = true; });
    engine.RunUntil([&] { return finished; }, 300);
    engine.DestroyAll();
    return finished ? 0 : 1;
}

int ChildExtract(const std::string& root, int fps) {
    engine::Application::SetPersistentDataPath(root + "/persistent");
    engine::Application::SetDataPath(root + "/app");
    // Nothing listens here: the version check that follows the extraction is not measured.
    GameConfig::SetServerBaseUrl("http://127.0.0.1:9");
    engine::Engine engine;
    engine.SetPlatformFrameRate(fps);
    auto& manager = engine::GameObject::Create("Launcher").AddComponent<DownLoadManager>();
    bool extracted = false;
    manager.onDownLoad = [&](const std::string&, const std::string&, float fraction) {
        if (fraction >= 1.0f) extracted = true;
    };
    manager.StartRoutine(manager.Start(nullptr, nullptr, nullptr));
    const fs::path record = fs::path(root) / "persistent/mirto/version.txt";
    bool done = engine.RunUntil([&] { return extracted && fs::exists(record); }, 600.0);
    engine.DestroyAll();
    return done ? 0 : 1;
}

// ---- inputs -------------------------------------------------------------------------------------

struct Setup {
    fs::path dir, www, content, extractRoot;
    std::string self;
    std::unique_ptr<NginxServer> nginx;
};

void MakeInputs(Setup& s) {
    s.www = s.dir / "www";
    s.content = s.www / CONTENT_FOLDER;
    std::string smallList;
    for (int i = 0; i < SMALL_COUNT; ++i) {
        WriteNoise(s.content / SmallName(i), SMALL_BYTES, static_cast<uint64_t>(i));
        smallList += SmallName(i) + "|" + engine::Md5File((s.content / SmallName(i)).string()) + "|" +
                     std::to_string(SMALL_BYTES) + "\n";
    }
    std::ofstream(s.content / "small.txt") << smallList;
    WriteNoise(s.content / "big.bin", BIG_BYTES, 7777);
    std::ofstream(s.content / "big.txt") << "big.bin|" << engine::Md5File((s.content / "big.bin").string()) << "|"
                                         << BIG_BYTES << "\n";
    WriteNoise(s.content / "rate.bin", RATE_BYTES, 4242);
    std::ofstream(s.content / "rate.txt")
        << "rate.bin|" << engine::Md5File((s.content / "rate.bin").string()) << "|" << RATE_BYTES << "\n";

    s.extractRoot = s.dir / "extract";
    const fs::path packaged = s.extractRoot / "app/StreamingAssets";
    std::string list;
    std::string bytes(4096, '\0');
    for (int i = 0; i < EXTRACT_COUNT; ++i) {
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((i * 31 + k * 7) & 0xff);
        std::string path = "res/" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".bin";
        fs::create_directories((packaged / path).parent_path());
        std::ofstream(packaged / path, std::ios::binary) << bytes;
        list += path + "|" + engine::Md5Hex(bytes.data(), bytes.size()) + "|" + std::to_string(bytes.size()) + "\n";
    }
    std::ofstream(packaged / "files.txt", std::ios::binary) << list;
    std::ofstream(packaged / "version.txt", std::ios::binary)
        << "{\"largeVersion\":1,\"zipVersion\":-1,\"smallVersion\":1,\"moudleList\":[]}";
}

std::string Url(const Setup& s, const std::string& name) {
    return s.nginx->BaseUrl() + "/" + CONTENT_FOLDER + "/" + name;
}

// ---- the runs -----------------------------------------------------------------------------------

using Side = std::function<ChildResult()>;

// Runs the sides in turn, RUNS rounds; the median (by wall time) of each side.
std::vector<ChildResult> Medians(const std::vector<Side>& sides) {
    std::vector<std::vector<ChildResult>> runs(sides.size());
    for (int i = 0; i < RUNS; ++i) {
        for (size_t k = 0; k < sides.size(); ++k) {
            ::sync();
            ChildResult r = sides[k]();
            if (!r.Succeeded()) throw std::runtime_error("a run failed (exit status " + std::to_string(r.status) + ")");
            runs[k].push_back(r);
        }
    }
    std::vector<ChildResult> out;
    for (auto& r : runs) {
        std::sort(r.begin(), r.end(), [](const ChildResult& a, const ChildResult& b) { return a.seconds < b.seconds; });
        out.push_back(r[r.size() / 2]);
    }
    return out;
}

Side Sync(const Setup& s, const std::string& exe, const std::string& list, int fps) {
    return [&s, exe, list, fps] {
        fs::path persistent = s.dir / "sync-data";
        fs::remove_all(persistent);
        return RunChild({exe, "--child-sync", s.nginx->BaseUrl(), persistent.string(), list, std::to_string(fps)});
    };
}

// verify: md5sum the files afterwards in the same child, as the sync checks every file it fetched.
Side Curl(const Setup& s, const std::vector<std::string>& names, bool verify = false) {
    const std::string tag = names.size() == 1 ? names[0] : std::to_string(names.size());
    fs::path out = s.dir / ("curl-out-" + tag + (verify ? "-v" : ""));
    fs::path config = s.dir / ("curl-" + tag + (verify ? "-v" : "") + ".cfg");
    std::vector<std::pair<std::string, fs::path>> fetches;
    for (const std::string& name : names) fetches.emplace_back(Url(s, name), out / name);
    testsupport::WriteCurlSyncConfig(config, fetches);
    std::string command = "curl -s -f -K '" + config.string() + "'";
    if (verify) {
        command += " && cd '" + out.string() + "' && md5sum";
        for (auto& n : names) command += " '" + n + "'";
        command += " >/dev/null";
    }
    return [out, command] {
        fs::remove_all(out);
        ChildResult r = RunChild({"sh", "-c", command});
        fs::remove_all(out);
        return r;
    };
}

Side Extract(const Setup& s, const std::string& exe, int fps) {
    return [&s, exe, fps] {
        fs::remove_all(s.extractRoot / "persistent");
        fs::create_directories(s.extractRoot / "persistent");
        return RunChild({exe, "--child-extract", s.extractRoot.string(), std::to_string(fps)});
    };
}

Side CopyTree(const Setup& s) {
    return [&s] {
        const fs::path target = s.dir / "cp-copy";
        fs::remove_all(target);
        return RunChild({"cp", "-r", (s.extractRoot / "app/StreamingAssets").string(), target.string()});
    };
}

struct Builds {
    std::vector<std::string> exes;  // after last
    std::vector<std::string> names; // "before", "after"
};

// One line per launcher build: value, the peer's, their ratio, the goal.
void Rows(const char* what, const char* unit, const Builds& b, const std::vector<double>& launcher, double peer,
          bool higherIsBetter, double goal, const char* goalText) {
    for (size_t k = 0; k < launcher.size(); ++k) {
        const double ratio = launcher[k] / peer;
        const bool met = higherIsBetter ? ratio >= goal : ratio <= goal;
        std::printf("%-44s %-6s %10.3f %-5s %10.3f %-5s %7.2f  %s: %s\n", k == 0 ? what : "", b.names[k].c_str(),
                    launcher[k], unit, peer, unit, ratio, goalText, met ? "met" : "MISSED");
    }
}

std::vector<Side> With(Side peer, const Builds& b, const std::function<Side(const std::string&)>& side) {
    std::vector<Side> sides{std::move(peer)};
    for (const auto& exe : b.exes) sides.push_back(side(exe));
    return sides;
}

std::vector<int> FrameRates() {
    std::vector<int> rates = FRAME_RATES;
    if (const char* env = std::getenv("MIRTO_BENCH_FRAME_RATES"); env && *env) {
        rates.clear();
        for (const char* p = env; *p;) {
            rates.push_back(std::atoi(p));
            while (*p && *p != ',') ++p;
            if (*p == ',') ++p;
        }
    }
    return rates;
}

void RunAll(const Setup& s) {
    Builds b;
    if (const char* before = std::getenv("MIRTO_BENCH_BEFORE"); before && *before) {
        b.exes.push_back(before);
        b.names.push_back("before");
    }
    b.exes.push_back(s.self);
    b.names.push_back(b.exes.size() > 1 ? "after" : "");
    std::vector<std::string> small;
    for (int i = 0; i < SMALL_COUNT; ++i) small.push_back(SmallName(i));
    auto tail = [](const std::vector<ChildResult>& r, auto get) {
        std::vector<double> out;
        for (size_t k = 1; k < r.size(); ++k) out.push_back(get(r[k]));
        return out;
    };
    auto secs = [](const ChildResult& r) { return r.seconds; };
    auto cpu = [](const ChildResult& r) { return r.cpuSeconds; };
    auto mib = [](const ChildResult& r) { return BIG_BYTES / r.seconds / (1 << 20); };
    std::printf("\n%-44s %-6s %16s %16s %7s\n", "case (median of 3, child process)", "build", "launcher", "peer",
                "ratio");
    for (int fps : FrameRates()) {
        std::printf("-- frame rate %d%s\n", fps,
                    fps == 0 ? " (unpaced, as before pacing)" : " (paced, the desktop default)");
        auto a =
            Medians(With(Curl(s, small), b, [&](const std::string& exe) { return Sync(s, exe, "small.txt", fps); }));
        Rows("(a) 1000 x 4 KiB sync, time vs curl", "s", b, tail(a, secs), a[0].seconds, false, 1.5, "<= 1.5 x");
        std::vector<Side> bigSides{Curl(s, {"big.bin"}), Curl(s, {"big.bin"}, true)};
        for (const auto& exe : b.exes) bigSides.push_back(Sync(s, exe, "big.txt", fps));
        auto big = Medians(bigSides);
        std::vector<double> mibs;
        for (size_t k = 2; k < big.size(); ++k) mibs.push_back(mib(big[k]));
        Rows("(b) 1 GiB sync, throughput vs curl", "MiB/s", b, mibs, mib(big[0]), true, 0.9, ">= 0.9 x");
        Rows("    (b) vs curl + md5sum (both check the file)", "MiB/s", b, mibs, mib(big[1]), true, 0.9, ">= 0.9 x");
        auto c = Medians(
            With(Curl(s, {"rate.bin"}), b, [&](const std::string& exe) { return Sync(s, exe, "rate.txt", fps); }));
        std::vector<double> cpus = tail(c, cpu);
        for (size_t k = 0; k < cpus.size(); ++k) {
            const double peerCpu = std::max(c[0].cpuSeconds, 1e-3);
            std::printf("%-44s %-6s %10.3f s     %10.3f s     %7.2f  <= 1 s: %s   (wall %.3f s, curl %.3f s)\n",
                        k == 0 ? "(c) 32 MiB at 8 MiB/s, CPU time vs curl" : "", b.names[k].c_str(), cpus[k],
                        c[0].cpuSeconds, cpus[k] / peerCpu, cpus[k] <= 1.0 ? "met" : "MISSED", c[k + 1].seconds,
                        c[0].seconds);
        }
        auto d = Medians(With(CopyTree(s), b, [&](const std::string& exe) { return Extract(s, exe, fps); }));
        Rows("(d) first-run extraction of 10,000 files vs cp -r", "s", b, tail(d, secs), d[0].seconds, false, 1.5,
             "<= 1.5 x");
        for (size_t k = 1; k < d.size(); ++k)
            std::printf("%-44s %-6s %10.3f s     %10.3f s\n", k == 1 ? "    (d) CPU time" : "", b.names[k - 1].c_str(),
                        d[k].cpuSeconds, d[0].cpuSeconds);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    engine::Log::ClearSinks();
    if (argc >= 6 && std::strcmp(argv[1], "--child-sync") == 0)
        return ChildSync(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (argc >= 4 && std::strcmp(argv[1], "--child-extract") == 0) return ChildExtract(argv[2], std::atoi(argv[3]));

    Setup s;
    int rc = 0;
    try {
        std::string tmpl = (fs::temp_directory_path() / "pacingbench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
        s.dir = tmpl;
        s.self = fs::canonical("/proc/self/exe").string();
        MakeInputs(s);
        std::string rateLimit =
            std::string("    location = /") + CONTENT_FOLDER + "/rate.bin { limit_rate " + RATE + "; }\n";
        s.nginx = std::make_unique<NginxServer>(s.www, rateLimit, false);
        RunAll(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FramePacingBench: %s\n", e.what());
        rc = 1;
    }
    s.nginx.reset();
    std::error_code ec;
    if (!s.dir.empty()) fs::remove_all(s.dir, ec);
    return rc;
}
