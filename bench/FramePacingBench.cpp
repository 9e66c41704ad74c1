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
// once before timing (warm page cache).
// Run: build/bench/FramePacingBench   (about two minutes)
#include "support/ChildProcess.h"
#include "support/NginxServer.h"

#include "Core/config/GameConfig.h"
#include "Main/update/DownLoadManager.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/LogSinks.h"
#include "engine/core/Md5.h"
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

ChildResult Best(const std::function<ChildResult()>& run) {
    ChildResult best;
    best.seconds = 1e300;
    for (int i = 0; i < RUNS; ++i) {
        ::sync();
        ChildResult r = run();
        if (!r.Succeeded()) throw std::runtime_error("a run failed (exit status " + std::to_string(r.status) + ")");
        if (r.seconds < best.seconds) best = r;
    }
    return best;
}

ChildResult Sync(const Setup& s, const std::string& list, int fps) {
    fs::path persistent = s.dir / "sync-data";
    return Best([&] {
        fs::remove_all(persistent);
        return RunChild({s.self, "--child-sync", s.nginx->BaseUrl(), persistent.string(), list, std::to_string(fps)});
    });
}

// verify: md5sum the files afterwards in the same child, as the sync checks every file it fetched.
ChildResult Curl(const Setup& s, const std::vector<std::string>& names, bool verify = false) {
    fs::path out = s.dir / "curl-out";
    fs::path config = s.dir / "curl.cfg";
    {
        std::ofstream cfg(config);
        for (size_t i = 0; i < names.size(); ++i) {
            cfg << "url = \"" << Url(s, names[i]) << "\"\nhead\noutput = \"/dev/null\"\nnext\n";
            cfg << "url = \"" << Url(s, names[i]) << "\"\nrange = \"0-\"\noutput = \"" << (out / names[i]).string()
                << "\"\n";
            cfg << "create-dirs\n";
            if (i + 1 < names.size()) cfg << "next\n";
        }
    }
    std::string command = "curl -s -f -K '" + config.string() + "'";
    if (verify) {
        command += " && cd '" + out.string() + "' && md5sum";
        for (auto& n : names) command += " '" + n + "'";
        command += " >/dev/null";
    }
    return Best([&] {
        fs::remove_all(out);
        return RunChild({"sh", "-c", command});
    });
}

ChildResult Extract(const Setup& s, int fps) {
    return Best([&] {
        fs::remove_all(s.extractRoot / "persistent");
        fs::create_directories(s.extractRoot / "persistent");
        return RunChild({s.self, "--child-extract", s.extractRoot.string(), std::to_string(fps)});
    });
}

ChildResult CopyTree(const Setup& s) {
    const fs::path target = s.dir / "cp-copy";
    return Best([&] {
        fs::remove_all(target);
        return RunChild({"cp", "-r", (s.extractRoot / "app/StreamingAssets").string(), target.string()});
    });
}

void Row(const char* what, const char* unit, double launcher, double peer, double ratio, const char* goal, bool met) {
    std::printf("%-46s %10.3f %-5s %10.3f %-5s %7.2f  %s: %s\n", what, launcher, unit, peer, unit, ratio, goal,
                met ? "met" : "MISSED");
}

void RunAll(const Setup& s) {
    std::vector<std::string> small;
    for (int i = 0; i < SMALL_COUNT; ++i) small.push_back(SmallName(i));
    const ChildResult curlSmall = Curl(s, small);
    const ChildResult curlBig = Curl(s, {"big.bin"});
    const ChildResult curlBigVerified = Curl(s, {"big.bin"}, true);
    const ChildResult curlRate = Curl(s, {"rate.bin"});
    const ChildResult cp = CopyTree(s);
    std::printf("\n%-46s %16s %16s %7s\n", "case (best of 3, child process)", "launcher", "peer", "ratio");
    for (int fps : FRAME_RATES) {
        std::printf("-- frame rate %d%s\n", fps,
                    fps == 0 ? " (unpaced, as before pacing)" : " (paced, the desktop default)");
        ChildResult a = Sync(s, "small.txt", fps);
        Row("(a) 1000 x 4 KiB sync, time vs curl", "s", a.seconds, curlSmall.seconds, a.seconds / curlSmall.seconds,
            "<= 1.5 x", a.seconds <= 1.5 * curlSmall.seconds);
        ChildResult b = Sync(s, "big.txt", fps);
        double mibB = BIG_BYTES / b.seconds / (1 << 20), mibC = BIG_BYTES / curlBig.seconds / (1 << 20);
        Row("(b) 1 GiB sync, throughput vs curl", "MiB/s", mibB, mibC, mibB / mibC, ">= 0.9 x", mibB >= 0.9 * mibC);
        double mibV = BIG_BYTES / curlBigVerified.seconds / (1 << 20);
        Row("    (b) vs curl + md5sum (both check the file)", "MiB/s", mibB, mibV, mibB / mibV, ">= 0.9 x",
            mibB >= 0.9 * mibV);
        ChildResult c = Sync(s, "rate.txt", fps);
        Row("(c) 32 MiB at 8 MiB/s, CPU time vs curl", "s", c.cpuSeconds, curlRate.cpuSeconds,
            c.cpuSeconds / std::max(curlRate.cpuSeconds, 1e-3), "<= 1 s", c.cpuSeconds <= 1.0);
        std::printf("%-46s %10.3f s     %10.3f s\n", "    (c) wall time", c.seconds, curlRate.seconds);
        ChildResult d = Extract(s, fps);
        Row("(d) first-run extraction of 10,000 files vs cp -r", "s", d.seconds, cp.seconds, d.seconds / cp.seconds,
            "<= 1.5 x", d.seconds <= 1.5 * cp.seconds);
        std::printf("%-46s %10.3f s     %10.3f s\n", "    (d) CPU time", d.cpuSeconds, cp.cpuSeconds);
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
