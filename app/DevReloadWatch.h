// Live reload while developing (--dev-reload): once the game logic's start is decided, the content
// server's version record is asked for every POLL_SECONDS; when it differs from the record this run
// synced to (a new module published by mirto-serve --watch), OnChanged asks the launcher to start
// itself again, so the new run syncs and starts the new module and the hot-code start stays once
// per run. An answer that does not come, or does not read, is logged once and asked for again with
// a growing pause.
// Thread rule: main thread (a component). Lifetime: lives in the first scene.
#pragma once

#include "Core/config/Version.h"
#include "engine/scene/Component.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace engine {
class WebRequest;
}

class DevReloadWatch : public engine::Component {
public:
    static constexpr double POLL_SECONDS = 0.2;
    static constexpr double MAX_PAUSE_SECONDS = 5.0;
    static constexpr uint64_t MAX_RECORD_BYTES = 64 * 1024;

    DevReloadWatch();
    ~DevReloadWatch() override;

    // Called once, when the server's record first differs from the synced one.
    std::function<void()> OnChanged;
    // Starts watching; synced is the record the run synced to (none: the first answer is taken).
    void Watch(std::optional<Version> synced);

protected:
    void OnDestroy() override;

private:
    void Tick();
    void Answered();

    std::optional<Version> m_Synced;
    bool m_Watching = false;
    bool m_Changed = false;
    std::unique_ptr<engine::WebRequest> m_Request;
    // Polls to skip before the next ask, after failures.
    int m_Skip = 0;
    int m_Failures = 0;
};
