// Shared set-up of the content-update tests: a temporary app folder with packaged content, a data
// folder, a preference store and a content server on 127.0.0.1, and an engine on a manual clock (the
// flow's tests) or on real time (the transfer tests: the network needs it; every wait is bounded).
// Launch() builds the launcher scene (the orchestrator, the web-view bridge and a boot host) and
// starts the flow; AddOrchestrator() puts only the orchestrator and its pump on a scene object.
#pragma once

#include "Main/update/ContentSettleFlush.h"
#include "Main/update/ContentSettleMarker.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"
#include "Core/webview/WebViewController.h"

#include "engine/core/Clock.h"
#include "engine/core/LogSinks.h"
#include "engine/core/Md5.h"
#include "engine/device/Application.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace updatetest {

namespace fs = std::filesystem;

using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Where this build's content base URL points below the server root.
inline const std::string CONTENT = "/Download/Phone/Android_NoAdjust/StreamingAssets/";

struct FileSpec {
    std::string path;
    std::string data;
};

inline std::string Slurp(const fs::path& path) {
    return fs::is_regular_file(path) ? testsupport::ReadFile(path) : "<missing>";
}

inline void Spit(const fs::path& path, const std::string& data) { testsupport::WriteFile(path, data); }

inline std::string Md5(const std::string& data) { return engine::Md5Hex(data.data(), data.size()); }

// One line of a file list for that content: "path|md5|size".
inline std::string ListLine(const std::string& name, const std::string& data) {
    return name + "|" + Md5(data) + "|" + std::to_string(data.size()) + "\n";
}

// A file list for the files: "path|md5|size" lines, each ended by eol.
inline std::string ListText(const std::vector<FileSpec>& files, const std::string& eol = "\n") {
    std::string text;
    for (const auto& f : files) text += f.path + "|" + Md5(f.data) + "|" + std::to_string(f.data.size()) + eol;
    return text;
}

inline std::string VersionJson(int large, int zip, int small, const std::vector<std::string>& modules = {}) {
    std::string list;
    for (const auto& m : modules) list += std::string(list.empty() ? "" : ",") + "{\"gameName\":\"" + m + "\"}";
    return "{\"largeVersion\":" + std::to_string(large) + ",\"zipVersion\":" + std::to_string(zip) +
           ",\"smallVersion\":" + std::to_string(small) + ",\"moudleList\":[" + list + "]}";
}

struct Message {
    std::string fileName;
    std::string text;
    float fraction;
};

// Stands in for the boot component: hosts the start routine and pumps the download workers.
class BootHost : public engine::Component {
public:
    engine::WeakRef<DownLoadManager> manager;

protected:
    void OnFrame() override {
        if (auto* m = manager.Get()) m->Update();
    }
};

class UpdateFlowFixture : public ::testing::Test {
protected:
    enum class Time { Manual, Real };
    explicit UpdateFlowFixture(Time time = Time::Manual)
        : engine(time == Time::Manual ? std::shared_ptr<engine::Clock>(clock) : std::make_shared<engine::RealClock>()) {
    }

    void SetUp() override {
        scratch = std::make_unique<testsupport::ScratchDir>("update");
        root = scratch->Path();
        engine::Application::SetPersistentDataPath((root / "persistent").string());
        engine::Application::SetDataPath((root / "app").string());
        engine::Application::SetStreamingAssetsPath((root / "app" / "StreamingAssets").string());
        GameConfig::UseWindowsPaths(false);
        engine::PlayerPrefs::Open((root / "prefs.sqlite3").string());
        fs::create_directories(root / "www");
        fs::create_directories(root / "persistent");
        fs::create_directories(root / "app");
        server = std::make_unique<testsupport::TestServer>((root / "www").string());
        GameConfig::SetServerBaseUrl(server->BaseUrl());
    }

    void TearDown() override {
        if (HasFailure())
            for (const auto& r : log->Records())
                std::cerr << engine::LogLevelName(r.level) << ": " << r.message.substr(0, 300) << "\n";
        engine.DestroyAll();
        server.reset();
        engine::PlayerPrefs::Close();
        // The flush an update left running in the background removes its marker from this folder.
        EXPECT_TRUE(ContentSettleFlush::WaitIdle(60)) << "a background flush still runs";
        scratch.reset();
    }

    fs::path DataFolder() const { return root / "persistent" / "mirto"; }
    fs::path PackagedFolder() const { return root / "app" / "StreamingAssets"; }
    fs::path ContentFolder() const { return root / "www" / CONTENT.substr(1); }
    fs::path TempArchive() const { return root / "persistent" / "temp.zip"; }

