/*
 * Decides at start-up what must be updated and carries the file and package updates through to a
 * new local version record. Start has the packaged content extracted when the local record is
 * missing, unreadable or of another large version, then hands over to CheckVersion through the
 * host. CheckVersion fetches the server's record, tries again in a new routine after a failure,
 * and compares the large, zip and small versions in that order. The local record is written after
 * the sub-game check, so a run cut short before that meets the old record again. The finishing
 * steps share one State, which m_Flow also holds for Reenter.
 */
#include "Main/update/VersionCheck.h"

#include "Main/update/ContentMirrors.h"
#include "Main/update/ContentRepair.h"
#include "Main/update/ContentSettleState.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/PackagedRecord.h"
#include "Main/update/SignedContentGate.h"
#include "Main/update/SignedContentSettings.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"
#include "Core/webview/WebViewController.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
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
// The pause before the version record is asked for again; it stays the same however many failures
// came before.
constexpr double RETRY_SECONDS = 1.0;

// The local record, or nullopt (logged) when it cannot be read: then it counts as missing.
std::optional<Version> ReadLocalRecord(const std::string& path) {
    try {
        if (auto record = Version::ReadFile(path)) return record;
        engine::Log::Error("local version record \"" + path + "\" is empty; the packaged content is extracted again");
    } catch (const std::exception& e) {
        engine::Log::Error(std::string(e.what()) + "; the packaged content is extracted again");
    }
    return std::nullopt;
}

WebViewController& Bridge() {
    // Looked up at each use and checked for null; the exception reaches CheckVersion's handler,
    // which ends the update with this message.
    WebViewController* bridge = WebViewController::Ianstance.Get();
    if (!bridge) throw std::runtime_error("the package update needs the web-view bridge, which does not exist");
    return *bridge;
}

} // namespace

engine::Routine VersionCheck::Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback) {
    try {
        // With updates switched off the flow finishes at once: no record is read, nothing is
        // extracted and the server is not asked.
        if (!GameConfig::IsUpdate) {
            m_Host.FinishFlow(callBack);
            co_return;
        }
        m_Settle.CheckSettled();
        const std::string localPath = DownLoadManager::localVerPath();
        bool extract = false;
        if (!engine::FileExists(localPath)) {
            engine::Log::Error("本地没有版本文件,开始解压资源");
            extract = true;
        } else if (std::optional<Version> local = ReadLocalRecord(localPath)) {
            const std::string packagedPath = GameConfig::AppContentPath() + "version.txt";
            std::string packagedText;
            if (PackagedRecord::FetchedByWeb()) {
                auto fetch =
                    std::make_unique<engine::WebFetch>(packagedPath, UpdateSettings::Current().maxVersionRecordBytes);
                // Suspends until the packaged record has arrived. A fetch error is thrown below
                // rather than retried, and the handler at the end turns it into a failed update.
                co_await *fetch;
                packagedText = fetch->Text();
                engine::Log::Error("www.text==================" + engine::Log::Quote(packagedText));
                if (!fetch->Error().empty())
                    throw std::runtime_error("packaged version record \"" + packagedPath +
                                             "\" cannot be read: " + fetch->Error());
            } else {
                if (!engine::FileExists(packagedPath))
                    throw std::runtime_error("packaged version record \"" + packagedPath + "\" is missing");
                packagedText = engine::ReadFileBytes(packagedPath);
            }
            const Version packaged = PackagedRecord::Parse(packagedPath, packagedText);
            engine::Log::Error(
                "version.largeVersion=============" + std::to_string(packaged.largeVersion) +
                "===========localVerson.largeVersion==============" + std::to_string(local->largeVersion));
            // Only the large version counts, and any difference will do: packaged 3 against local
            // 2 extracts, and so does packaged 2 against local 3. Differing small or zip versions
            // alone leave the extracted content in place.
            extract = packaged.largeVersion != local->largeVersion;
        } else {
            // The record exists but could not be read; ReadLocalRecord has already logged why.
            extract = true;
        }
        // Hosted by this component, not by the caller: the extraction ends with the orchestrator.
        if (extract) co_await m_Host.StartRoutine(m_Host.OnExtractResource(), "OnExtractResource");
        // The extraction can end with the update marked as failed without throwing here; going on
        // would start a version check on top of that failure.
        if (m_Host.UpdateFailed()) co_return;
        (void)m_Host.StartRoutine(
            m_Host.CheckVersion(std::move(callBack), std::move(strongUpdateCallback), std::move(UpdateCallback)),
            "CheckVersion");
    } catch (const std::exception& e) {
        // Hosted by the boot component: the failure is reported through the orchestrator.
        m_Host.FailUpdate(std::string("start: ") + e.what());
    }
}

