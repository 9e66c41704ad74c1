// The start routine and the version check: extracts the packaged content when it must, then picks
// one of four outcomes from the server's record and the local one (app outdated, package update,
// nothing to do, file update) and finishes it (module check, local record, "ZipVersion").
// Thread rule: main thread; the start routine is hosted by its caller, the rest by the
// orchestrator. Lifetime: owned by the orchestrator.
#pragma once

#include "Core/config/Version.h"

#include "engine/routine/Routine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ContentRepair;
class ContentSettleState;
class DownLoadManager;
class SignedContentGate;

class VersionCheck {
public:
    using Callback = std::function<void()>;
    using FloatCallback = std::function<void(float)>;

    VersionCheck(DownLoadManager& host, ContentSettleState& settle, SignedContentGate& signedContent,
                 ContentRepair& repair)
        : m_Host(host), m_Settle(settle), m_Signed(signedContent), m_Repair(repair) {}

    engine::Routine Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback);
    engine::Routine CheckVersion(Callback callBack, FloatCallback strongUpdateCallback, Callback UpdateCallback);

    // The server's record text the current flow acts on, once a check has read one.
    const std::string* FlowRecord() const { return m_Flow ? &m_Flow->romateText : nullptr; }
    // Drops what the flow is doing (its routines and syncs) and takes the version decision again
    // from a fresh version record, with the flow's callbacks.
    void Reenter();
    // The start's flow ended: a later sync (a repair, the game logic's) is no flow to take again.
    void EndFlow() { m_Flow.reset(); }

private:
    // What one version check and the steps finishing it share.
    struct State {
        Callback callBack;
        Callback UpdateCallback;
        FloatCallback strongUpdateCallback;
        std::string romateText;
        Version romateVer;
        std::string localVerPath;
        Version localVer;
    };

    void AfterPackage(std::shared_ptr<State> state);
    void PackageDone(std::shared_ptr<State> state);
    void AfterSync(std::shared_ptr<State> state);
    void SyncDone(std::shared_ptr<State> state);

    DownLoadManager& m_Host;
    // Failed fetches of the version record in a row, for the view.
    uint64_t m_Failures = 0;
    ContentSettleState& m_Settle;
    SignedContentGate& m_Signed;
    ContentRepair& m_Repair;
    std::shared_ptr<State> m_Flow;
};
