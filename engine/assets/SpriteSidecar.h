// Reads the sprite sidecar of a picture ("btn.png" + "btn.sprite.json"), which cuts sprites out of
// it (format below). Rectangles are in pixels from the bottom-left corner and must lie inside the
// picture. Faults are a BundleError naming the source. Thread rule: any thread. Lifetime: free functions.
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Rect.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct SpriteSidecarEntry {
    std::string name;
    Rect rect;
    Vector2 pivot{0.5f, 0.5f};
    Vector4 border;
    float pixelsPerUnit = 100.0f;
};

// {"sprites": [{"name": "btn_ok", "rect": [x, y, w, h], "pivot": [0.5, 0.5], "border": [l, b, r, t],
// "pixelsPerUnit": 100}]}; no "name": named like the picture; no "rect": the whole picture.
class SpriteSidecar {
public:
    static constexpr size_t MAX_SPRITES = 10000;
    // textureName names sprites without "name"; width and height are the picture's.
    static std::vector<SpriteSidecarEntry> Parse(std::string_view json, const std::string& source,
                                                 const std::string& textureName, int width, int height);
};

} // namespace engine
