#include "Main/update/ThreadManager.h"

#include "Main/update/ContentFiles.h"
#include "Main/update/ContentMirrors.h"
#include "Main/update/ContentPath.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/FreeSpace.h"
#include "Main/update/NotiConst.h"
#include "Main/update/PartialDownloadRecord.h"
#include "Main/update/RetryBackoff.h"
#include "Main/update/SpaceWait.h"
#include "Main/update/UpdateRetry.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/core/NumberFormat.h"
#include "engine/core/TextUtil.h"
#include "engine/net/FileDownloadPolicy.h"
#include "engine/net/WebRequest.h"

#include <algorithm>
#include <cctype>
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
        if (m_CurrentEvent.Key == NotiConst::UPDATE_EXTRACT)
            OnExtractFile(m_CurrentEvent.evParams);
        else if (m_CurrentEvent.Key == NotiConst::UPDATE_DOWNLOAD)
            OnDownloadFile(m_CurrentEvent.evParams);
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
    m_GaveUp = false;
    m_GaveUpWhy.clear();
    m_Mirror = ContentMirrors::Current().ReleaseMirror();
    m_DiskValidator.clear();
    m_ResumedFrom = 0;
    // The bytes of the files before stay counted; this file starts from what its first attempt finds.
    m_Counted = 0;
    m_CountCap.reset();
    StartAttempt(url, currDownFile);
}

void ThreadManager::OnExtractFile(const std::vector<std::string>& evParams) {
    engine::Log::Warning("Thread evParams: >>" + std::to_string(evParams.size()));
    Notify(NotiConst::UPDATE_DOWNLOAD, std::monostate{});
}

void ThreadManager::StartAttempt(const std::string& fileUrl, const std::string& localPath) {
    DownLoadManager* host = DownLoadManager::Instance.Get();
    if (!host) throw std::runtime_error("download worker has no orchestrator to host its routine");
    cor = host->StartRoutine(DownLoad(fileUrl, localPath), "DownLoad");
}

engine::Routine ThreadManager::DownLoad(std::string listedUrl, std::string localPath) {
    RetryBackoff backoff;
    const uint32_t attemptLimit = m_CurrentEvent.attemptLimit;
    uint32_t failedInARow = 0;
    // Attempts that failed since the last progress, as the view counts them.
    uint64_t failures = 0;
    while (true) {
        ++m_Attempts;
        // Each attempt asks its mirror; the back-off paces the attempts whichever mirror they ask.
        const std::string fileUrl = ContentMirrors::Current().OnMirror(listedUrl, m_Mirror);
        Verdict verdict = Verdict::Retry;
        std::string error;
        // What failed, for the view; and the bytes still to write when the disk refused them.
        std::optional<UpdateRetry> failure;
        std::optional<uint64_t> diskShort;
        try {
            const Expected expected = ExpectedFor(localPath);
            auto head = engine::WebRequest::Head(fileUrl);
            head->Send();
            co_await *head;
            std::optional<Probe> probe = ReadProbe(*head);
            if (!probe) {
                error = head->Error();
                failure = UpdateRetry::Of(What(localPath), *head);
            }
            head.reset();
            if (probe) {
                const ResumePlan plan = PlanResume(localPath, *probe, expected);
                // Progress is what a failed attempt left on disk for this one to resume: bytes that
                // were then capped or refused by the digest do not count, or a server sending wrong
                // bytes would be asked again at once, forever.
                if (plan.localLength > m_ResumedFrom) {
                    m_ResumedFrom = plan.localLength;
                    backoff.Reset();
                    failedInARow = 0;
                    failures = 0;
                }
                verdict = Verdict::Done;
                std::optional<std::string> written;
                if (plan.sendGet) {
                    engine::FileDownloadHandler* handler = nullptr;
                    auto get = StartTransfer(fileUrl, localPath, plan, *probe, !expected.md5.empty(), handler);
                    while (true) {
                        bool done = get->IsDone();
                        CountReceived(*get, plan);
                        if (done) break;
                        co_await engine::NextFrame{};
                    }
                    // What reached the disk, not what arrived: a failed write or a body past its
                    // cap leaves less than was received.
                    Recount(DiskLength(localPath));
                    engine::Log::Error("curSize:" + Fmt(downSize) + ",totalSize" + Fmt(allSize) + ",present" +
                                       Fmt(allSize > 0 ? downSize / allSize : 0.0));
                    verdict = JudgeTransfer(*get, plan, error);
                    written = handler->Md5Hex();
                    if (verdict == Verdict::Retry) {
                        RecordCut(localPath, plan);
                        failure = UpdateRetry::Of(What(localPath), *get, error);
                        // A body the disk did not take: more attempts would fetch it again and
                        // again while nothing can be stored.
                        if (get->Result() == engine::WebRequestResult::DataProcessingError && !get->BodyCapped())
                            diskShort =
                                plan.expected ? *plan.expected - std::min(*plan.expected, DiskLength(localPath)) : 0;
                    }
                }
                if (verdict == Verdict::Done) verdict = Verify(localPath, expected, written, error);
                if (verdict == Verdict::Done) {
                    Complete(localPath, plan.recorded);
                    co_return;
                }
                if (!failure) {
                    failure.emplace();
                    failure->what = What(localPath);
                    failure->url = UpdateRetry::WithoutQuery(fileUrl);
                    failure->error = error;
                    failure->kind = UpdateRetry::Kind::Unusable;
                }
                engine::Log::Error(fileUrl + "下载失败 重新下载" + engine::Log::Quote(error));
            }
            if (attemptLimit > 0 && ++failedInARow >= attemptLimit) {
                m_GaveUp = true;
                m_GaveUpWhy = error;
                co_return;
            }
        } catch (const std::exception& e) {
            // A local fault (the folder cannot be written, a path the system refuses): retrying
            // would only spin, so the update ends here with the cause.
            m_Failed = true;
            if (auto* manager = DownLoadManager::Instance.Get())
                manager->FailUpdate("download of \"" + localPath + "\": " + e.what());
            else
                engine::Log::Error(e.what());
            co_return;
        }
        DownLoadManager* manager = DownLoadManager::Instance.Get();
        if (diskShort && manager && FreeSpace::Bytes(GameConfig::DataPath()) < FreeSpace::WithMargin(*diskShort)) {
            // The bytes on disk stay; the next attempt resumes after them once there is room.
            auto enough = std::make_shared<bool>(false);
            co_await SpaceWait::Until(*manager, GameConfig::DataPath(), *diskShort, enough);
            if (!*enough) {
                m_Failed = true;
                co_return;
            }
            backoff.Reset();
            failedInARow = 0;
            failures = 0;
            continue;
        }
        // The disk was not at fault: the next attempt may ask another mirror.
        NextMirror(localPath);
        // Never a new attempt within this frame: a fault that fails at once must not spin.
        const double delay = backoff.NextDelay();
        if (failure && manager) {
            failure->attempt = ++failures;
            failure->nextRetrySeconds = delay;
            manager->ReportRetry(*failure);
        }
        if (delay > 0)
            co_await engine::WaitSeconds{delay};
        else
            co_await engine::NextFrame{};
        if (auto* host = DownLoadManager::Instance.Get(); host && host->UpdateFailed()) co_return;
    }
}

