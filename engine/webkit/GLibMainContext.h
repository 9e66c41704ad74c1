// Drives the process's default GLib main context from the frame loop, so GTK and the browser
// engine behind the web view run while the loop does: a bounded number of non-blocking
// iterations per frame, and the context's descriptors and next timeout in every idle wait.
// Thread rule: main thread only; the service holds the context (acquired) for its whole life.
// Lifetime: an engine service, created by the first web view that needs it.
#pragma once

#include "engine/runtime/FrameService.h"

#include <cstddef>
#include <memory>

namespace engine {

class Engine;

class GLibMainContext final : public FrameService {
public:
    // Iterations per frame at most, so a source that is always ready cannot hold the frame.
    static constexpr int MAX_ITERATIONS_PER_FRAME = 32;

    explicit GLibMainContext(Engine& engine);
    ~GLibMainContext() override;
    GLibMainContext(const GLibMainContext&) = delete;
    GLibMainContext& operator=(const GLibMainContext&) = delete;

    void OnFrame() override;
    void PrepareWait(WaitSet& set) override;
    void FinishWait(const WaitSet& set) override;

    // Sources dispatched so far (tests watch the page run through it).
    size_t Dispatches() const { return m_Dispatches; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    size_t m_Dispatches = 0;
};

} // namespace engine
