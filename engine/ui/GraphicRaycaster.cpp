/*
 * Picks the graphic under a screen point by testing root canvases from the highest sorting order
 * down. Each root's tree is walked depth first, and the last graphic hit wins because later ones
 * draw over earlier ones. The first root with a hit ends the search.
 */
#include "engine/ui/GraphicRaycaster.h"

#include "engine/runtime/Engine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIRebuildRegistry.h"

#include <algorithm>
#include <vector>

namespace engine {

namespace {

bool Hits(const Graphic& g, const Canvas& root, const Vector2& p) {
    auto corners = g.GetRectTransform().GetWorldCorners();
    if (root.GetRenderMode() == RenderMode::WorldSpace) {
        Camera* cam = Camera::Main();
        // Without a main camera a world-space canvas cannot be projected, so nothing on it is hit.
        if (!cam) return false;
        for (Vector3& c : corners) c = cam->WorldToScreenPoint(c);
    }
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vector3& c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    // The test uses the box around the four corners, edges included: with x from 10 to 110, a
    // point at 110 still hits.
    return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
}

} // namespace

Graphic* GraphicRaycaster::RaycastTop(Engine& engine, const Vector2& screen) {
    std::vector<Canvas*> roots;
    for (Canvas* c : engine.GetService<UIRebuildRegistry>().Canvases())
        if (c->IsActiveAndEnabled() && c->IsRootCanvas()) roots.push_back(c);
    std::stable_sort(roots.begin(), roots.end(),
                     [](Canvas* a, Canvas* b) { return a->SortingOrder() > b->SortingOrder(); });
    for (Canvas* root : roots) {
        Graphic* top = nullptr;
        int topOrder = -1;
        std::vector<GameObject*> pending{&root->GetGameObject()};
        int order = 0;
        while (!pending.empty()) {
            GameObject* o = pending.back();
            pending.pop_back();
            // Skipping here also drops the whole subtree, since its children are never pushed.
            if (!o->ActiveInHierarchy()) continue;
            for (auto& c : o->Components()) {
                auto* g = dynamic_cast<Graphic*>(c.get());
                if (g && g->RaycastTarget() && g->IsActiveAndEnabled() && Hits(*g, *root, screen) &&
                    order >= topOrder) {
                    top = g;
                    topOrder = order;
                }
            }
            ++order;
            // Pushed in reverse so the first child is popped first: A with children B and C is
            // visited as A 0, B 1, C 2.
            for (size_t i = o->ChildCount(); i > 0; --i) pending.push_back(&o->GetChild(i - 1));
        }
        if (top) return top;
    }
    return nullptr;
}

} // namespace engine
