// The start routine and the version check: decides whether the packaged content must be
// extracted, then compares the server's version record with the local one and finishes each
// outcome (module check, the local record and the "ZipVersion" preference, the completion call).
#include "Main/update/DownLoadManager.h"

#include "Main/update/ContentPath.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"
#include "Core/webview/WebViewController.h"
#include "Main/update/SignedContentSettings.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/device/Application.h"
#include "engine/net/WebFetch.h"
#include "engine/prefs/PlayerPrefs.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

constexpr const char* VERSION_CAPTION = "正在检查版本:";
constexpr const char* ZIP_VERSION_KEY = "ZipVersion";
constexpr const char* PACKAGE_NAME = "Hall";
constexpr const char* MAIN_FILE_LIST = "files.txt";
// Fixed pause between two version checks; unlike the list fetch, which spaces its attempts with
// RetryBackoff, it does not vary.
constexpr double RETRY_SECONDS = 1.0;

// The local record, or nullopt (logged) when it cannot be read: then it counts as missing.
std::optional<Version> ReadLocalRecord(const std::string& path) {
    // The exception stops here on purpose: passed on, it would reach the catch in Start and fail
    // the update, while nullopt lets Start recover by extracting the packaged content.
    try {
        if (auto record = Version::ReadFile(path)) return record;
        engine::Log::Error("local version record \"" + path + "\" is empty; the packaged content is extracted again");
    } catch (const std::exception& e) {
        engine::Log::Error(std::string(e.what()) + "; the packaged content is extracted again");
    }
    return std::nullopt;
}

// Turns a missing bridge into an exception, so that the catch in CheckVersion ends the update with
// a readable reason instead of a null dereference.
WebViewController& Bridge() {
    WebViewController* bridge = WebViewController::Ianstance.Get();
    if (!bridge) throw std::runtime_error("the package update needs the web-view bridge, which does not exist");
    return *bridge;
}

} // namespace

// True where the packaged record is read through a WebFetch rather than the file functions. On
// Android packaged assets sit inside the application archive, and a WebGL build reaches them over
// HTTP, so a plain file check would not find them.
bool DownLoadManager::FetchesPackagedRecord() {
    auto platform = engine::Application::Platform();
    return platform == engine::RuntimePlatform::Android || platform == engine::RuntimePlatform::WebGLPlayer;
}

// Stricter than ReadLocalRecord: a packaged record that is empty or does not parse throws, since
// there is nothing further to fall back to. The path is put into the message because the parser
// sees only the text.
Version DownLoadManager::ParsePackagedRecord(const std::string& path, std::string_view text) {
    std::optional<Version> record;
    try {
        record = Version::FromJson(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("packaged version record \"" + path + "\" cannot be read: " + e.what());
    }
    if (!record) throw std::runtime_error("packaged version record \"" + path + "\" is empty");
    return *record;
}

// Runs before the version check and leaves a readable local record for it: extraction is chosen
// when that record is missing, unreadable or of another large version than the package. Only then
// does CheckVersion start, as a separate routine that takes over the three callbacks.
engine::Routine DownLoadManager::Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback) {
    try {
        if (!GameConfig::IsUpdate) {
            FinishFlow(callBack);
            co_return;
        }
        // Must come before CheckVersion starts, which reads m_RestartedUnsettled to decide whether
        // matching versions still need a repair.
        CheckSettled();
        const std::string localPath = localVerPath();
        bool extract = false;
        if (!engine::FileExists(localPath)) {
            engine::Log::Error("本地没有版本文件,开始解压资源");
            extract = true;
        } else if (std::optional<Version> local = ReadLocalRecord(localPath)) {
            const std::string packagedPath = GameConfig::AppContentPath() + "version.txt";
            std::string packagedText;
            if (FetchesPackagedRecord()) {
                auto fetch =
                    std::make_unique<engine::WebFetch>(packagedPath, UpdateSettings::Current().maxVersionRecordBytes);
                co_await *fetch;
                packagedText = fetch->Text();
                engine::Log::Error("www.text==================" + engine::Log::Quote(packagedText));
                // Thrown rather than retried: the record belongs to the installed package, so a
                // failed read ends the update, unlike a failed fetch from the server in
                // CheckVersion.
                if (!fetch->Error().empty())
                    throw std::runtime_error("packaged version record \"" + packagedPath +
                                             "\" cannot be read: " + fetch->Error());
            } else {
                if (!engine::FileExists(packagedPath))
                    throw std::runtime_error("packaged version record \"" + packagedPath + "\" is missing");
                packagedText = engine::ReadFileBytes(packagedPath);
            }
            const Version packaged = ParsePackagedRecord(packagedPath, packagedText);
            engine::Log::Error(
                "version.largeVersion=============" + std::to_string(packaged.largeVersion) +
                "===========localVerson.largeVersion==============" + std::to_string(local->largeVersion));
            // Any difference counts, not only a newer package: packaged 3 over local 2 extracts,
            // and so does packaged 2 over local 3. The small and zip versions play no part here.
            extract = packaged.largeVersion != local->largeVersion;
        } else {
            extract = true;
        }
        // Hosted by this component, not by the caller: the extraction ends with the orchestrator.
        if (extract) co_await StartRoutine(OnExtractResource(), "OnExtractResource");
        // The awaited routine also returns after a failed extraction, so the flag is what tells
        // the two outcomes apart.
        if (m_UpdateFailed) co_return;
        (void)StartRoutine(
            CheckVersion(std::move(callBack), std::move(strongUpdateCallback), std::move(UpdateCallback)),
            "CheckVersion");
    } catch (const std::exception& e) {
        // Hosted by the boot component: the failure is reported through the orchestrator.
        FailUpdate(std::string("start: ") + e.what());
    }
}

