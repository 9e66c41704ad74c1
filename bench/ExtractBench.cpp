// First-run extraction of 10,000 packaged files of 4 KiB through the launcher's start routine
// (one file per frame, headless frames following at once), side by side with `cp -r` of the
// same tree. Run: build/bench/ExtractBench
#include "Main/update/DownLoadManager.h"
#include "support/ScratchDir.h"

#include "Core/config/GameConfig.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/device/Application.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int FILE_COUNT = 10000;
constexpr size_t FILE_SIZE = 4096;

// The packaged input that both benchmarks read. Members initialise in declaration order, so
// scratch must stay above root, which takes its path from it.
struct Tree {
    testsupport::ScratchDir scratch{"extractbench"};
    fs::path root = scratch.Path();
    fs::path packaged;
    fs::path data;

    Tree() {
        packaged = root / "app" / "StreamingAssets";
        data = root / "persistent" / "mirto";
        std::string list;
        std::string bytes(FILE_SIZE, '\0');
        for (int i = 0; i < FILE_COUNT; ++i) {
            // Makes the content repeatable without a random source: byte k of file i is (i * 31 +
            // k * 7) mod 256, so byte 2 of file 1 is 31 + 14 = 45. Files whose numbers differ by
            // 256 hold the same bytes.
            for (size_t k = 0; k < FILE_SIZE; ++k) bytes[k] = static_cast<char>((i * 31 + k * 7) & 0xff);
            // Spreads the files over 100 folders of 100 each; file 1234 becomes res/34/f1234.bin.
            std::string path = "res/" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".bin";
            fs::create_directories((packaged / path).parent_path());
            std::ofstream(packaged / path, std::ios::binary) << bytes;
            // One line per file, as path|MD5|size. The digest comes from the buffer just written,
            // so nothing is read back.
            list += path + "|" + engine::Md5Hex(bytes.data(), bytes.size()) + "|" + std::to_string(FILE_SIZE) + "\n";
        }
        std::ofstream(packaged / "files.txt", std::ios::binary) << list;
        std::ofstream(packaged / "version.txt", std::ios::binary)
            << "{\"largeVersion\":1,\"zipVersion\":-1,\"smallVersion\":1,\"moudleList\":[]}";
        fs::create_directories(root / "persistent");
    }
};

// Builds the tree on the first call and keeps it until exit. Both benchmarks call this ahead of
// their timed loop, so writing the 10,000 files is never measured.
Tree& SharedTree() {
    static Tree tree;
    return tree;
}

void BM_FirstRunExtraction(benchmark::State& state) {
    Tree& tree = SharedTree();
    engine::Log::ClearSinks();
    engine::Application::SetPersistentDataPath((tree.root / "persistent").string());
    engine::Application::SetDataPath((tree.root / "app").string());
    GameConfig::UseWindowsPaths(false);
    // Nothing listens here: the version check that follows the extraction is not measured.
    GameConfig::SetServerBaseUrl("http://127.0.0.1:9");
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, every iteration after the first would find the previous one's output and
        // no longer be a first run.
        fs::remove_all(tree.data);
        state.ResumeTiming();
        engine::Engine engine;
        auto& launcher = engine::GameObject::Create(engine, "Launcher");
        auto& manager = launcher.AddComponent<DownLoadManager>();
        // Looks at the disk only once the last file is in, so the harness adds no work per frame.
        bool extracted = false;
        manager.onDownLoad = [&](const std::string&, const std::string&, float fraction) {
            if (fraction >= 1.0f) extracted = true;
        };
        manager.StartRoutine(manager.Start(nullptr, nullptr, nullptr));
        const fs::path record = tree.data / "version.txt";
        // Needs both signals: a reported fraction of 1 and version.txt on disk. The && leaves the
        // file system alone until the first holds.
        if (!engine.RunUntil([&] { return extracted && fs::exists(record); }, 600.0))
            state.SkipWithError("extraction did not end");
        state.PauseTiming();
        engine.DestroyAll();
        state.ResumeTiming();
    }
    // Five iterations count as 50,000 items, so the reported rate is files per second.
    state.SetItemsProcessed(state.iterations() * FILE_COUNT);
}

void BM_CpRecursive(benchmark::State& state) {
    Tree& tree = SharedTree();
    const fs::path target = tree.root / "cp-copy";
    const std::string command = "cp -r '" + tree.packaged.string() + "' '" + target.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        // If the target existed, cp -r would put the tree in a subfolder of it instead of creating
        // it afresh.
        fs::remove_all(target);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetItemsProcessed(state.iterations() * FILE_COUNT);
}

} // namespace

// Wall time is needed for a fair comparison: cp works in a child process, whose CPU time the
// benchmark's own CPU clock does not include.
BENCHMARK(BM_FirstRunExtraction)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CpRecursive)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
