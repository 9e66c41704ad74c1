// Bundles against the standard tools, each side a whole process (this program re-executed, or
// the peer), measured the same way (wall time and the child's peak resident memory):
//   - opening a 50 MiB bundle of 1,000 PNG textures and looking one texture up, from the file and
//     from memory, against listing the same archive with `unzip -l`;
//   - opening, looking up and decoding one texture, and decoding the same PNG alone, against
//     ImageMagick's `/usr/bin/convert x.png rgba:-` (called by that path: a `convert` earlier on
//     the PATH may be something else; its -version must name ImageMagick);
//   - the same look-up in a 5 MiB bundle of 100 textures, to show that memory follows the asset
//     looked up, not the bundle.
// BUNDLEBENCH_DIR picks the work folder.
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleIndex.h"
#include "engine/assets/ByteSource.h"
#include "engine/assets/ImageDecoder.h"
#include "engine/assets/PngCodec.h"
#include "engine/assets/Texture.h"
#include "engine/core/FileUtil.h"
#include "support/ChildProcess.h"
#include "tools/zip/ZipArchiveWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace engine;

namespace {

constexpr int SIDE = 116; // 116x116 RGBA noise: about 53 KB of PNG each
const std::string LOOKED_UP = "tex_0050";

fs::path g_Work;
std::string g_Self;
std::map<std::string, testsupport::ChildResult> g_Best;
std::map<std::string, double> g_InProcessUs; // best in-process time a side reported

std::vector<uint8_t> NoisePng(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgba(static_cast<size_t>(SIDE) * SIDE * 4);
    for (auto& b : rgba) b = static_cast<uint8_t>(rng());
    return PngCodec::Encode(SIDE, SIDE, rgba);
}

void WriteBundle(const fs::path& path, int textures) {
    BundleIndex index;
    index.bundle = "Bench";
    ZipArchiveWriter zip;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    for (int i = 0; i < textures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "tex_%04d", i);
        BundleIndexEntry e;
        e.name = name;
        e.type = AssetType::Texture;
        e.entry = std::string(name) + ".png";
        entries.emplace_back(e.entry, NoisePng(static_cast<uint32_t>(i)));
        e.size = entries.back().second.size();
        index.assets.push_back(e);
        if (e.name == LOOKED_UP) {
            auto& png = entries.back().second;
            AtomicWriteFile((g_Work / "x.png").string(),
                            std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                            Durability::AtomicOnly);
        }
    }
    zip.Add(BundleIndex::ENTRY, index.Serialize());
    for (auto& [entry, bytes] : entries) zip.Add(entry, bytes, ZipCompression::Store);
    auto bytes = zip.Finish();
    AtomicWriteFile(path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    Durability::AtomicOnly);
    std::fprintf(stderr, "%s: %d textures, %.1f MiB\n", path.c_str(), textures,
                 static_cast<double>(bytes.size()) / 1048576.0);
}

// The side of this program, in a child process.
int RunSide(const std::string& mode, const std::string& file) {
    if (mode == "--decode-png") {
        std::string png = ReadFileBytes(file);
        DecodedImage image = ImageDecoder::Decode(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()), file);
        return fwrite(image.rgba.data(), 1, image.rgba.size(), stdout) == image.rgba.size() ? 0 : 3;
    }
    std::unique_ptr<AssetBundle> bundle;
    if (mode == "--memory") {
        std::vector<uint8_t> bytes(static_cast<size_t>(FileLength(file)));
        auto source = ByteSource::OpenFile(file);
        source->ReadAt(0, bytes.data(), bytes.size());
        // With the bytes in memory (as after a download), the open and the look-up alone.
        auto start = std::chrono::steady_clock::now();
        bundle = AssetBundle::LoadFromMemory(std::move(bytes), file);
        AssetRef<Texture> t = bundle ? bundle->LoadAsset<Texture>(LOOKED_UP) : AssetRef<Texture>();
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "in-process %.0f\n", us);
    } else {
        bundle = AssetBundle::LoadFromFile(file);
    }
    if (!bundle) return 2;
    AssetRef<Texture> texture = bundle->LoadAsset<Texture>(LOOKED_UP);
    if (!texture) return 2;
    if (mode == "--decode") {
        const auto& pixels = texture->Pixels();
        if (texture->IsPlaceholder() || fwrite(pixels.data(), 1, pixels.size(), stdout) != pixels.size()) return 3;
    }
    return 0;
}

