// The drawable geometry of a posed skeleton: one quad per slot that shows a region attachment,
// in draw order, with its four corners in the skeleton's space (top-left, top-right,
// bottom-right, bottom-left), the texture corners of its sprite and the slot's colour. Renderers
// and the UI widget turn these into their own vertices.
// Thread rule: pure function of the skeleton. Lifetime: the quads point at the skeleton's data.
#pragma once

#include "engine/skeleton/Skeleton.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

struct RegionQuad {
    const RegionAttachment* region = nullptr;
    int slot = 0;
    std::array<float, 4> x{}, y{}; // corners
    std::array<float, 4> u{}, v{}; // texture coordinates of the same corners
    SlotColor color;
};

// The texture rectangle of a sprite in its atlas, in 0..1 texture coordinates (v up).
struct SpriteUv {
    float uMin = 0, vMin = 0, uMax = 1, vMax = 1;
};

class RegionQuads {
public:
    // Looks a sprite up by name; nothing means the whole texture.
    using SpriteLookup = std::function<std::optional<SpriteUv>(std::string_view sprite)>;

    // Replaces out's contents. Slots without an attachment and zero-sized regions give no quad.
    static void Build(const Skeleton& skeleton, std::vector<RegionQuad>& out, const SpriteLookup& lookup = nullptr);
};

} // namespace engine
