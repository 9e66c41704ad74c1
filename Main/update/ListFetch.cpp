/*
 * Downloads a file list, retrying until it is accepted or the update has failed, and parses it
 * into entries. FetchEntries runs FetchList as a hosted routine and receives the text through a
 * shared pointer. Each attempt passes two gates, the transfer itself and then the signed-content
 * check, and either failure is reported to the host before the next wait.
 */
#include "Main/update/ListFetch.h"

#include "Main/update/ContentMirrors.h"
#include "Main/update/ContentPath.h"
#include "Main/update/DownLoadManager.h"
#include "Main/update/RetryBackoff.h"
#include "Main/update/SignedContentGate.h"
#include "Main/update/UpdateSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/net/WebFetch.h"

namespace {

// Content refused under the signed manifest is fetched again after this pause, not at once.
constexpr double SIGNED_RETRY_SECONDS = 1.0;

std::string ListUrl(const std::string& listName, const std::string& stamp) {
    // From the mirror the version record came from: a list of another mirror may be of another release.
    ContentMirrors& mirrors = ContentMirrors::Current();
    return mirrors.OnMirror(GameConfig::WebUrl() + ContentPath::EncodeUrlPath(listName) + "?v=" + stamp,
                            mirrors.ReleaseMirror());
}

} // namespace

// The parameters are taken by value so that the coroutine frame keeps them alive across its
// suspensions. text is written only once a list is accepted.
engine::Routine ListFetch::FetchList(std::string fileTxt, std::shared_ptr<std::string> text) {
    // One routine for every attempt: a long outage piles up nothing.
    RetryBackoff backoff;
    // Counts transfer errors and refused content together, so the reported attempt number keeps
    // rising across both.
    uint64_t failures = 0;
    const std::string what = "file list " + engine::Log::Quote(fileTxt);
    while (!m_Host.UpdateFailed()) {
        // Built anew for each attempt, so a retry uses the version stamp and release mirror
        // current at that moment.
        std::string url = ListUrl(fileTxt, GameConfig::VersionStamp());
        auto fetch = std::make_unique<engine::WebFetch>(url, UpdateSettings::Current().maxFileListBytes);
        co_await *fetch;
        if (fetch->Error().empty()) {
            auto refused = m_Signed.Refuses(fileTxt, fetch->Text());
            if (!refused) {
                *text = fetch->Text();
                co_return;
            }
            engine::Log::Error("file list " + fileTxt + " " + *refused);
            // Filled in while fetch still exists, because it reads the request; the fetch is then
            // released before the wait instead of being held through it.
            UpdateRetry retry = UpdateRetry::Of(what, fetch->Request(), *refused);
            retry.attempt = ++failures;
            retry.nextRetrySeconds = SIGNED_RETRY_SECONDS;
            m_Host.ReportRetry(retry);
            fetch.reset();
            co_await engine::WaitSeconds{SIGNED_RETRY_SECONDS};
            continue;
        }
        engine::Log::Error(url + engine::Log::Quote(fetch->Error()));
        UpdateRetry retry = UpdateRetry::Of(what, fetch->Request());
        fetch.reset();
        // Only transfer errors advance the backoff; refused content waits the fixed pause above.
        const double delay = backoff.NextDelay();
        retry.attempt = ++failures;
        retry.nextRetrySeconds = delay;
        m_Host.ReportRetry(retry);
        // A zero delay still yields for a frame, so the loop cannot start its next attempt within
        // the same one.
        if (delay > 0)
            co_await engine::WaitSeconds{delay};
        else
            co_await engine::NextFrame{};
    }
}

engine::Routine ListFetch::FetchEntries(std::string fileTxt, std::shared_ptr<std::optional<FileListMap>> entries,
                                        std::shared_ptr<std::string> text) {
    co_await m_Host.StartRoutine(FetchList(fileTxt, text), "FetchList");
    // FetchList also ends without a list when the update fails, so text may be unset here; entries
    // is then left untouched.
    if (m_Host.UpdateFailed()) co_return;
    engine::CreateDirectories(GameConfig::DataPath());
    *entries = FileListMap::Parse(*text, fileTxt);
}