// Takes the float callback second, where Start takes it last. One call makes one attempt: it
// either picks an outcome, ends the update, or starts its successor after a pause.
engine::Routine VersionCheck::CheckVersion(Callback callBack, FloatCallback strongUpdateCallback,
                                           Callback UpdateCallback) {
    try {
        // The first mirror that answers gives the record (and the lists); each failure moves on.
        ContentMirrors& mirrors = ContentMirrors::Current();
        // Read once per attempt, so the fetch, its log lines and the mirror warning further down
        // all speak of the same mirror.
        const size_t mirror = mirrors.ReleaseMirror();
        auto versionUrl = [&] { return mirrors.OnMirror(DownLoadManager::versionUrl(), mirror); };
        engine::Log::Error("CheckVersion---------------------------" + versionUrl());
        m_Host.ShowMessage("", VERSION_CAPTION, 0.0f);

        auto fetch = std::make_unique<engine::WebFetch>(versionUrl(), UpdateSettings::Current().maxVersionRecordBytes);
        co_await *fetch;

        // A record that does not read is no better than no answer: both are tried again.
        std::string error = fetch->Error();
        std::optional<Version> remote;
        if (error.empty()) {
            try {
                // FromJson may give nothing or throw; both end up as text in error, so one branch
                // below handles them together with transport failures.
                remote = Version::FromJson(fetch->Text());
                if (!remote) error = "the version record is empty";
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        // A refused manifest is retried like a record that does not read.
        if (error.empty() && SignedContentSettings::RequireSignedContent)
            co_await m_Signed.AcceptSignedManifest(fetch->Text(), error);
        if (!error.empty()) {
            // Built from the unquoted error, before the next line quotes it for the log and the
            // message. When the transfer succeeded and only the content was refused, the kind
            // comes out as Unusable.
            UpdateRetry retry = UpdateRetry::Of("version record", fetch->Request(), error);
            error = engine::Log::Quote(error);
            engine::Log::Error(versionUrl() + error);
            mirrors.ReleaseMirrorFailed();
            m_Host.ShowMessage("", VERSION_CAPTION + error, 0.0f);
            // Checked before the failure is counted or reported as a retry: a server refused for
            // its identity ends the update here when the settings ask for that.
            if (UpdateSettings::Current().EndOnRefusedServer && engine::RefusesServer(fetch->Request().TlsProblem())) {
                m_Host.FailUpdate("version check: " + error);
                co_return;
            }
            // Counts failures in a row across the successive routines, which is why it is a
            // member: the third failure in a row reports attempt 3.
            retry.attempt = ++m_Failures;
            retry.nextRetrySeconds = RETRY_SECONDS;
            m_Host.ReportRetry(retry);
            co_await engine::WaitSeconds{RETRY_SECONDS};
            (void)m_Host.StartRoutine(
                m_Host.CheckVersion(std::move(callBack), std::move(strongUpdateCallback), std::move(UpdateCallback)),
                "CheckVersion");
            // The callbacks have been moved into the next check, so this routine must not go on to
            // use them.
            co_return;
        }

        // Reached only with a usable record; later failures count from 1 again.
        m_Failures = 0;
        if (mirror != 0)
            engine::Log::Warning("content from " + mirrors.Name(mirror) + ": the version record and the lists");
        auto state = std::make_shared<State>();
        state->callBack = std::move(callBack);
        state->UpdateCallback = std::move(UpdateCallback);
        state->strongUpdateCallback = std::move(strongUpdateCallback);
        // The text is kept as received because PackageDone and SyncDone write it out unchanged as
        // the new local record.
        state->romateText = fetch->Text();
        state->romateVer = *remote;
        state->localVerPath = DownLoadManager::localVerPath();
        // Read from disk again, since an extraction may have replaced it after Start looked.
        // Without a readable local record there is nothing to compare, and the update fails.
        std::optional<Version> local = Version::ReadFile(state->localVerPath);
        if (!local) throw std::runtime_error("local version record \"" + state->localVerPath + "\" is empty");
        state->localVer = *local;
        fetch.reset();
        // From here on FlowRecord returns this record's text and Reenter can restart the flow;
        // before a first successful check it has nothing to restart.
        m_Flow = state;

        // A device without the key gets -1, which differs from a local zip version of, say, 3, so
        // the package branch is taken if the large versions agree.
        const int zipVersion =
            engine::PlayerPrefs::HasKey(ZIP_VERSION_KEY) ? engine::PlayerPrefs::GetInt(ZIP_VERSION_KEY) : -1;

        if (state->romateVer.largeVersion != state->localVer.largeVersion) {
            engine::Log::Error("大版本号不一致,需要更新应用");
            // Comes before the other comparisons, so an outdated app downloads neither package nor
            // files. FinishFlow is not called and the local record stays as it is, so the next
            // check sees the same difference.
            DownLoadManager::StrongUpdate = true;
            if (state->UpdateCallback) state->UpdateCallback();
        } else if (zipVersion != state->localVer.zipVersion) {
            engine::Log::Error("开始下载=========================");
            Bridge().CallJsLoadStart();
            (void)m_Host.StartRoutine(m_Host.DownloadZipAndUpdate(
                                          PACKAGE_NAME, state->strongUpdateCallback,
                                          [this, state] { AfterPackage(state); }, state->romateVer.zipVersion),
                                      "DownloadZipAndUpdate");
        } else if (state->romateVer.smallVersion == state->localVer.smallVersion) {
            engine::Log::Error("版本号一致,不需要更新");
            // Equal versions say nothing about the files themselves, so a repair runs first when
            // it was requested, when the last start did not settle or when the code module is
            // damaged; the flow finishes after it.
            if (m_Host.repairOnStart || m_Settle.RestartedUnsettled() || ContentRepair::CodeModuleDamaged())
                m_Repair.RepairThen([this, state] { m_Host.FinishFlow(state->callBack); });
            else
                m_Host.FinishFlow(state->callBack);
        } else {
            engine::Log::Error("小版本号不一致,开始更新资源文件");
            // Any difference in the small version starts the sync, a lower number on the server
            // included. AfterSync runs once the files of the list are done.
            m_Host.DownLoadGameFiles(MAIN_FILE_LIST, [this, state] { AfterSync(state); });
        }

    } catch (const std::exception& e) {
        m_Host.FailUpdate(std::string("version check: ") + e.what());
    }
}

void VersionCheck::AfterPackage(std::shared_ptr<State> state) {
    (void)m_Host.StartRoutine(m_Host.CheckSubGame(
                                  state->romateVer, [this, state] { PackageDone(state); }, state->strongUpdateCallback),
                              "CheckSubGame");
}

void VersionCheck::PackageDone(std::shared_ptr<State> state) {
    engine::Log::Error("写入本地版本文件:" + state->localVerPath);
    // Written only now, after the package and the sub-game check; written earlier, a run stopped
    // in between would look up to date.
    engine::AtomicWriteFile(state->localVerPath, state->romateText);
    // The value read before this write, as the next check compares it with the new local record.
    engine::PlayerPrefs::SetInt(ZIP_VERSION_KEY, state->localVer.zipVersion);
    m_Host.FinishFlow(state->callBack);
}

void VersionCheck::AfterSync(std::shared_ptr<State> state) {
    engine::Log::Error("资源文件更新完成,开始检查子游戏");
    (void)m_Host.StartRoutine(m_Host.CheckSubGame(
                                  state->romateVer, [this, state] { SyncDone(state); }, state->strongUpdateCallback),
                              "CheckSubGame");
}

// Ends a file update like PackageDone ends a package update, but leaves "ZipVersion" alone because
// no package was fetched.
void VersionCheck::SyncDone(std::shared_ptr<State> state) {
    engine::Log::Error("写入本地版本文件:" + state->localVerPath);
    engine::AtomicWriteFile(state->localVerPath, state->romateText);
    m_Host.FinishFlow(state->callBack);
}

void VersionCheck::Reenter() {
    if (!m_Flow) return;
    // This reference keeps the callbacks alive while routines are stopped, whatever becomes of
    // m_Flow. They are copied, not moved, into the new check: m_Flow holds the old state until
    // that check reads a record, so a second call before then still finds them.
    const std::shared_ptr<State> flow = m_Flow;
    // Every routine of the flow stops at its next step (the caller's too); nothing of it writes
    // the local record any more.
    m_Host.StopAllRoutines();
    // Must come before the new check starts: a sync left running could still finish and call
    // AfterSync for the old record.
    m_Host.AbandonSyncs();
    (void)m_Host.StartRoutine(CheckVersion(flow->callBack, flow->strongUpdateCallback, flow->UpdateCallback),
                              "CheckVersion");
}
