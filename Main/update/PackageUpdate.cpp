#include "Main/update/PackageUpdate.h"

#include "Main/update/ContentMirrors.h"
#include "Main/update/ContentSettleState.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/FreeSpace.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/RetryBackoff.h"
#include "Main/update/SignedContentGate.h"
#include "Main/update/UpdateRetry.h"
#include "Main/update/UpdateSettings.h"
#include "Main/update/ZipUtilitys.h"

#include "Core/config/GameConfig.h"
#include "Core/webview/WebViewController.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/device/Application.h"
#include "engine/net/FileDownloadPolicy.h"
#include "engine/net/WebRequest.h"
#include "engine/webview/HostPage.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

// The download itself fills the bar only this far; the module check that follows takes it to 1.
constexpr float MAX_DOWNLOAD_PROGRESS = 0.97f;

std::string Percent(float fraction) { return engine::FormatFixed(static_cast<double>(fraction) * 100.0, 2) + "%"; }

std::optional<uint64_t> ParseLength(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return v;
}

std::string Validator(const engine::WebRequest& r) {
    if (auto etag = r.GetResponseHeader("ETag")) return *etag;
    if (auto lm = r.GetResponseHeader("Last-Modified")) return *lm;
    return {};
}

} // namespace

engine::Routine PackageUpdate::DownloadZipAndUpdate(std::string gameName, FloatCallback strongUpdateCallback,
                                                    Callback DownLoadcallBack, int zipVersion) {
    const std::string persistentPath = engine::Application::PersistentDataPath();
    const std::string tempZip = persistentPath + "/temp.zip";
    try {
        const std::string dataPath = GameConfig::DataPath();
        // Stamped with the archive generation: a cache serves each generation, never a stale one.
        const std::string url =
            ContentMirrors::Current().OnMirror(GameConfig::WebUrl() + gameName + ".zip?v=" + std::to_string(zipVersion),
                                               ContentMirrors::Current().ReleaseMirror());

        engine::HostPage::Call("UnityCallJsLoadStart");
        m_Shown = 0.0f;
        RetryBackoff backoff;
        uint64_t resumedFrom = 0;
        uint64_t failures = 0;
        while (true) {
            m_Failure.reset();
            co_await m_Host.StartRoutine(DownloadArchiveOnce(gameName, url, tempZip, strongUpdateCallback),
                                         "DownloadArchive");
            if (m_ArchiveDone) {
                // Under signed content an archive that is not the signed one is a failed package:
                // the server would only send the same bytes again, so the next start tries again.
                auto refused = m_Signed.RefusesFile(gameName + ".zip", tempZip);
                if (!refused) break;
                throw std::runtime_error("archive " + *refused + "; the next start tries again");
            }
            if (m_Host.UpdateFailed()) co_return;
            // Progress is what the failed attempt left on disk to resume from.
            const int64_t kept = engine::FileLength(tempZip);
            if (kept > 0 && static_cast<uint64_t>(kept) > resumedFrom) {
                resumedFrom = static_cast<uint64_t>(kept);
                backoff.Reset();
                failures = 0;
            }
            const double delay = backoff.NextDelay();
            if (m_Failure) {
                m_Failure->attempt = ++failures;
                m_Failure->nextRetrySeconds = delay;
                m_Host.ReportRetry(*m_Failure);
            }
            if (delay > 0)
                co_await engine::WaitSeconds{delay};
            else
                co_await engine::NextFrame{};
        }

        engine::HostPage::Call("UnityCallJsLoadEnd");
        if (WebViewController* bridge = WebViewController::Ianstance.Get())
            bridge->CallJsLoadEnd();
        else
            engine::Log::Warning("the web-view bridge is gone; its page is not told that the download ended");

        engine::Log::Error("开始解压资源包:" + persistentPath);
        engine::Log::Error("正在解压,请勿关闭应用");
        m_Settle.MarkUnsettled();
        bool complete = false;
        std::string why;
        try {
            complete = ZipUtilitys::UnzipFile(tempZip, dataPath);
            if (!complete) why = "the archive is damaged or does not fit its bounds";
        } catch (const std::exception& e) {
            why = e.what();
            engine::Log::Error("package archive \"" + tempZip + "\" cannot be extracted: " + why);
        }
        // A damaged archive is a failed update: with the archive gone and no completion call,
        // neither the local record nor the preference changes, so the next start downloads it again.
        engine::RemoveAll(tempZip);
        PartialDownloadRecord::Remove(tempZip);
        if (!complete) {
            m_Host.FailUpdate("package " + gameName + " was not extracted completely (" + why +
                              "); the update is tried again at the next start");
            co_return;
        }
        engine::Log::Error("资源包解压完成");
        engine::Log::Error("已删除临时资源包:" + tempZip);
        if (DownLoadcallBack) DownLoadcallBack();
        engine::Log::Info(gameName + " update completed!");
    } catch (const std::exception& e) {
        // Nothing of a failed package is kept: a partial archive would hold the disk it filled.
        try {
            engine::RemoveAll(tempZip);
            PartialDownloadRecord::Remove(tempZip);
        } catch (const std::exception& removal) {
            engine::Log::Error(removal.what());
        }
        m_Host.FailUpdate("package " + gameName + ": " + e.what());
    }
}

