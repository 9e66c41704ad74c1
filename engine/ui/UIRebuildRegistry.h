// The UI step of the frame: lays out every canvas (screen size and scaler first), then rebuilds
// each widget that was marked dirty since the last step, once, in the order they were marked.
// A widget marked dirty during the step (by one of its effects, say) waits for the next frame.
// Thread rule: main thread only. Lifetime: a service of the Engine.
#pragma once

#include "engine/runtime/FrameService.h"
#include "engine/scene/Object.h"

#include <vector>

namespace engine {

class Canvas;
class Engine;
class Graphic;

class UIRebuildRegistry final : public FrameService {
public:
    explicit UIRebuildRegistry(Engine& engine) : m_Engine(engine) {}
    void OnFrame() override {}
    void OnUiRebuild() override { RebuildNow(); }

    void Enqueue(Graphic& graphic);
    void AddCanvas(Canvas& canvas);
    // Runs the step now (tools and tests that do not run frames).
    void RebuildNow();
    size_t PendingCount() const { return m_Queue.size(); }
    // Live canvases, in the order they were created.
    std::vector<Canvas*> Canvases();

private:
    Engine& m_Engine;
    std::vector<WeakRef<Graphic>> m_Queue;
    std::vector<WeakRef<Canvas>> m_Canvases;
};

} // namespace engine