// Takes the strong-update callback before the update callback, the reverse of Start's order. One
// call makes one attempt: it either schedules a new attempt and ends, or picks exactly one outcome
// from the three version numbers.
engine::Routine DownLoadManager::CheckVersion(Callback callBack, FloatCallback strongUpdateCallback,
                                              Callback UpdateCallback) {
    try {
        engine::Log::Error("CheckVersion---------------------------" + versionUrl());
        ShowMessage("", VERSION_CAPTION, 0.0f);

        auto fetch = std::make_unique<engine::WebFetch>(versionUrl(), UpdateSettings::Current().maxVersionRecordBytes);
        co_await *fetch;

        // A record that does not read is no better than no answer: both are tried again.
        std::string error = fetch->Error();
        // Stays empty unless the text parses. An empty result also sets the error, so the
        // dereference further down is reached only with a value.
        std::optional<Version> remote;
        if (error.empty()) {
            try {
                remote = Version::FromJson(fetch->Text());
                if (!remote) error = "the version record is empty";
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        // A refused manifest is retried like a record that does not read.
        if (error.empty() && SignedContentSettings::RequireSignedContent)
            co_await AcceptSignedManifest(fetch->Text(), error);
        // Fetch, parse and manifest check share one error string, and each step runs only while it
        // is still empty, so the first reason is the one reported.
        if (!error.empty()) {
            error = engine::Log::Quote(error);
            engine::Log::Error(versionUrl() + error);
            ShowMessage("", VERSION_CAPTION + error, 0.0f);
            // Ends the retries only when the setting is on and the TLS problem counts as a
            // refusal; other errors are tried again without a limit on attempts.
            if (UpdateSettings::Current().EndOnRefusedServer && engine::RefusesServer(fetch->Request().TlsProblem())) {
                FailUpdate("version check: " + error);
                co_return;
            }
            // The next attempt is a new routine and this one ends. The callbacks are moved into
            // it, so nothing after that call may use them.
            co_await engine::WaitSeconds{RETRY_SECONDS};
            (void)StartRoutine(
                CheckVersion(std::move(callBack), std::move(strongUpdateCallback), std::move(UpdateCallback)),
                "CheckVersion");
            co_return;
        }

        // Shared because the package, sync and module steps finish long after this routine has
        // ended; each lambda holds its own reference and keeps the state alive.
        auto state = std::make_shared<VersionCheckState>();
        state->callBack = std::move(callBack);
        state->UpdateCallback = std::move(UpdateCallback);
        state->strongUpdateCallback = std::move(strongUpdateCallback);
        // Kept as received, so the local record later written is the server's own text and not one
        // rebuilt from the parsed fields.
        state->romateText = fetch->Text();
        state->romateVer = *remote;
        state->localVerPath = localVerPath();
        // No fallback to extraction here, since Start has already dealt with a bad record: one
        // that is still empty or unreadable fails the update.
        std::optional<Version> local = Version::ReadFile(state->localVerPath);
        if (!local) throw std::runtime_error("local version record \"" + state->localVerPath + "\" is empty");
        state->localVer = *local;
        fetch.reset();

        // Without a stored value -1 stands in, so a first start with a local zipVersion of 4
        // compares -1 with 4 and takes the package branch.
        const int zipVersion =
            engine::PlayerPrefs::HasKey(ZIP_VERSION_KEY) ? engine::PlayerPrefs::GetInt(ZIP_VERSION_KEY) : -1;

        // The order of the branches matters: a large version mismatch overrides everything, then
        // the package, and the small version is compared only when both agree. This branch calls
        // neither FinishFlow nor callBack and leaves the local record as it is.
        if (state->romateVer.largeVersion != state->localVer.largeVersion) {
            engine::Log::Error("大版本号不一致,需要更新应用");
            StrongUpdate = true;
            if (state->UpdateCallback) state->UpdateCallback();
        } else if (zipVersion != state->localVer.zipVersion) {
            engine::Log::Error("开始下载=========================");
            // Called before the download routine starts, so a missing bridge throws while nothing
            // has been fetched yet.
            Bridge().CallJsLoadStart();
            (void)StartRoutine(DownloadZipAndUpdate(
                                   PACKAGE_NAME, state->strongUpdateCallback, [this, state] { AfterPackage(state); },
                                   state->romateVer.zipVersion),
                               "DownloadZipAndUpdate");
        } else if (state->romateVer.smallVersion == state->localVer.smallVersion) {
            engine::Log::Error("版本号一致,不需要更新");
            // CodeModuleDamaged comes last because it digests files, which is skipped when a
            // repair is due anyway. RepairThen runs its callback even without a local list, so the
            // flow still ends.
            if (repairOnStart || m_RestartedUnsettled || CodeModuleDamaged())
                RepairThen([this, state] { FinishFlow(state->callBack); });
            else
                FinishFlow(state->callBack);
        } else {
            engine::Log::Error("小版本号不一致,开始更新资源文件");
            // The local record is still the old one during the sync. An interrupted run therefore
            // finds the small versions different at the next start and compares the files again.
            DownLoadGameFiles(MAIN_FILE_LIST, [this, state] { AfterSync(state); });
        }

    } catch (const std::exception& e) {
        FailUpdate(std::string("version check: ") + e.what());
    }
}

// The module check stands between the package and the record, so the new version is not recorded
// before CheckSubGame calls back.
void DownLoadManager::AfterPackage(std::shared_ptr<VersionCheckState> state) {
    (void)StartRoutine(CheckSubGame(
                           state->romateVer, [this, state] { PackageDone(state); }, state->strongUpdateCallback),
                       "CheckSubGame");
}

// Record first, preference second: if the write throws, the preference keeps its old value and the
// flow is not finished as a success.
void DownLoadManager::PackageDone(std::shared_ptr<VersionCheckState> state) {
    engine::Log::Error("写入本地版本文件:" + state->localVerPath);
    engine::AtomicWriteFile(state->localVerPath, state->romateText);
    // The value read before this write, as the next check compares it with the new local record.
    engine::PlayerPrefs::SetInt(ZIP_VERSION_KEY, state->localVer.zipVersion);
    FinishFlow(state->callBack);
}

// Runs after the main list's files have arrived and its local copy is written, since RequestFile
// wraps this callback in that write.
void DownLoadManager::AfterSync(std::shared_ptr<VersionCheckState> state) {
    engine::Log::Error("资源文件更新完成,开始检查子游戏");
    (void)StartRoutine(CheckSubGame(
                           state->romateVer, [this, state] { SyncDone(state); }, state->strongUpdateCallback),
                       "CheckSubGame");
}

// Leaves the preference alone, which equalled the old local zipVersion on this path. With 4 stored
// and a new record saying 5, the next start finds 4 against 5 and takes the package branch.
void DownLoadManager::SyncDone(std::shared_ptr<VersionCheckState> state) {
    engine::Log::Error("写入本地版本文件:" + state->localVerPath);
    engine::AtomicWriteFile(state->localVerPath, state->romateText);
    FinishFlow(state->callBack);
}