engine::Routine PackageUpdate::DownloadArchiveOnce(std::string gameName, std::string url, std::string tempZip,
                                                   FloatCallback strongUpdateCallback) {
    m_ArchiveDone = false;
    const uint64_t cap = UpdateSettings::Current().maxArchiveBytes;

    // The archive's length and version, then a resumed GET guarded by that version.
    auto head = engine::WebRequest::Head(url);
    head->Send();
    co_await *head;
    if (!head->Error().empty()) {
        engine::Log::Error("Error downloading " + gameName + " update: " + engine::Log::Quote(head->Error()));
        m_Failure = UpdateRetry::Of("package " + gameName, *head);
        co_return;
    }
    const std::optional<uint64_t> announced = ParseLength(head->GetResponseHeader("Content-Length"));
    const std::string validator = Validator(*head);
    head.reset();
    // The signed manifest says what the archive is; an answer that disagrees is not the archive.
    const std::optional<uint64_t> signedSize = m_Signed.SignedSize(gameName + ".zip");
    if (signedSize && announced && *announced != *signedSize)
        engine::Log::Warning("the server announces " + std::to_string(*announced) + " bytes for " + gameName +
                             ".zip, the signed manifest " + std::to_string(*signedSize) +
                             "; the manifest's size is used");
    const std::optional<uint64_t> length = signedSize ? signedSize : announced;
    if (length && *length > cap)
        throw std::runtime_error("the archive's " + std::to_string(*length) + " bytes exceed the cap of " +
                                 std::to_string(cap));
    // No body may outgrow the archive's known size, or the cap when none is known.
    const uint64_t whole = length.value_or(cap);

    // A link planted at the archive's place is removed, never written through.
    std::error_code linkError;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(tempZip, linkError))) {
        engine::Log::Warning("\"" + tempZip + "\" is a symbolic link; the link is removed, not followed");
        engine::RemoveAll(tempZip);
        PartialDownloadRecord::Remove(tempZip);
    }
    std::optional<PartialDownloadRecord> record = PartialDownloadRecord::Read(tempZip);
    int64_t onDisk = engine::FileLength(tempZip);
    if (onDisk > 0 && (!record || record->validator.empty() || record->validator != validator ||
                       (length && static_cast<uint64_t>(onDisk) > *length))) {
        // Bytes of another archive, or of one whose version is unknown: start over.
        engine::RemoveAll(tempZip);
        onDisk = 0;
    }
    const uint64_t L = onDisk > 0 ? static_cast<uint64_t>(onDisk) : 0;
    FreeSpace::Require(engine::Application::PersistentDataPath(), length ? *length - std::min(*length, L) : 0,
                       "the package archive");
    PartialDownloadRecord fresh;
    fresh.size = length ? static_cast<int64_t>(*length) : -1;
    fresh.validator = validator;
    fresh.Write(tempZip);
    if (length && L == *length) {
        m_ArchiveDone = true;
        co_return;
    }

    std::unique_ptr<engine::WebRequest> request = engine::WebRequest::Get(url);
    request->SetRequestHeader("Range", "bytes=" + std::to_string(L) + "-");
    if (L > 0 && !validator.empty()) request->SetRequestHeader("If-Range", validator);
    request->DownloadToFile(tempZip, true);
    const engine::FileDownloadPolicy policy{L, length};
    engine::BodyDisposition disposition = engine::BodyDisposition::Discard;
    engine::WebRequest* raw = request.get();
    const uint64_t refused = UpdateSettings::Current().maxMemoryBodyBytes;
    request->OnResponseHeaders([&disposition, policy, raw, whole, refused, L](const engine::WebRequest& r) {
        disposition = policy.Decide(r);
        if (disposition == engine::BodyDisposition::Discard)
            raw->SetMaxBodyBytes(refused);
        else
            raw->SetMaxBodyBytes(disposition == engine::BodyDisposition::Append ? whole - std::min(whole, L) : whole);
        return disposition;
    });
    request->Send();
    auto report = [&] {
        // What the archive on disk holds, never bytes past its bound; the bar holds its place
        // while a failed attempt's bytes are taken back.
        uint64_t received = disposition == engine::BodyDisposition::Discard ? 0 : request->StoredBytes();
        uint64_t have = (disposition == engine::BodyDisposition::Append ? L : 0) + received;
        float p = length && *length > 0 ? static_cast<float>(static_cast<double>(have) / static_cast<double>(*length))
                                        : request->DownloadProgress();
        p = std::clamp(p, m_Shown, MAX_DOWNLOAD_PROGRESS);
        m_Shown = p;
        engine::Log::Info(gameName + " download progress: " + Percent(p));
        if (strongUpdateCallback) strongUpdateCallback(p);
        return received;
    };
    while (!request->IsDone()) {
        report();
        co_await engine::NextFrame{};
    }
    report();
    // A body longer than the archive can be is no archive, and asking again would only bring the
    // same bytes again: the package fails for this run.
    if (request->BodyCapped() && disposition != engine::BodyDisposition::Discard)
        throw std::runtime_error("the archive's body passes the cap of " + std::to_string(whole) + " bytes" +
                                 (signedSize ? " (its size in the signed manifest)"
                                  : length   ? " (its announced length)"
                                             : ""));
    if (request->Result() != engine::WebRequestResult::Success || disposition == engine::BodyDisposition::Discard) {
        std::string error = request->Error().empty() ? "the answer does not fit the archive on disk" : request->Error();
        engine::Log::Error("Error downloading " + gameName + " update: " + engine::Log::Quote(error));
        m_Failure = UpdateRetry::Of("package " + gameName, *request, error);
        co_return;
    }
    const int64_t total = engine::FileLength(tempZip);
    if (length && total != static_cast<int64_t>(*length)) {
        const std::string error = std::to_string(total) + " of " + std::to_string(*length) + " bytes arrived";
        engine::Log::Error("Error downloading " + gameName + " update: " + error);
        m_Failure = UpdateRetry::Of("package " + gameName, *request, error);
        co_return;
    }
    m_ArchiveDone = true;
}
