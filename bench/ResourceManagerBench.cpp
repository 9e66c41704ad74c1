// Cost of the bundle registry's loads, in microseconds: an asset of a bundle already registered,
// synchronously and as a Task (which yields once, so one engine frame is part of it); a first load
// of a bundle with 5 dependencies (6 bundle files read whole and opened, then released so each
// round loads them again), synchronously and as a Task (6 file:// reads through web requests);
// and the same single-asset loads in built-in resources mode. Log lines go to a sink that drops
// them, so the trace lines cost their formatting but no output.
#include "Core/assets/ResourceManager.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/PngCodec.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/runtime/Engine.h"
#include "tools/zip/ZipArchiveWriter.h"

#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class DropSink final : public engine::LogSink {
public:
    void Write(engine::LogLevel, std::string_view) override {}
};

std::vector<uint8_t> Bundle(const std::string& name) {
    ZipArchiveWriter zip;
    zip.Add("bundle.json", R"({"format": 1, "bundle": ")" + name + R"(", "assets": [
      {"name": "tex", "type": "texture", "entry": "tex.png"},
      {"name": "notes", "type": "text", "entry": "notes.bytes"}]})");
    zip.Add("tex.png", engine::PngCodec::Encode(64, 64, std::vector<uint8_t>(64 * 64 * 4, 90)), ZipCompression::Store);
    zip.Add("notes.bytes", testsupport::Pattern(16 << 10));
    return zip.Finish();
}

struct Fixture {
    testsupport::ScratchDir dir{"mirto-rm-bench"};
    engine::Engine engine{std::make_shared<engine::ManualClock>()};

    Fixture() {
        engine::Log::ClearSinks();
        engine::Log::AddSink(std::make_shared<DropSink>());
        engine::ProcessState::Reset();
        engine::BundleManifest manifest;
        std::vector<std::string> deps;
        for (int i = 0; i < 5; ++i) deps.push_back("gameres/d" + std::to_string(i) + ".unity3d");
        manifest.AddBundle({"gameres/p.unity3d", deps, deps});
        for (auto& d : deps) manifest.AddBundle({d, {}, {}});
        ZipArchiveWriter zip;
        zip.Add("bundle.json", std::string(R"({"format": 1, "bundle": "StreamingAssets", "assets": [
          {"name": "AssetBundleManifest", "type": "manifest", "entry": "manifest.json"}]})"));
        zip.Add("manifest.json", manifest.Serialize());
        Write("StreamingAssets", zip.Finish());
        Write("gameres/p.unity3d", Bundle("p"));
        for (auto& d : deps) Write(d, Bundle(d));

        ResourceManager& rm = ResourceManager::Instance();
        rm.Initialize(true);
        rm.m_BaseDownloadingURL = dir.Path().string() + "/";
        auto record = rm.LoadAssetBundle("StreamingAssets");
        rm.manifest = engine::AssetCast<engine::BundleManifest>(
            record->m_AssetBundle->LoadAsset("AssetBundleManifest", engine::AssetType::BundleManifest));
        engine.GetService<engine::BuiltinResources>().RegisterAsset(
            "Hall/Textures/tex", std::make_unique<engine::Texture>("tex", 4, 4, std::vector<uint8_t>(64, 1)));
    }
    ~Fixture() { engine::ProcessState::Reset(); }
    void Write(const std::string& key, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories((dir / key).parent_path());
        testsupport::WriteFile(dir / key, std::string(bytes.begin(), bytes.end()));
    }
    template <class T>
    T Await(engine::Task<T> task) {
        std::optional<T> out;
        engine::StartTask([](engine::Task<T> t, std::optional<T>& o) -> engine::Task<void> {
            o.emplace(co_await std::move(t));
        }(std::move(task), out));
        engine.RunUntil([&] { return out.has_value(); }, 30.0);
        return std::move(*out);
    }
};

void BM_SyncAssetOfRegisteredBundle(benchmark::State& state) {
    Fixture f;
    ResourceManager& rm = ResourceManager::Instance();
    // Registers the bundle before the loop, so its file reads stay out of the timing and only the
    // asset load is measured.
    rm.LoadAssetBundle("p");
    for (auto _ : state) benchmark::DoNotOptimize(rm.LoadTexture("p", "tex").Get());
}

void BM_AsyncAssetOfRegisteredBundle(benchmark::State& state) {
    Fixture f;
    ResourceManager& rm = ResourceManager::Instance();
    rm.LoadAssetBundle("p");
    // The time includes the wrapper coroutine and the engine frames that Await runs, not just the
    // manager's work.
    for (auto _ : state) benchmark::DoNotOptimize(f.Await(rm.LoadTextureAsync("p", "tex")).Get());
}

void BM_SyncFirstLoadWithFiveDependencies(benchmark::State& state) {
    Fixture f;
    ResourceManager& rm = ResourceManager::Instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rm.LoadAssetBundle("p").get());
        // Releasing p and running a frame happen with the clock stopped. Without the release,
        // later rounds would find p already registered and no longer measure a first load.
        state.PauseTiming();
        rm.UnloadAssetBundle("p", true);
        f.engine.RunFrame();
        state.ResumeTiming();
    }
}

void BM_AsyncFirstLoadWithFiveDependencies(benchmark::State& state) {
    Fixture f;
    ResourceManager& rm = ResourceManager::Instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.Await(rm.LoadAssetBundleAsync("p")).get());
        state.PauseTiming();
        rm.UnloadAssetBundle("p", true);
        f.engine.RunFrame();
        state.ResumeTiming();
    }
}

void BM_SyncAssetBuiltinMode(benchmark::State& state) {
    Fixture f;
    ResourceManager& rm = ResourceManager::Instance();
    // Overrides the bundle mode set by the fixture, so the first argument below is a resource
    // folder instead of a bundle name.
    rm.Initialize(false);
    for (auto _ : state) benchmark::DoNotOptimize(rm.LoadTexture("Hall/Textures", "tex").Get());
}

void BM_AsyncAssetBuiltinMode(benchmark::State& state) {
    Fixture f;
    ResourceManager& rm = ResourceManager::Instance();
    rm.Initialize(false);
    for (auto _ : state) benchmark::DoNotOptimize(f.Await(rm.LoadTextureAsync("Hall/Textures", "tex")).Get());
}

} // namespace

BENCHMARK(BM_SyncAssetOfRegisteredBundle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AsyncAssetOfRegisteredBundle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFirstLoadWithFiveDependencies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AsyncFirstLoadWithFiveDependencies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncAssetBuiltinMode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AsyncAssetBuiltinMode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