void ThreadManager::NextMirror(const std::string& localPath) {
    const ContentMirrors& mirrors = ContentMirrors::Current();
    if (mirrors.Count() < 2) return;
    m_Mirror = mirrors.Next(m_Mirror);
    if (m_Mirror != 0)
        engine::Log::Warning("\"" + engine::Log::Quote(localPath) + "\": the next attempt asks " +
                             mirrors.Name(m_Mirror));
}

std::string ThreadManager::What(const std::string& localPath) {
    const std::string data = GameConfig::DataPath();
    const bool inside = localPath.size() > data.size() && localPath.compare(0, data.size(), data) == 0;
    return "file " + engine::Log::Quote(inside ? localPath.substr(data.size()) : localPath);
}

uint64_t ThreadManager::DiskLength(const std::string& localPath) {
    return static_cast<uint64_t>(std::max<int64_t>(0, engine::FileLength(localPath)));
}

ThreadManager::Expected ThreadManager::ExpectedFor(const std::string& localPath) const {
    Expected expected;
    const DownLoadManager* manager = DownLoadManager::Instance.Get();
    if (const RomateFileInfo* entry = manager ? manager->QueuedEntry(localPath) : nullptr) {
        expected.md5 = entry->md5;
        if (entry->size >= 0) expected.size = static_cast<uint64_t>(entry->size);
    }
    return expected;
}

std::optional<ThreadManager::Probe> ThreadManager::ReadProbe(const engine::WebRequest& head) const {
    if (!head.Error().empty()) {
        engine::Log::Error("获取下载的文件大小失败");
        return std::nullopt;
    }
    Probe probe;
    probe.length = ParseUnsigned(head.GetResponseHeader("Content-Length"));
    engine::Log::Info("下载文件大小" + (probe.length ? std::to_string(*probe.length) : std::string("?")));
    if (auto etag = head.GetResponseHeader("ETag"))
        probe.validator = *etag;
    else if (auto lm = head.GetResponseHeader("Last-Modified"))
        probe.validator = *lm;
    return probe;
}

