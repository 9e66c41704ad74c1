/*
 * Runs layout before it takes the queue, so a widget that layout marks dirty is still rebuilt in
 * the same step.
 */
#include "engine/ui/UIRebuildRegistry.h"

#include "engine/core/Guarded.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

#include <algorithm>

namespace engine {

void UIRebuildRegistry::Enqueue(Graphic& graphic) { m_Queue.emplace_back(&graphic); }

void UIRebuildRegistry::AddCanvas(Canvas& canvas) { m_Canvases.emplace_back(&canvas); }

std::vector<Canvas*> UIRebuildRegistry::Canvases() {
    std::erase_if(m_Canvases, [](const WeakRef<Canvas>& c) { return !c; });
    std::vector<Canvas*> out;
    for (auto& c : m_Canvases) out.push_back(c.Get());
    return out;
}

void UIRebuildRegistry::RebuildNow() {
    for (Canvas* canvas : Canvases()) Guarded([&] { canvas->UpdateLayout(); });
    std::vector<WeakRef<Graphic>> queue;
    queue.swap(m_Queue);
    // All flags drop before the first rebuild, so that a mark made during the rebuilds belongs to
    // the new queue. References are checked again below, as one rebuild may destroy a later
    // widget.
    for (auto& ref : queue)
        if (Graphic* g = ref.Get()) g->m_Queued = false;
    for (auto& ref : queue)
        if (Graphic* g = ref.Get()) Guarded([&] { g->Rebuild(); });
}

} // namespace engine
