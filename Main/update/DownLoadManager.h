// The update orchestrator: a scene component of the first scene that owns every step bringing
// the data folder up to date with the content server: the start routine and version check, the
// first-run extraction, the file-list syncs and their per-frame pump, the module check and the
// package update. Its definitions are split into one source file per flow.
// Thread rule: main thread only; every routine it starts is hosted by this component and ends
// with it. Lifetime: one per scene; Instance reads as absent once it is destroyed.
#pragma once

#include "Core/config/Version.h"
#include "Core/utils/ProgressCallback.h"
#include "Main/update/ContentManifest.h"
#include "Main/update/FileListMap.h"
#include "Main/update/NotiData.h"
#include "Main/update/ThreadManager.h"

#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DownLoadManager : public engine::Component {
public:
    using Callback = std::function<void()>;
    using FloatCallback = std::function<void(float)>;
    using BoolCallback = std::function<void(bool)>;

    static inline engine::WeakRef<DownLoadManager> Instance;
    static inline bool StrongUpdate = false;
    // Local paths of every file whose download completed during this run; never cleared.
    static inline std::vector<std::string> downloadFiles;

    ProgressCallback onDownLoad;
    int64_t allSize = 0;
    std::map<std::string, std::unique_ptr<ThreadManager>> threadDic;

    DownLoadManager() = default;
    ~DownLoadManager() override;

    // WebUrl + "version.txt?v=" + a fresh stamp, on every read.
    static std::string versionUrl();
    static std::string localVerPath();

    // --- version check and update flow ---
    engine::Routine Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback);

    // --- file-list sync ---
    void DownLoadGameFiles(const std::string& fileName, Callback callBack);
    engine::Routine RequestFile(std::string fileTxt, Callback onFinsh);
    engine::Routine UpdateRescesource(std::string fileName, FileListMap entries, Callback onFinsh);
    engine::Routine CheckSubGameRequestFile(std::string fileTxt, BoolCallback onFinsh);
    engine::Routine CheckSubGameUpdateRescesource(FileListMap entries, BoolCallback onFinsh);
    // The per-frame pump: one turn for every worker.
    void Update();
    void BeginDownload(ThreadManager& threadManager, const std::string& url, const std::string& file);
    static bool IsDownOK(const std::string& file);
    void OnThreadCompleted(const NotiData& data);
    void ShowMessage(const std::string& fileName, const std::string& msg, float progress);
    // The list entry a queued download of that local path is for, while it is queued.
    const RomateFileInfo* QueuedEntry(const std::string& localPath) const;

    // Restores the statics to their start values (tests).
    static void ResetStatics();

protected:
    void OnAwake() override;

private:
    // What one version check and the steps finishing it share.
    struct VersionCheckState {
        Callback callBack;
        Callback UpdateCallback;
        FloatCallback strongUpdateCallback;
        std::string romateText;
        Version romateVer;
        std::string localVerPath;
        Version localVer;
    };

    engine::Routine CheckVersion(Callback callBack, FloatCallback strongUpdateCallback, Callback UpdateCallback);
    void AfterPackage(std::shared_ptr<VersionCheckState> state);
    void PackageDone(std::shared_ptr<VersionCheckState> state);
    void AfterSync(std::shared_ptr<VersionCheckState> state);
    void SyncDone(std::shared_ptr<VersionCheckState> state);

    // List entries of queued downloads by local path: the worker records them for resuming once
    // its HEAD answer gave a validator.
    std::map<std::string, RomateFileInfo> m_QueuedEntries;

    // Signed content (DownLoadManagerManifest.cpp): the manifest the newest version check trusted.
    std::optional<ContentManifest> m_SignedManifest;
    engine::Routine AcceptSignedManifest(std::string versionText, std::string& error);
    // Why bytes fetched as name must not be used; nullopt when they may (always with signing off).
    std::optional<std::string> SignedContentRefuses(const std::string& name, std::string_view bytes) const;
    std::optional<std::string> SignedContentRefusesFile(const std::string& name, const std::string& path) const;
    // With signing on, deletes a completed download that does not match its list entry: true
    // when it must be fetched again.
    bool RefuseUnverifiedDownload(const std::string& localPath);

    engine::Routine OnExtractResource();
    engine::Routine CheckSubGame(Version version, Callback action, FloatCallback action2);
    engine::Routine DownloadZipAndUpdate(std::string gameName, FloatCallback strongUpdateCallback, Callback DownLoadcallBack);
};