ThreadManager::ResumePlan ThreadManager::PlanResume(const std::string& localPath, const Probe& probe,
                                                    const Expected& expected) {
    ResumePlan plan;
    // The list says what the file is; a HEAD that disagrees may be a stale cache or a portal.
    plan.expected = expected.size ? expected.size : probe.length;
    if (expected.size && probe.length && *probe.length != *expected.size)
        engine::Log::Warning("the server announces " + std::to_string(*probe.length) + " bytes for \"" + localPath +
                             "\", its list " + std::to_string(*expected.size) + "; the list's size is used");

    int64_t localLength = engine::FileLength(localPath);
    // A record matters only beside bytes to resume: a missing or empty file (most files of a
    // sync) is fetched whole whatever a record says, and a fresh one is written below if needed.
    auto record = localLength > 0 ? PartialDownloadRecord::Read(localPath) : std::nullopt;
    if (localLength > 0 && m_DiskValidator.empty() && record) m_DiskValidator = record->validator;
    // Bytes of another version of the file are worth nothing, whatever their length: check the
    // validator before anything counts them as complete.
    const bool otherVersion =
        localLength > 0 && !m_DiskValidator.empty() && !probe.validator.empty() && m_DiskValidator != probe.validator;
    const bool tooLong = localLength > 0 && expected.size && static_cast<uint64_t>(localLength) > *expected.size;
    if (otherVersion || tooLong) {
        engine::Log::Warning("\"" + localPath + "\": the " + std::to_string(localLength) + " bytes on disk " +
                             (otherVersion ? "are of another version of the file" : "are more than the list's size") +
                             "; fetched again from byte 0");
        ContentFiles::RemoveFile(localPath);
        PartialDownloadRecord::Remove(localPath);
        record.reset();
        localLength = -1;
    }
    // Created now, so that a path the system refuses fails here, before any transfer, and an
    // empty file exists even when there is nothing to fetch.
    ContentFiles::PrepareFile(localPath);
    const uint64_t L = localLength > 0 ? static_cast<uint64_t>(localLength) : 0;
    plan.localLength = L;
    first = false;
    // The list's size bounds what a file counts; without one (a worker outside a sync) the bytes
    // on disk count as they are.
    m_CountCap = expected.size;
    Recount(L);
    if (L == 0) m_DiskValidator = probe.validator;
    plan.ifRange = L > 0 ? m_DiskValidator : std::string();
    plan.recorded = record.has_value();
    if (L == 0 || !record || record->validator.empty()) {
        // Recorded once per download, now that the HEAD answer named this version of the file.
        const DownLoadManager* manager = DownLoadManager::Instance.Get();
        const RomateFileInfo* entry = manager ? manager->QueuedEntry(localPath) : nullptr;
        if (entry && entry->size >= PartialDownloadRecord::MIN_RESUMABLE_SIZE) {
            PartialDownloadRecord fresh;
            fresh.md5 = entry->md5;
            fresh.size = entry->size;
            fresh.validator = L == 0 ? probe.validator : m_DiskValidator;
            fresh.Write(localPath);
            plan.recorded = true;
        }
    }
    plan.sendGet = !(plan.expected && L >= *plan.expected);
    return plan;
}

void ThreadManager::RecordCut(const std::string& localPath, const ResumePlan& plan) {
    // A file too small to be recorded when its transfer began is worth resuming once it was cut:
    // a later start then resumes it too, instead of fetching it again from its first byte.
    if (plan.recorded || m_Disposition == engine::BodyDisposition::Discard || m_DiskValidator.empty()) return;
    const DownLoadManager* manager = DownLoadManager::Instance.Get();
    const RomateFileInfo* entry = manager ? manager->QueuedEntry(localPath) : nullptr;
    if (!entry || DiskLength(localPath) == 0) return;
    PartialDownloadRecord record;
    record.md5 = entry->md5;
    record.size = entry->size;
    record.validator = m_DiskValidator;
    record.Write(localPath);
}

