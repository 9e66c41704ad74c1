// Patches against whole files, each side a whole process (the packer, the launcher, the peers):
//   (a) a 50 MiB bundle made by mirto-pack bundles from 1,000 pictures, 10 of them changed;
//   (b) a 1 MiB JSON file with one value changed;
//   (c) an interpreted module archive (mirto-pack lua) with one script changed;
//   (d) a 100 MiB file with 1 % of its bytes changed in 20 places.
// For each: the patch's size against bsdiff's and xdelta3's for the same pair (goal: within 1.2 x
// the best peer or 4 KiB more, whichever is more), the packer's time with and without --previous,
// the bytes the launcher downloads and its wall time for the update from the release the app
// ships, through nginx limited to 10 MiB/s, with patches and with --no-patches (goal for (a) and
// (d): at most 5 % of the whole files' bytes), and the apply speed of the patch on one core (goal
// >= 200 MiB/s of output). Times are medians of 3 runs; bsdiff is skipped where it would need more
// memory than is free (about 17 x the file).
// Run: build/bench/PatchBench   (a few minutes; everything lives in one temporary folder).
#include "support/ChildProcess.h"
#include "support/LauncherHarness.h"
#include "support/NginxServer.h"

#include "Main/update/PatchApplier.h"
#include "Main/update/PatchIndex.h"

#include "engine/assets/JpegCodec.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Md5.h"
#include "engine/core/Zstd.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::ContentSource;
using testsupport::LauncherHarness;
using testsupport::RunChild;

