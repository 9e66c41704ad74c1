#include "Main/update/ReleaseRecheck.h"

#include "Main/update/ContentMirrors.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/UpdateSettings.h"
#include "Main/update/VersionCheck.h"

#include "Core/config/Version.h"

#include "engine/core/Log.h"
#include "engine/net/WebFetch.h"

#include <memory>

namespace {

std::string Generations(const Version& v) {
    return std::to_string(v.largeVersion) + "/" + std::to_string(v.zipVersion) + "/" + std::to_string(v.smallVersion);
}

} // namespace

void ReleaseRecheck::Suspect(const std::string& localPath) {
    // After the start, a list the game logic syncs is its own to fetch again.
    if (m_Running || m_Host.FlowDone() || m_Host.UpdateFailed() || !m_Version.FlowRecord()) return;
    const auto now = std::chrono::steady_clock::now();
    if (m_Last && std::chrono::duration<double>(now - *m_Last).count() < MIN_SECONDS_BETWEEN) return;
    m_Last = now;
    (void)m_Host.StartRoutine(Recheck(localPath, *m_Version.FlowRecord()), "ReleaseRecheck");
}

engine::Routine ReleaseRecheck::Recheck(std::string localPath, std::string flowRecord) {
    m_Running = true;
    ContentMirrors& mirrors = ContentMirrors::Current();
    const std::string url = mirrors.OnMirror(DownLoadManager::versionUrl(), mirrors.ReleaseMirror());
    auto fetch = std::make_unique<engine::WebFetch>(url, UpdateSettings::Current().maxVersionRecordBytes);
    co_await *fetch;
    m_Running = false;
    std::optional<Version> now, before;
    try {
        if (!fetch->Error().empty()) throw std::runtime_error(fetch->Error());
        now = Version::FromJson(fetch->Text());
        before = Version::FromJson(flowRecord);
        if (!now) throw std::runtime_error("the version record is empty");
    } catch (const std::exception& e) {
        engine::Log::Warning("\"" + engine::Log::Quote(localPath) +
                             "\" does not match its list; reading the version record again failed: " +
                             engine::Log::Quote(e.what()) + "; the file is fetched again");
        co_return;
    }
    if (before && *now == *before) {
        engine::Log::Warning("\"" + engine::Log::Quote(localPath) +
                             "\" does not match its list, and the server's version record is unchanged: the file is "
                             "fetched again");
        co_return;
    }
    // The flow may have ended meanwhile (the file came right from another mirror or a retry).
    if (m_Host.FlowDone() || m_Host.UpdateFailed() || !m_Version.FlowRecord() || *m_Version.FlowRecord() != flowRecord)
        co_return;
    const std::string text = fetch->Text();
    if (m_Reentered.count(text) || m_Reentered.size() >= MAX_REENTRIES) {
        engine::Log::Warning("the server's version record changed to one this run already took up again; the sync "
                             "goes on");
        co_return;
    }
    m_Reentered.insert(text);
    engine::Log::Error("a new release was published during the sync (generations " +
                       (before ? Generations(*before) : std::string("?")) + " -> " + Generations(*now) +
                       "): the version decision is taken again with the new version record");
    // Stops this routine too, at its next step: nothing follows here.
    m_Version.Reenter();
}
