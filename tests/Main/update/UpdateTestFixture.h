// Shared set-up of the content-update tests: a temporary data root and a content server folder
// served by a TestServer, a real engine (the network needs real time; every wait is bounded), the
// orchestrator on a scene object and a pump that gives its workers one turn per frame.
#pragma once

#include "support/ScratchDir.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"

#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Md5.h"
#include "engine/device/Application.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace updatetest {

namespace fs = std::filesystem;

using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::WriteFile;

inline std::string Md5(const std::string& data) { return engine::Md5Hex(data.data(), data.size()); }

// Calls the orchestrator's pump every frame, as the boot component does.
class PumpForTests : public engine::Component {
protected:
    void OnFrame() override {
        if (auto* m = DownLoadManager::Instance.Get()) m->Update();
    }
};

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = std::make_unique<testsupport::ScratchDir>("updatetest");
        root = scratch->Path();
        fs::create_directories(root / "www");
        fs::create_directories(root / "persistent");
        fs::create_directories(root / "app");
        engine::Application::Reset();
        engine::Application::SetPersistentDataPath((root / "persistent").string());
        engine::Application::SetDataPath((root / "app").string());
        GameConfig::Reset();
        Utils::ResetForTests();
        DownLoadManager::ResetStatics();
        UpdateSettings::Reset();
        server = std::make_unique<testsupport::TestServer>((root / "www").string());
        GameConfig::SetServerBaseUrl(server->BaseUrl());
        engine::PlayerPrefs::Open((root / "prefs.sqlite3").string());
        scene = &engine::GameObject::Create("scene");
        manager = &scene->AddComponent<DownLoadManager>();
        scene->AddComponent<PumpForTests>();
    }
    void TearDown() override {
        engine.DestroyAll();
        server.reset();
        engine::PlayerPrefs::Close();
        DownLoadManager::ResetStatics();
        UpdateSettings::Reset();
        GameConfig::Reset();
        Utils::ResetForTests();
        engine::Application::Reset();
        scratch.reset();
    }

    // The content server folder that WebUrl names on this build.
    fs::path ContentDir() const { return root / "www" / "Download/Phone/Android_NoAdjust/StreamingAssets"; }
    std::string ContentUrlPath(const std::string& name) const {
        return "/Download/Phone/Android_NoAdjust/StreamingAssets/" + name;
    }
    fs::path DataDir() const { return fs::path(GameConfig::DataPath()); }
    void Publish(const std::string& name, const std::string& data) { WriteFile(ContentDir() / name, data); }
    // Publishes the files and a list naming them with their digests and sizes.
    std::string ListLine(const std::string& name, const std::string& data) {
        return name + "|" + Md5(data) + "|" + std::to_string(data.size()) + "\n";
    }

    bool RunUntil(const std::function<bool()>& done, double seconds = 20.0) { return engine.RunUntil(done, seconds); }

    std::unique_ptr<testsupport::ScratchDir> scratch;
    fs::path root;
    engine::Engine engine;
    std::unique_ptr<testsupport::TestServer> server;
    engine::GameObject* scene = nullptr;
    DownLoadManager* manager = nullptr;
};

} // namespace updatetest