namespace {

constexpr int RUNS = 3;
constexpr const char* FILE_PATH = "GameRes/case.bin";

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Md5(const std::string& s) { return engine::Md5Hex(s.data(), s.size()); }

std::string Noise(size_t size, uint64_t seed) {
    std::string s(size, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return s;
}

void Run(const std::vector<std::string>& args, const std::string& what) {
    ChildOptions o;
    o.stdoutPath = o.stderrPath = "/dev/null";
    if (!RunChild(args, o).Succeeded()) throw std::runtime_error(what + " failed");
}

// ---- the cases' two versions ---------------------------------------------------------------------

// A photo-like picture: noise, so JPEG keeps it near 50 KiB.
std::string Picture(uint64_t seed) {
    const int side = 224;
    const std::string rgba = Noise(static_cast<size_t>(side) * side * 4, seed);
    const auto jpeg =
        engine::JpegCodec::Encode(side, side, {reinterpret_cast<const uint8_t*>(rgba.data()), rgba.size()}, 92);
    return std::string(jpeg.begin(), jpeg.end());
}

std::string Bundle(const fs::path& work, int generation) {
    const fs::path src = work / ("bundle-src" + std::to_string(generation)),
                   out = work / ("bundle-out" + std::to_string(generation));
    for (int i = 0; i < 1000; ++i) {
        // Ten pictures spread over the bundle change in the second generation.
        const uint64_t seed = (generation == 2 && i % 100 == 37) ? 100000 + i : i;
        LauncherHarness::WriteFile(src / "Hall" / ("pic" + std::to_string(1000 + i) + ".jpg"), Picture(seed));
    }
    Run({MIRTO_PACK_PATH, "bundles", "--src", src.string(), "--out", out.string()}, "mirto-pack bundles");
    for (auto& e : fs::recursive_directory_iterator(out))
        if (e.path().extension() == ".unity3d") return LauncherHarness::ReadFile(e.path());
    throw std::runtime_error("mirto-pack bundles wrote no bundle");
}

std::string Json(int changed) {
    std::string text = "{\"cards\": [";
    for (int i = 0; text.size() < (1u << 20) - 200; ++i)
        text += std::string(i ? "," : "") + "{\"id\": " + std::to_string(i) +
                ", \"rank\": " + std::to_string(i == 4321 ? changed : i % 13) + ", \"name\": \"card" +
                std::to_string(i * 7919 % 10007) + "\"}";
    return text + "]}";
}

std::string LuaArchive(const fs::path& work, int generation) {
    const fs::path src = work / ("lua-src" + std::to_string(generation)),
                   out = work / ("lua" + std::to_string(generation) + ".bytes");
    std::string main = "local M = {}\n";
    for (int i = 0; i < 200; ++i) {
        std::string script = "-- table rules, part " + std::to_string(i) + "\nlocal R = {}\n";
        for (int f = 0; f < 40; ++f)
            script += "function R.rule" + std::to_string(f) + "(hand, pot)\n  local score = hand * " +
                      std::to_string((i * 31 + f) % 97 + (generation == 2 && i == 120 && f == 7 ? 1000 : 0)) +
                      " + pot\n  return score % 1000\nend\n";
        LauncherHarness::WriteFile(src / ("rules" + std::to_string(i) + ".lua"), script + "return R\n");
        main += "M.r" + std::to_string(i) + " = require(\"rules" + std::to_string(i) + "\")\n";
    }
    LauncherHarness::WriteFile(src / "main.lua",
                               main + "return { [\"HotFix.Script.StartUp\"] = { Start = function() end } }\n");
    Run({MIRTO_PACK_PATH, "lua", "--src", src.string(), "--out", out.string()}, "mirto-pack lua");
    return LauncherHarness::ReadFile(out);
}

std::string Large(int generation) {
    std::string s = Noise(100u << 20, 5);
    if (generation == 2) {
        const size_t piece = s.size() / 100 / 20;
        for (int i = 0; i < 20; ++i) {
            const size_t at = (s.size() / 20) * static_cast<size_t>(i) + 12345;
            const std::string fresh = Noise(piece, 1000 + i);
            s.replace(at, piece, fresh);
        }
    }
    return s;
}

// ---- one case ----------------------------------------------------------------------------------

struct Row {
    std::string name;
    uint64_t size = 0, patch = 0, bsdiff = 0, xdelta = 0;
    double packPlain = 0, packPatched = 0;
    uint64_t bytesWhole = 0, bytesPatched = 0;
    double updateWhole = 0, updatePatched = 0;
    double applyMiBs = 0;
    long applyAnonKiB = 0;
};

uint64_t FileSize(const fs::path& p) { return fs::exists(p) ? fs::file_size(p) : 0; }

long AvailableKiB() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    long value = 0;
    std::string unit;
    while (in >> key >> value >> unit)
        if (key == "MemAvailable:") return value;
    return 0;
}

// The pack of the newest source into a scratch folder, as the harness packed it.
double PackSeconds(LauncherHarness& h, int source, const std::vector<std::string>& extra) {
    std::vector<double> times;
    for (int r = 0; r < RUNS; ++r) {
        std::vector<std::string> args{MIRTO_PACK_PATH, "content",
                                      "--src",         (h.Root() / ("src" + std::to_string(source))).string(),
                                      "--out",         (h.Root() / "pack-timing").string(),
                                      "--large",       "1",
                                      "--zip",         "-1",
                                      "--small",       "2",
                                      "--secret",      (h.Root() / "keys/secret").string(),
                                      "--clean"};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildOptions o;
        o.stdoutPath = o.stderrPath = "/dev/null";
        auto result = RunChild(args, o);
        if (!result.Succeeded()) throw std::runtime_error("mirto-pack content failed");
        times.push_back(result.seconds);
    }
    fs::remove_all(h.Root() / "pack-timing");
    return Median(times);
}

void RestoreData(LauncherHarness& h, const fs::path& snapshot) {
    fs::remove_all(h.DataRoot());
    fs::copy(snapshot, h.DataRoot(), fs::copy_options::recursive);
}

// Median wall time of the update from the shipped release and the bytes the server sent for it.
std::pair<double, uint64_t> Update(LauncherHarness& h, testsupport::NginxServer& nginx, const fs::path& snapshot,
                                   const std::vector<std::string>& extra) {
    std::vector<double> times;
    uint64_t bytes = 0;
    for (int r = 0; r < RUNS; ++r) {
        RestoreData(h, snapshot);
        const size_t before = nginx.AccessLog().size();
        const auto start = std::chrono::steady_clock::now();
        auto status = h.RunLauncher(nginx.BaseUrl(), 600, extra);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!status || *status != 0) throw std::runtime_error("the update failed: " + h.LastLog().substr(0, 2000));
        const auto log = nginx.AccessLog();
        bytes = 0;
        for (size_t i = before; i < log.size(); ++i) bytes += log[i].bodyBytes;
    }
    return {Median(times), bytes};
}

