// Package update: downloads the whole main package as one archive into "temp.zip" in the
// persistent data folder, extracts it over the data folder and deletes the archive.
#include "Main/update/DownLoadManager.h"
#include "Main/update/ZipUtilitys.h"

#include "Core/config/GameConfig.h"
#include "Core/webview/WebViewController.h"

#include "engine/core/Application.h"
#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/net/WebRequest.h"
#include "engine/webview/HostPage.h"

#include <algorithm>
#include <memory>

namespace {

// The download itself fills the bar only this far; the module check that follows takes it to 1.
constexpr float MAX_DOWNLOAD_PROGRESS = 0.97f;

// Takes a fraction, not a percentage: 0.5 gives "50.00%".
std::string Percent(float fraction) { return engine::FormatFixed(static_cast<double>(fraction) * 100.0, 2) + "%"; }

} // namespace

engine::Routine DownLoadManager::DownloadZipAndUpdate(std::string gameName, FloatCallback strongUpdateCallback,
                                                      Callback DownLoadcallBack) {
    const std::string dataPath = GameConfig::DataPath();
    const std::string url = GameConfig::WebUrl() + gameName + ".zip";
    const std::string persistentPath = engine::Application::PersistentDataPath();
    const std::string tempZip = persistentPath + "/temp.zip";

    engine::HostPage::Call("UnityCallJsLoadStart");
    // Owned by this frame: released however the routine ends, also when its host goes away.
    std::unique_ptr<engine::WebRequest> request = engine::WebRequest::Get(url);
    request->DownloadToFile(tempZip, false);
    request->Send();
    while (!request->IsDone()) {
        const float progress = std::min(request->DownloadProgress(), MAX_DOWNLOAD_PROGRESS);
        engine::Log::Info(gameName + " download progress: " + Percent(progress));
        if (strongUpdateCallback) strongUpdateCallback(progress);
        co_await engine::NextFrame{};
    }

    if (request->Result() != engine::WebRequestResult::Success) {
        engine::Log::Error("Error downloading " + gameName + " update: " + request->Error());
        co_return;
    }
    request.reset();

    engine::HostPage::Call("UnityCallJsLoadEnd");
    if (WebViewController* bridge = WebViewController::Ianstance.Get()) bridge->CallJsLoadEnd();
    else engine::Log::Warning("the web-view bridge is gone; its page is not told that the download ended");

    if (auto refused = SignedContentRefusesFile(gameName + ".zip", tempZip)) {
        engine::Log::Error("package archive " + *refused + "; the update is tried again at the next start");
        engine::RemoveAll(tempZip);
        co_return;
    }
    engine::Log::Error("开始解压资源包:" + persistentPath);
    engine::Log::Error("正在解压,请勿关闭应用");
    bool complete = false;
    try {
        complete = ZipUtilitys::UnzipFile(tempZip, dataPath);
    } catch (const std::exception& e) {
        engine::Log::Error("package archive \"" + tempZip + "\" cannot be opened: " + e.what());
    }
    // A damaged archive is a failed update, like a failed download: with the archive gone and no
    // completion call, neither the local record nor the preference changes, so the next start
    // downloads the package again.
    engine::RemoveAll(tempZip);
    if (!complete) {
        engine::Log::Error("package " + gameName + " was not extracted completely; the update is tried again at the next start");
        co_return;
    }
    engine::Log::Error("资源包解压完成");
    engine::Log::Error("已删除临时资源包:" + tempZip);
    if (DownLoadcallBack) DownLoadcallBack();
    engine::Log::Info(gameName + " update completed!");
}
