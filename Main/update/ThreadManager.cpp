#include "Main/update/ThreadManager.h"

#include "Main/update/DownLoadManager.h"
#include "Main/update/NotiConst.h"
#include "Main/update/PartialDownloadRecord.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/TextUtil.h"
#include "engine/net/FileDownloadPolicy.h"
#include "engine/net/WebRequest.h"

#include <charconv>
#include <optional>

namespace {

std::optional<uint64_t> ParseUnsigned(const std::optional<std::string>& text) {
    return text ? engine::ParseUnsigned(*text) : std::nullopt;
}

std::string Fmt(double d) { return engine::FormatDouble(d); }

} // namespace

ThreadManager::ThreadManager() : currDownFile(""), m_SyncEvent([this](const NotiData& d) { OnSyncEvent(d); }) {}

ThreadManager::~ThreadManager() {
    if (cor.IsRunning())
        if (auto* host = DownLoadManager::Instance.Get()) host->StopRoutine(cor);
}

void ThreadManager::AddEvent(ThreadEvent ev, Consumer consumer) {
    func = std::move(consumer);
    events.push_back(std::move(ev));
}

void ThreadManager::OnUpdate() {
    if (events.empty()) return;
    m_CurrentEvent = std::move(events.front());
    events.pop_front();
    try {
        if (m_CurrentEvent.Key == NotiConst::UPDATE_EXTRACT) OnExtractFile(m_CurrentEvent.evParams);
        else if (m_CurrentEvent.Key == NotiConst::UPDATE_DOWNLOAD) OnDownloadFile(m_CurrentEvent.evParams);
    } catch (const std::exception& ex) {
        engine::Log::Error(ex.what());
    }
}

void ThreadManager::OnSyncEvent(const NotiData& data) {
    if (func) func(data);
}

void ThreadManager::Notify(const char* name, NotiParam param) { m_SyncEvent(NotiData(name, std::move(param), this)); }

void ThreadManager::OnDownloadFile(const std::vector<std::string>& evParams) {
    if (evParams.size() < 2) throw std::runtime_error("UpdateDownload request without URL and local path");
    std::string url = evParams[0];
    currDownFile = evParams[1];
    if (cor.IsRunning())
        if (auto* host = DownLoadManager::Instance.Get()) host->StopRoutine(cor);
    first = true;
    m_DiskValidator.clear();
    StartAttempt(url, currDownFile);
}

void ThreadManager::OnExtractFile(const std::vector<std::string>& evParams) {
    engine::Log::Warning("Thread evParams: >>" + std::to_string(evParams.size()));
    Notify(NotiConst::UPDATE_DOWNLOAD, std::monostate{});
}

void ThreadManager::StartAttempt(const std::string& fileUrl, const std::string& localPath) {
    DownLoadManager* host = DownLoadManager::Instance.Get();
    if (!host) throw std::runtime_error("download worker has no orchestrator to host its routine");
    ++m_Attempts;
    cor = host->StartRoutine(DownLoad(fileUrl, localPath), "DownLoad");
}

