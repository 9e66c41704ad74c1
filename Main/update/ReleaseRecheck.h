// A file that does not match its list entry during the start's flow may be of a release published
// since the flow read its list: the content files changed under their names. The server's version
// record is then read again (at most one read at a time, and not again within a few seconds); if it
// names another release, the whole version decision is taken again (app generation, package,
// lists) instead of fetching the old entry for ever; once per release, and at most
// MAX_REENTRIES times in a run. An unchanged record leaves the file to its retries.
// Thread rule: main thread; its routine is hosted by the orchestrator. Lifetime: owned by the
// orchestrator.
#pragma once

#include "engine/routine/Routine.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>

class DownLoadManager;
class VersionCheck;

class ReleaseRecheck {
public:
    static constexpr double MIN_SECONDS_BETWEEN = 5.0;
    static constexpr size_t MAX_REENTRIES = 64;

    ReleaseRecheck(DownLoadManager& host, VersionCheck& version) : m_Host(host), m_Version(version) {}

    // localPath did not match its list entry.
    void Suspect(const std::string& localPath);
    // How often this run took the version decision again.
    size_t Reentries() const { return m_Reentered.size(); }

private:
    // flowRecord: the record text the flow acted on when the file failed.
    engine::Routine Recheck(std::string localPath, std::string flowRecord);

    DownLoadManager& m_Host;
    VersionCheck& m_Version;
    bool m_Running = false;
    std::optional<std::chrono::steady_clock::time_point> m_Last;
    // The record texts the decision was taken again for.
    std::set<std::string> m_Reentered;
};
