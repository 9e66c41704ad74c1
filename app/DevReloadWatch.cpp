#include "app/DevReloadWatch.h"

#include "Core/config/GameConfig.h"

#include "engine/core/Log.h"
#include "engine/core/NumberFormat.h"
#include "engine/net/WebRequest.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <cmath>

DevReloadWatch::DevReloadWatch() = default;
DevReloadWatch::~DevReloadWatch() = default;

void DevReloadWatch::Watch(std::optional<Version> synced) {
    if (m_Watching) return;
    m_Watching = true;
    m_Synced = std::move(synced);
    engine::Log::Info("launcher: dev reload: watching " + GameConfig::WebUrl() + "version.txt every " +
                      engine::FormatDouble(POLL_SECONDS) + " s");
    InvokeRepeating(
        "dev-reload", [this] { Tick(); }, 0.0, POLL_SECONDS);
}

void DevReloadWatch::OnDestroy() { m_Request.reset(); }

void DevReloadWatch::Tick() {
    if (m_Changed || m_Request) return;
    if (m_Skip > 0) {
        --m_Skip;
        return;
    }
    m_Request = engine::WebRequest::Get(GameConfig::WebUrl() + "version.txt?v=" + GameConfig::VersionStamp());
    m_Request->SetMaxBodyBytes(MAX_RECORD_BYTES);
    // Read after the request's own completion has returned: the request goes when it is read.
    const engine::WeakRef<DevReloadWatch> self(this);
    m_Request->OnCompleted([self] {
        if (DevReloadWatch* watch = self.Get())
            watch->GetEngine().Post([self] {
                if (DevReloadWatch* w = self.Get()) w->Answered();
            });
    });
    m_Request->Send();
}

void DevReloadWatch::Answered() {
    const std::unique_ptr<engine::WebRequest> request = std::move(m_Request);
    std::optional<Version> record;
    std::string problem;
    if (request->Result() != engine::WebRequestResult::Success) {
        problem = request->Error();
    } else {
        try {
            record = Version::FromJson(request->Text());
            if (!record) problem = "the record is empty";
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    if (!problem.empty()) {
        // Asked again later and later, up to MAX_PAUSE_SECONDS apart; said once until it answers.
        ++m_Failures;
        const double pause = std::min(MAX_PAUSE_SECONDS, POLL_SECONDS * std::pow(2.0, std::min(m_Failures, 8)));
        m_Skip = static_cast<int>(pause / POLL_SECONDS);
        if (m_Failures == 1)
            engine::Log::Warning("launcher: dev reload: the version record does not answer (" +
                                 engine::Log::Quote(problem) + "); asking again, up to " +
                                 engine::FormatDouble(MAX_PAUSE_SECONDS) + " s apart");
        return;
    }
    if (m_Failures > 0) engine::Log::Info("launcher: dev reload: the version record answers again");
    m_Failures = 0;
    if (!m_Synced) {
        m_Synced = record;
        return;
    }
    if (*record == *m_Synced) return;
    m_Changed = true;
    engine::Log::Info("launcher: dev reload: the content server has version " + std::to_string(record->smallVersion) +
                      " (this run synced " + std::to_string(m_Synced->smallVersion) + "): starting again");
    if (OnChanged) OnChanged();
}