// anonKiB: the most anonymous memory the apply process held while applying.
double ApplySpeed(const fs::path& work, const std::string& base, const fs::path& frame, const std::string& md5,
                  size_t size, long& anonKiB) {
    const fs::path target = work / "apply/target.bin";
    std::vector<double> rates;
    for (int r = 0; r < RUNS; ++r) {
        LauncherHarness::WriteFile(target, base);
        ChildOptions o;
        o.cpus = {0};
        o.stdoutPath = (work / "apply/out.txt").string();
        auto result =
            RunChild({"/proc/self/exe", "--apply", target.string(), frame.string(), md5, std::to_string(size)}, o);
        if (!result.Succeeded()) throw std::runtime_error("the apply failed");
        std::istringstream out(LauncherHarness::ReadFile(work / "apply/out.txt"));
        double seconds = 0;
        long anon = 0;
        out >> seconds >> anon;
        rates.push_back(static_cast<double>(size) / (1 << 20) / seconds);
        anonKiB = std::max(anonKiB, anon);
    }
    return Median(rates);
}

Row Measure(const std::string& name, const std::string& v1, const std::string& v2) {
    Row row;
    row.name = name;
    row.size = v2.size();
    LauncherHarness h(
        testsupport::LauncherTools{MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_MODULE_PATH});
    ContentSource s1, s2;
    s1.main["config/game.json"] = s2.main["config/game.json"] = "{\"tables\":4}";
    s1.main[FILE_PATH] = v1;
    s2.main[FILE_PATH] = v2;
    h.Publish(s1, 1, -1, 1, true, true);
    const fs::path release1 = h.Root() / "release1";
    fs::copy(h.ContentDir(), release1, fs::copy_options::recursive);
    {
        // The app's first start extracts the shipped release; the server has nothing newer yet.
        testsupport::NginxServer plain(h.ServerRoot(), std::string{}, false);
        auto status = h.RunLauncher(plain.BaseUrl(), 120);
        if (!status || *status != 0) throw std::runtime_error("the first start failed: " + h.LastLog().substr(0, 2000));
    }
    const fs::path snapshot = h.Root() / "data-v1";
    fs::copy(h.DataRoot(), snapshot, fs::copy_options::recursive);

    h.Publish(s2, 1, -1, 2, true, false, "other", {"--previous", release1.string()});
    row.packPlain = PackSeconds(h, 2, {});
    row.packPatched = PackSeconds(h, 2, {"--previous", release1.string()});
    const PatchIndex index = PatchIndex::Parse(LauncherHarness::ReadFile(h.ContentDir() / PatchIndex::FILE_NAME));
    const PatchIndex::Entry* patch = index.FindPatch(Md5(v2), static_cast<int64_t>(v2.size()), Md5(v1));
    if (!patch) throw std::runtime_error(name + ": the packer made no patch");
    row.patch = static_cast<uint64_t>(patch->size);

    const fs::path peers = h.Root() / "peers";
    LauncherHarness::WriteFile(peers / "old", v1);
    LauncherHarness::WriteFile(peers / "new", v2);
    if (AvailableKiB() / 1024 > static_cast<long>(18 * (v2.size() >> 20) + 512)) {
        Run({"bsdiff", (peers / "old").string(), (peers / "new").string(), (peers / "bsdiff.patch").string()},
            "bsdiff");
        row.bsdiff = FileSize(peers / "bsdiff.patch");
    }
    Run({"xdelta3", "-e", "-9", "-f", "-s", (peers / "old").string(), (peers / "new").string(),
         (peers / "xdelta.patch").string()},
        "xdelta3");
    row.xdelta = FileSize(peers / "xdelta.patch");

    testsupport::NginxServer limited(h.ServerRoot(), "limit_rate 10m;", true);
    std::tie(row.updateWhole, row.bytesWhole) = Update(h, limited, snapshot, {"--no-patches"});
    std::tie(row.updatePatched, row.bytesPatched) = Update(h, limited, snapshot, {});
    row.applyMiBs = ApplySpeed(h.Root(), v1, h.ContentDir() / patch->path, Md5(v2), v2.size(), row.applyAnonKiB);
    return row;
}