void Measure(benchmark::State& state, const std::string& label, std::vector<std::string> args) {
    testsupport::ChildOptions options;
    options.stdoutPath = "/dev/null";
    options.stderrPath = (g_Work / "side.err").string();
    testsupport::ChildResult best{1e9, 0, 0};
    (void)testsupport::RunChild(args, options); // warm-up: caches and page tables as for every later run
    for (auto _ : state) {
        testsupport::ChildResult r = testsupport::RunChild(args, options);
        if (!r.Succeeded()) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            return;
        }
        state.SetIterationTime(r.seconds);
        std::ifstream err(options.stderrPath);
        std::string word;
        double us = 0;
        if (err >> word >> us && word == "in-process" && (!g_InProcessUs.count(label) || us < g_InProcessUs[label]))
            g_InProcessUs[label] = us;
        if (r.seconds < best.seconds) best.seconds = r.seconds;
        best.maxRssKiB = std::max(best.maxRssKiB, r.maxRssKiB);
    }
    state.counters["peak_MiB"] = static_cast<double>(best.maxRssKiB) / 1024.0;
    g_Best[label] = best;
}

bool ImageMagickPresent() {
    FILE* p = popen("/usr/bin/convert -version 2>/dev/null", "r");
    if (!p) return false;
    char line[256] = {};
    bool found = fgets(line, sizeof line, p) && std::string(line).find("ImageMagick") != std::string::npos;
    pclose(p);
    return found;
}

void Row(const char* what, const std::string& ours, const std::string& peer) {
    auto o = g_Best.find(ours), p = g_Best.find(peer);
    if (o == g_Best.end()) return;
    std::printf("%-44s %9.2f ms %8.1f MiB", what, o->second.seconds * 1e3,
                static_cast<double>(o->second.maxRssKiB) / 1024.0);
    if (p != g_Best.end())
        std::printf("   | %-20s %9.2f ms %8.1f MiB   ours/peer time %.2f", peer.c_str(), p->second.seconds * 1e3,
                    static_cast<double>(p->second.maxRssKiB) / 1024.0, o->second.seconds / p->second.seconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--make") {
        // Built in a child, so that the parent stays small: a child's peak memory counts what it
        // inherited from the parent before its exec.
        g_Work = argv[2];
        WriteBundle(g_Work / "small.unity3d", 100);
        WriteBundle(g_Work / "big.unity3d", 1000);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]).rfind("--", 0) == 0 && std::string(argv[1]) != "--benchmark_filter")
        return RunSide(argv[1], argv[2]);
    g_Self = fs::canonical("/proc/self/exe").string();
    const char* dir = std::getenv("BUNDLEBENCH_DIR");
    g_Work = fs::path(dir ? dir : fs::temp_directory_path().string()) / ("bundlebench-" + std::to_string(getpid()));
    fs::create_directories(g_Work);
    const std::string big = (g_Work / "big.unity3d").string(), small = (g_Work / "small.unity3d").string();
    const std::string png = (g_Work / "x.png").string();
    if (!testsupport::RunChild({g_Self, "--make", g_Work.string()}).Succeeded()) return 1;
    ::sync(); // no write-back of the new files during the measurements
    bool magick = ImageMagickPresent();
    if (!magick) std::fprintf(stderr, "/usr/bin/convert is not ImageMagick: the decoding comparison is skipped\n");

    std::vector<std::pair<std::string, std::vector<std::string>>> sides = {
        {"open+lookup file 50M", {g_Self, "--file", big}},
        {"open+lookup memory 50M", {g_Self, "--memory", big}},
        {"unzip -l 50M", {"unzip", "-l", big}},
        {"open+lookup file 5M", {g_Self, "--file", small}},
        {"open+lookup+decode file 50M", {g_Self, "--decode", big}},
        {"decode x.png", {g_Self, "--decode-png", png}},
    };
    if (magick) sides.push_back({"convert x.png rgba:-", {"/usr/bin/convert", png, "rgba:-"}});
    for (auto& [label, args] : sides)
        benchmark::RegisterBenchmark(label.c_str(),
                                     [label = label, args = args](benchmark::State& s) { Measure(s, label, args); })
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nbest of 20 runs, each a whole process:\n");
    Row("open + look up one texture, from the file", "open+lookup file 50M", "unzip -l 50M");
    Row("open + look up one texture, from memory", "open+lookup memory 50M", "unzip -l 50M");
    if (g_InProcessUs.count("open+lookup memory 50M"))
        std::printf("%-44s %9.2f ms (in the process, bytes already in memory)\n",
                    "  of which open + look up from memory", g_InProcessUs["open+lookup memory 50M"] / 1e3);
    Row("open + look up, 5 MiB bundle (file)", "open+lookup file 5M", "");
    Row("open + look up + decode one texture", "open+lookup+decode file 50M", "convert x.png rgba:-");
    Row("decode x.png alone", "decode x.png", "convert x.png rgba:-");
    fs::remove_all(g_Work);
    return 0;
}
