// The package update: downloads the whole main package as one archive into "temp.zip" in the
// persistent data folder (a failed transfer resumed and retried with the back-off, bounded by the
// archive's known size or the cap, and the free space), extracts it over the data folder and
// deletes the archive. A body past its bound, an archive the signed manifest refuses or a damaged
// one fails the package: nothing else happens in the run, and the next start tries again.
// Thread rule: main thread; its routines are hosted by the orchestrator. Lifetime: owned by the
// orchestrator.
#pragma once

#include "Main/update/UpdateRetry.h"

#include "engine/routine/Routine.h"

#include <functional>
#include <optional>
#include <string>

class ContentSettleState;
class DownLoadManager;
class SignedContentGate;

class PackageUpdate {
public:
    using Callback = std::function<void()>;
    using FloatCallback = std::function<void(float)>;

    PackageUpdate(DownLoadManager& host, ContentSettleState& settle, const SignedContentGate& signedContent)
        : m_Host(host), m_Settle(settle), m_Signed(signedContent) {}

    // zipVersion: the server's archive generation, which stamps the archive URL.
    engine::Routine DownloadZipAndUpdate(std::string gameName, FloatCallback strongUpdateCallback,
                                         Callback DownLoadcallBack, int zipVersion);

private:
    // One attempt at the archive: sets m_ArchiveDone once "temp.zip" holds it whole.
    engine::Routine DownloadArchiveOnce(std::string gameName, std::string url, std::string tempZip,
                                        FloatCallback strongUpdateCallback);

    DownLoadManager& m_Host;
    ContentSettleState& m_Settle;
    const SignedContentGate& m_Signed;
    bool m_ArchiveDone = false;
    // The progress shown last in this package update.
    float m_Shown = 0.0f;
    // Why the last attempt failed, for the view.
    std::optional<UpdateRetry> m_Failure;
};