std::string Kib(uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1024);
    return buf;
}

long RssAnonKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return 0;
}

// The child side of the apply speed: one apply of the frame onto target, its seconds on stdout.
int ApplyChild(char** argv) {
    PatchApplier::Job job;
    job.target = argv[2];
    job.root = engine::ParentFolder(job.target);
    job.frame = argv[3];
    job.md5 = argv[4];
    job.size = std::stoll(argv[5]);
    job.base = PatchApplier::FileStamp::Of(job.target);
    job.windowLogMax = engine::Zstd::WindowLogFor(uint64_t{256} << 20);
    // The digest library loads its configuration on first use; the launcher has used it long before.
    (void)engine::Md5Hex("", 0);
    // The anonymous memory is sampled while the apply runs: the mapped files' pages are not in it.
    std::atomic<bool> done{false};
    long peakAnon = 0;
    std::thread sampler([&] {
        while (!done) {
            peakAnon = std::max(peakAnon, RssAnonKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    PatchApplier::Apply(job);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    std::printf("%.6f %ld\n", seconds, peakAnon);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--apply") return ApplyChild(argv);
    try {
        const fs::path work = fs::temp_directory_path() / ("patch-bench-" + std::to_string(::getpid()));
        fs::create_directories(work);
        std::printf("%-42s %10s %10s %10s %10s %7s %7s %7s %12s %12s %7s %8s %8s %8s %8s\n", "case", "file KiB",
                    "patch KiB", "bsdiff KiB", "xdelta KiB", "vs peer", "pack s", "+prev s", "whole KiB", "patched KiB",
                    "share", "whole s", "patch s", "MiB/s", "anon KiB");
        auto print = [](const Row& r) {
            const uint64_t peer = r.bsdiff ? std::min(r.bsdiff, r.xdelta) : r.xdelta;
            std::printf("%-42s %10s %10s %10s %10s %7.2f %7.2f %7.2f %12s %12s %6.1f%% %8.2f %8.2f %8.0f %8ld\n",
                        r.name.c_str(), Kib(r.size).c_str(), Kib(r.patch).c_str(),
                        r.bsdiff ? Kib(r.bsdiff).c_str() : "skipped", Kib(r.xdelta).c_str(),
                        static_cast<double>(r.patch) / static_cast<double>(peer), r.packPlain, r.packPatched,
                        Kib(r.bytesWhole).c_str(), Kib(r.bytesPatched).c_str(),
                        100.0 * static_cast<double>(r.bytesPatched) / static_cast<double>(r.bytesWhole), r.updateWhole,
                        r.updatePatched, r.applyMiBs, r.applyAnonKiB);
            std::fflush(stdout);
        };
        print(Measure("(a) 50 MiB bundle, 10 of 1,000 pictures", Bundle(work, 1), Bundle(work, 2)));
        print(Measure("(b) 1 MiB JSON, one value", Json(1), Json(2)));
        print(Measure("(c) Lua module archive, one script", LuaArchive(work, 1), LuaArchive(work, 2)));
        print(Measure("(d) 100 MiB, 1 % in 20 places", Large(1), Large(2)));
        fs::remove_all(work);
        std::printf(
            "patch KiB: the packer's patch of the case's file; vs peer: against the smaller of bsdiff and xdelta3 -9;\n"
            "pack s: mirto-pack content without and with --previous; whole/patched KiB: every byte the server sent\n"
            "for the update (version record, lists, index, files or patches); share: patched over whole; whole s /\n"
            "patch s: the launcher's wall time for the update at 10 MiB/s; MiB/s: apply speed on one core; anon KiB:\n"
            "the apply process's peak anonymous memory (the mapped files' pages apart).\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PatchBench: %s\n", e.what());
        return 1;
    }
    return 0;
}