std::unique_ptr<engine::WebRequest> ThreadManager::StartTransfer(const std::string& fileUrl,
                                                                 const std::string& localPath, const ResumePlan& plan,
                                                                 const Probe& probe, bool digest,
                                                                 engine::FileDownloadHandler*& handler) {
    auto get = engine::WebRequest::Get(fileUrl);
    const uint64_t L = plan.localLength;
    get->SetRequestHeader("Range", "bytes=" + std::to_string(L) + "-");
    if (!plan.ifRange.empty()) get->SetRequestHeader("If-Range", plan.ifRange);
    // Digesting the file as it is written spares reading it back for the check afterwards.
    auto file = std::make_unique<engine::FileDownloadHandler>(localPath, true);
    if (digest) file->DigestWhileWriting();
    handler = file.get();
    get->SetDownloadHandler(std::move(file));
    m_Disposition = engine::BodyDisposition::Discard;
    // The resume policy decides how the answer meets the bytes on disk; a rewrite from byte 0
    // takes back what was counted for the old bytes. No body may outgrow the expected size, and
    // a refused one is only kept as far as an error text needs.
    const engine::FileDownloadPolicy policy{L, plan.expected};
    const uint64_t maxFile = static_cast<uint64_t>(UpdateSettings::Current().maxFileSize);
    const uint64_t maxRefused = UpdateSettings::Current().maxMemoryBodyBytes;
    engine::WebRequest* request = get.get();
    const bool recorded = plan.recorded;
    const std::string validator = probe.validator;
    const std::optional<uint64_t> expected = plan.expected;
    get->OnResponseHeaders([=, this](const engine::WebRequest& r) {
        m_Disposition = policy.Decide(r);
        if (m_Disposition == engine::BodyDisposition::Truncate) {
            Recount(0);
            m_DiskValidator = validator;
            if (recorded) {
                if (auto rec = PartialDownloadRecord::Read(localPath)) {
                    rec->validator = validator;
                    rec->Write(localPath);
                }
            }
        }
        uint64_t whole = expected.value_or(maxFile);
        if (m_Disposition == engine::BodyDisposition::Discard)
            request->SetMaxBodyBytes(maxRefused);
        else
            request->SetMaxBodyBytes(m_Disposition == engine::BodyDisposition::Append ? whole - L : whole);
        return m_Disposition;
    });
    get->Send();
    return get;
}

void ThreadManager::Recount(uint64_t bytes) {
    if (m_CountCap) bytes = std::min(bytes, *m_CountCap);
    downSize += static_cast<double>(bytes) - static_cast<double>(m_Counted);
    m_Counted = bytes;
}

void ThreadManager::CountReceived(const engine::WebRequest& get, const ResumePlan& plan) {
    // An error answer's body stays in memory and is never counted as content; bytes past the cap
    // never reach the file.
    switch (m_Disposition) {
    case engine::BodyDisposition::Append: Recount(plan.localLength + get.StoredBytes()); break;
    case engine::BodyDisposition::Truncate: Recount(get.StoredBytes()); break;
    case engine::BodyDisposition::Discard: break;
    }
    Notify(NotiConst::UPDATE_PROGRESS, allSize > 0 ? downSize / allSize : 0.0);
}

ThreadManager::Verdict ThreadManager::JudgeTransfer(const engine::WebRequest& get, const ResumePlan& plan,
                                                    std::string& error) const {
    const uint64_t L = plan.localLength;
    if (get.ResponseCode() == 416) {
        // Nothing left to send: complete only when the server's length is what we hold.
        auto header = get.GetResponseHeader("Content-Range");
        auto range = header ? engine::ContentRange::Parse(*header) : std::nullopt;
        if (range && range->total && *range->total == L) return Verdict::Done;
        error = get.Error();
        return Verdict::Retry;
    }
    if (!get.Error().empty()) {
        error = get.Error();
        return Verdict::Retry;
    }
    if (m_Disposition == engine::BodyDisposition::Discard) {
        error = "the answer does not fit the " + std::to_string(L) + " bytes on disk";
        return Verdict::Retry;
    }
    return Verdict::Done;
}

ThreadManager::Verdict ThreadManager::Verify(const std::string& localPath, const Expected& expected,
                                             const std::optional<std::string>& written, std::string& error) {
    if (expected.md5.empty()) return Verdict::Done;
    std::string actual;
    try {
        actual = written ? *written : engine::Md5File(localPath);
    } catch (const std::exception& e) {
        actual = e.what();
    }
    // A list may write its digests in capitals: they never match in the comparison pass, yet the
    // bytes they name are still the right ones.
    auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    if (actual == lower(expected.md5)) return Verdict::Done;
    // Wrong bytes of any length (a stale cache, a portal page, a swapped file) never count as
    // downloaded: they go, and the file is fetched again from its first byte.
    engine::Log::Error("downloaded file \"" + localPath + "\" does not match its list: expected md5 " + expected.md5 +
                       ", got " + actual.substr(0, 200));
    // A release published meanwhile changes files under their names: the list may be stale.
    if (auto* manager = DownLoadManager::Instance.Get()) manager->SuspectStaleList(localPath);
    ContentFiles::RemoveFile(localPath);
    PartialDownloadRecord::Remove(localPath);
    Recount(0);
    m_DiskValidator.clear();
    error = "the downloaded bytes do not match the list's digest";
    return Verdict::Retry;
}

void ThreadManager::Complete(const std::string& localPath, bool recorded) {
    engine::Log::Error("下载成功" + localPath);
    if (recorded) PartialDownloadRecord::Remove(localPath);
    Notify(NotiConst::UPDATE_DOWNLOAD, currDownFile);
}