    // The app's packaged content: the files, their list and the version record.
    void Package(const std::vector<FileSpec>& files, const std::string& version, const std::string& eol = "\n") {
        for (const auto& f : files) Spit(PackagedFolder() / f.path, f.data);
        Spit(PackagedFolder() / "files.txt", ListText(files, eol));
        Spit(PackagedFolder() / "version.txt", version);
    }
    // A data folder as an earlier run left it.
    void Local(const std::vector<FileSpec>& files, const std::string& version) {
        for (const auto& f : files) Spit(DataFolder() / f.path, f.data);
        Spit(DataFolder() / "version.txt", version);
    }
    void ServeVersion(const std::string& version) { Spit(ContentFolder() / "version.txt", version); }
    void ServeList(const std::string& listName, const std::vector<FileSpec>& files) {
        for (const auto& f : files) Spit(ContentFolder() / f.path, f.data);
        Spit(ContentFolder() / listName, ListText(files));
    }
    int Requests(const std::string& name, const std::string& method = "GET") const {
        return server->RequestCount(CONTENT + name, method);
    }
    // The URL path of a content file below the server root.
    std::string ContentUrlPath(const std::string& name) const { return CONTENT + name; }
    void Publish(const std::string& name, const std::string& data) { Spit(ContentFolder() / name, data); }

    // The orchestrator and a pump that gives its workers one turn per frame, as the boot component
    // does, on a scene object of their own; the flow is not started.
    DownLoadManager& AddOrchestrator() {
        orchestratorObject = &engine::GameObject::Create(engine, "scene");
        orchestrator = &orchestratorObject->AddComponent<DownLoadManager>();
        orchestratorObject->AddComponent<BootHost>().manager = orchestrator;
        return *orchestrator;
    }

    // Builds the first scene and starts the flow as the boot component does.
    DownLoadManager& Launch(bool withProgress = true) {
        done = outdated = 0;
        failures.clear();
        messages.clear();
        progress.clear();
        auto& launcher = engine::GameObject::Create(engine, "Launcher");
        auto& manager = launcher.AddComponent<DownLoadManager>();
        launcher.AddComponent<WebViewController>();
        auto& boot = launcher.AddComponent<BootHost>();
        boot.manager = &manager;
        manager.onDownLoad = [this](const std::string& file, const std::string& text, float fraction) {
            messages.push_back({file, text, fraction});
        };
        manager.onUpdateFailed = [this](const std::string& cause) { failures.push_back(cause); };
        DownLoadManager::FloatCallback onProgress;
        if (withProgress) onProgress = [this](float p) { progress.push_back(p); };
        boot.StartRoutine(manager.Start([this] { ++done; }, [this] { ++outdated; }, onProgress), "Start");
        return manager;
    }
    // A new run of the app over the same folders, store, server and settings.
    DownLoadManager& Relaunch() {
        EndRun();
        return Launch();
    }
    // The app is closed: its scene goes, and what the orchestrator kept for the run with it, as a
    // new process would start without it.
    void EndRun() {
        engine.DestroyAll();
        DownLoadManager::StrongUpdate = false;
        DownLoadManager::downloadFiles.clear();
    }

    // The extraction's progress values, in order.
    std::vector<float> ExtractionProgress() const {
        std::vector<float> out;
        for (const auto& m : messages)
            if (m.text == "正在解压资源:") out.push_back(m.fraction);
        return out;
    }

    bool RunUntilEnded(double seconds = 20.0) {
        return engine.RunUntil([this] { return done + outdated > 0; }, seconds);
    }
    bool RunUntil(const std::function<bool()>& finished, double seconds = 20.0) {
        return engine.RunUntil(finished, seconds);
    }
    // Frames for a while without stepping the clock: lets anything that is not timed happen.
    void RunFrames(int frames) {
        for (int i = 0; i < frames; ++i) engine.RunFrame();
    }

    // Every test reads the flow's lines here; a failing test prints them.
    engine::ScopedLogCapture log;
    std::unique_ptr<testsupport::ScratchDir> scratch;
    fs::path root;
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine;
    std::unique_ptr<testsupport::TestServer> server;
    // Set by AddOrchestrator.
    engine::GameObject* orchestratorObject = nullptr;
    DownLoadManager* orchestrator = nullptr;

    int done = 0;
    int outdated = 0;
    std::vector<Message> messages;
    std::vector<std::string> failures; // causes passed to onUpdateFailed
    std::vector<float> progress;
};

} // namespace updatetest
