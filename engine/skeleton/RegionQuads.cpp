/*
 * Walks the slots in order and carries each region's four corners through the region's own scale,
 * turn and offset into bone space, then through the bone's world transform. World transforms are
 * read as they stand, so UpdateWorldTransform must have run after the last pose change or the
 * quads show the old pose.
 */
#include "engine/skeleton/RegionQuads.h"

#include <cmath>

namespace engine {
namespace {
constexpr float DEG2RAD = 3.14159265358979323846f / 180.0f;
} // namespace

void RegionQuads::Build(const Skeleton& skeleton, std::vector<RegionQuad>& out, const SpriteLookup& lookup) {
    out.clear();
    const auto& slots = skeleton.Slots();
    const auto& bones = skeleton.Bones();
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& slot = slots[i];
        const RegionAttachment* region = slot.attachment;
        if (!region || region->width <= 0 || region->height <= 0) continue;
        const Bone& bone = bones[static_cast<size_t>(slot.data->bone)];

        RegionQuad quad;
        quad.region = region;
        quad.slot = static_cast<int>(i);
        quad.color = slot.color;
        // The rectangle in the region's own space, then its offset, turn and scale in the bone's.
        const float hw = region->width * 0.5f, hh = region->height * 0.5f;
        // A region 4 wide and 2 high gives (-2, 1), (2, 1), (2, -1), (-2, -1); the texture arrays
        // below must keep this corner order.
        const float localX[4] = {-hw, hw, hw, -hw};
        const float localY[4] = {hh, hh, -hh, -hh};
        const float r = region->rotation * DEG2RAD;
        const float cs = std::cos(r), sn = std::sin(r);
        for (int k = 0; k < 4; ++k) {
            const float sx = localX[k] * region->scaleX, sy = localY[k] * region->scaleY;
            const float bx = region->x + cs * sx - sn * sy;
            const float by = region->y + sn * sx + cs * sy;
            bone.LocalToWorld(bx, by, quad.x[static_cast<size_t>(k)], quad.y[static_cast<size_t>(k)]);
        }
        SpriteUv uv;
        if (lookup)
            if (auto found = lookup(region->sprite)) uv = *found;
        // The first two corners are the top ones and take vMax, because v grows upward.
        quad.u = {uv.uMin, uv.uMax, uv.uMax, uv.uMin};
        quad.v = {uv.vMax, uv.vMax, uv.vMin, uv.vMin};
        out.push_back(quad);
    }
}

} // namespace engine
