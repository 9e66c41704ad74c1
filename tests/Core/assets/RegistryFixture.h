// A data folder of small bundles and a manifest for the asset-service tests, an engine on a
// manual clock, and a fresh registry per test. Bundles: each key holds a texture "tex", a sprite
// "icon" cut from it, a material "mat", a text "notes" and a template "Panel".
#pragma once

#include "Core/assets/MaterialManager.h"
#include "Core/assets/ResourceManager.h"
#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/PngCodec.h"
#include "engine/core/LogSinks.h"
#include "engine/core/ProcessState.h"
#include "engine/device/Application.h"
#include "engine/routine/Task.h"
#include "engine/runtime/Engine.h"
#include "tools/zip/ZipArchiveWriter.h"

#include "ScratchDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace assettest {

// Encodes a w by h image with every byte set to 200. Pixels take four bytes, so 8 by 4 needs 8 * 4
// * 4 = 128 of them; the width is widened to size_t first so that the product is not computed in
// int.
inline std::vector<uint8_t> Png(int w, int h) {
    return engine::PngCodec::Encode(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 200));
}

inline std::vector<uint8_t> SampleBundle(const std::string& name) {
    ZipArchiveWriter zip;
    zip.Add("bundle.json", R"({"format": 1, "bundle": ")" + name + R"(", "assets": [
      {"name": "tex", "type": "texture", "entry": "tex.png"},
      {"name": "icon", "type": "sprite", "texture": "tex", "rect": [0, 0, 4, 4]},
      {"name": "mat", "type": "material", "entry": "mat.mat.json"},
      {"name": "ImageGray_mat", "type": "material", "entry": "mat.mat.json"},
      {"name": "notes", "type": "text", "entry": "notes.bytes"},
      {"name": "Panel", "type": "template", "entry": "Panel.prefab.json"}]})");
    zip.Add("tex.png", Png(8, 4), ZipCompression::Store);
    zip.Add("mat.mat.json", std::string(R"({"format": 1, "color": [0.5, 0.5, 0.5, 1]})"));
    zip.Add("notes.bytes", std::string("notes of ") + name);
    zip.Add("Panel.prefab.json", std::string(R"({"format": 1, "objects": [{"name": "Panel", "parent": -1}]})"));
    return zip.Finish();
}

// What a captured task left behind, shared by the coroutine that fills it and the test that polls
// it. done is set last, after the value or the error, so a test that has seen it true can read
// either.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    // Rethrows the stored exception to get at its text, and gives an empty string when there is
    // none. An exception not derived from std::exception passes on to the caller.
    std::string Message() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& ex) {
            return ex.what();
        }
        return {};
    }
};

// Awaits the task and stores its result or its exception, so a failing task does not throw out of
// the coroutine. Both parameters are taken by value: they live in the coroutine's frame and stay
// valid across suspensions.
template <class T>
engine::Task<void> CaptureInto(engine::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// The counterpart of CaptureInto for tasks without a result: value becomes true on success and
// stays empty on failure.
inline engine::Task<void> CaptureVoid(engine::Task<void> task, std::shared_ptr<Outcome<bool>> out) {
    try {
        co_await std::move(task);
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

class RegistryTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    testsupport::ScratchDir data{"mirto-assets"};
    engine::ScopedLogCapture log;

    void SetUp() override { engine::Application::SetPersistentDataPath(data.Path().string()); }

    ResourceManager& Rm() { return ResourceManager::Instance(); }
    // A new registry, made on the next Rm(), as in a fresh process (the other services start over too).
    void FreshRegistry() { engine::ProcessState::Reset(); }
    // The data folder as GameConfig::DataPath() gives it (the persistent folder + "mirto/").
    std::string Base() const { return (data / "mirto").string() + "/"; }
    std::filesystem::path Folder() const { return data / "mirto"; }

    void WriteBundle(const std::string& key, const std::string& name = "B") {
        auto bytes = SampleBundle(name);
        std::filesystem::create_directories((Folder() / key).parent_path());
        testsupport::WriteFile(Folder() / key, std::string(bytes.begin(), bytes.end()));
    }
    // deps: key -> its full dependency list; every key also gets a bundle file.
    void WriteManifest(const std::map<std::string, std::vector<std::string>>& deps,
                       const std::vector<std::string>& variants = {}) {
        engine::BundleManifest manifest;
        for (const auto& [key, all] : deps) manifest.AddBundle({key, all, all});
        manifest.SetVariants(variants);
        ZipArchiveWriter zip;
        zip.Add("bundle.json", std::string(R"({"format": 1, "bundle": "StreamingAssets", "assets": [
          {"name": "AssetBundleManifest", "type": "manifest", "entry": "manifest.json"}]})"));
        zip.Add("manifest.json", manifest.Serialize());
        auto bytes = zip.Finish();
        std::filesystem::create_directories(Folder());
        testsupport::WriteFile(Folder() / "StreamingAssets", std::string(bytes.begin(), bytes.end()));
        for (const auto& [key, all] : deps) WriteBundle(key);
    }
    // Bundle mode with the data folder as the base location, without the manifest.
    void InitializeBundleMode() {
        Rm().Initialize(true);
        Rm().m_BaseDownloadingURL = Base();
    }
    // Bundle mode with the manifest loaded from the data folder.
    void InitializeWithManifest() {
        InitializeBundleMode();
        auto manifestRecord = Rm().LoadAssetBundle("StreamingAssets");
        Rm().manifest = engine::AssetCast<engine::BundleManifest>(
            manifestRecord->m_AssetBundle->LoadAsset("AssetBundleManifest", engine::AssetType::BundleManifest));
        ASSERT_TRUE(Rm().manifest);
    }

    // The registry's reference count for a key, or 0 when it has no record of the bundle. A load
    // adds a reference, so tests read it as the number of loads that have not been given back.
    int Count(const std::string& key) {
        auto it = Rm().bundles->find(key);
        return it == Rm().bundles->end() ? 0 : it->second->m_ReferencedCount;
    }

    // Starts the task and returns the outcome it will fill; a test then waits for done with
    // RunUntil. The coroutine holds its own pointer to the outcome, so the outcome lasts even if
    // the caller lets go of it.
    template <class T>
    std::shared_ptr<Outcome<T>> Start(engine::Task<T> task) {
        auto out = std::make_shared<Outcome<T>>();
        engine::StartTask(CaptureInto<T>(std::move(task), out));
        return out;
    }
    std::shared_ptr<Outcome<bool>> StartVoid(engine::Task<void> task) {
        auto out = std::make_shared<Outcome<bool>>();
        engine::StartTask(CaptureVoid(std::move(task), out));
        return out;
    }
    // Runs paced frames (sleeping on network activity) until done() holds; bounded by real time.
    bool RunUntil(const std::function<bool()>& done, double timeoutSeconds = 30.0) {
        return engine.RunUntil(done, timeoutSeconds);
    }
};

} // namespace assettest