engine::Routine ThreadManager::DownLoad(std::string fileUrl, std::string localPath) {
    // 1-3: the full length from a HEAD request.
    std::optional<uint64_t> fullLength;
    std::string validator;
    {
        auto head = engine::WebRequest::Head(fileUrl);
        head->Send();
        co_await *head;
        if (!head->Error().empty()) {
            engine::Log::Error("获取下载的文件大小失败");
            StartAttempt(fileUrl, localPath);
            co_return;
        }
        fullLength = ParseUnsigned(head->GetResponseHeader("Content-Length"));
        engine::Log::Info("下载文件大小" + (fullLength ? std::to_string(*fullLength) : std::string("?")));
        if (auto etag = head->GetResponseHeader("ETag")) validator = *etag;
        else if (auto lm = head->GetResponseHeader("Last-Modified")) validator = *lm;
    }

    // 4-7: resume after the bytes already on disk.
    int64_t localLength = engine::FileLength(localPath);
    uint64_t L = localLength > 0 ? static_cast<uint64_t>(localLength) : 0;
    uint64_t lastSize = 0;
    if (first) {
        downSize += static_cast<double>(L);
        first = false;
    }
    // The bytes on disk are only worth resuming while the server still has the same file: the
    // validator recorded when they arrived guards the range request.
    // If-Range carries the version of the file whose bytes are on disk: known from this request's
    // earlier attempts, or from the record a previous run left beside a partial file.
    auto record = PartialDownloadRecord::Read(localPath);
    bool recorded = record.has_value();
    if (L == 0) m_DiskValidator = validator;
    else if (m_DiskValidator.empty() && record) m_DiskValidator = record->validator;
    std::string ifRange = L > 0 ? m_DiskValidator : std::string();
    if (L == 0 || !record || record->validator.empty()) {
        // Recorded once per download, now that the HEAD answer named this version of the file.
        const DownLoadManager* manager = DownLoadManager::Instance.Get();
        const RomateFileInfo* entry = manager ? manager->QueuedEntry(localPath) : nullptr;
        if (entry && entry->size >= PartialDownloadRecord::MIN_RESUMABLE_SIZE) {
            PartialDownloadRecord fresh;
            fresh.md5 = entry->md5;
            fresh.size = entry->size;
            fresh.validator = L == 0 ? validator : m_DiskValidator;
            fresh.Write(localPath);
            recorded = true;
        }
    }

    bool sendGet = !(fullLength && L >= *fullLength);
    bool succeeded = true;
    std::string error;
    if (sendGet) {
        auto get = engine::WebRequest::Get(fileUrl);
        get->SetRequestHeader("Range", "bytes=" + std::to_string(L) + "-");
        if (!ifRange.empty()) get->SetRequestHeader("If-Range", ifRange);
        get->DownloadToFile(localPath, true);
        engine::BodyDisposition disposition = engine::BodyDisposition::Discard;
        // The resume policy decides how the answer meets the bytes on disk; a rewrite from byte 0
        // takes back what was counted for the old bytes.
        const engine::FileDownloadPolicy policy{L, fullLength};
        get->OnResponseHeaders([&, this](const engine::WebRequest& r) {
            disposition = policy.Decide(r);
            if (disposition == engine::BodyDisposition::Truncate) {
                downSize -= static_cast<double>(L);
                m_DiskValidator = validator;
                if (recorded) {
                    if (auto rec = PartialDownloadRecord::Read(localPath)) {
                        rec->validator = validator;
                        rec->Write(localPath);
                    }
                }
            }
            if (fullLength && disposition != engine::BodyDisposition::Discard)
                get->SetMaxBodyBytes(disposition == engine::BodyDisposition::Append ? *fullLength - L : *fullLength);
            return disposition;
        });
        get->Send();
        while (true) {
            bool done = get->IsDone();
            // An error answer's body stays in memory and is never counted as content.
            uint64_t received = disposition == engine::BodyDisposition::Discard ? 0 : get->DownloadedBytes();
            downSize += static_cast<double>(received) - static_cast<double>(lastSize);
            lastSize = received;
            Notify(NotiConst::UPDATE_PROGRESS, allSize > 0 ? downSize / allSize : 0.0);
            if (done) break;
            co_await engine::NextFrame{};
        }
        engine::Log::Error("curSize:" + Fmt(downSize) + ",totalSize" + Fmt(allSize) + ",present" +
                           Fmt(allSize > 0 ? downSize / allSize : 0.0));
        long status = get->ResponseCode();
        if (status == 416) {
            // Nothing left to send: complete only when the server's length is what we hold.
            auto header = get->GetResponseHeader("Content-Range");
            auto range = header ? engine::ContentRange::Parse(*header) : std::nullopt;
            succeeded = range && range->total && *range->total == L;
            if (!succeeded) error = get->Error();
        } else if (!get->Error().empty()) {
            succeeded = false;
            error = get->Error();
        } else if (disposition == engine::BodyDisposition::Discard) {
            succeeded = false;
            error = "the answer does not fit the " + std::to_string(L) + " bytes on disk";
        }
    }

    if (succeeded) {
        engine::Log::Error("下载成功" + localPath);
        if (recorded) PartialDownloadRecord::Remove(localPath);
        Notify(NotiConst::UPDATE_DOWNLOAD, currDownFile);
    } else {
        engine::Log::Error(fileUrl + "下载失败 重新下载" + error);
        StartAttempt(fileUrl, localPath);
    }
}
