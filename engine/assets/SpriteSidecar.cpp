/*
 * Reads the JSON list of sprites that belongs to one texture and checks each against the picture's
 * size. Every entry starts from defaults that the fields present then override. The first fault
 * throws a BundleError, so the caller gets the complete list or nothing.
 */
#include "engine/assets/SpriteSidecar.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/BundleIndex.h"

#include <cmath>
#include <set>

namespace engine {

using nlohmann::json;

namespace {
[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw BundleError(source + ": bad sprite sidecar (" + what + ")");
}

std::vector<float> Nums(const json& v, size_t n, const std::string& source, const std::string& what) {
    if (!v.is_array() || v.size() != n) Fail(source, what + " must be " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (const json& x : v) {
        if (!x.is_number() || !std::isfinite(x.get<double>())) Fail(source, what + " must hold finite numbers");
        out.push_back(x.get<float>());
    }
    return out;
}
} // namespace

std::vector<SpriteSidecarEntry> SpriteSidecar::Parse(std::string_view text, const std::string& source,
                                                     const std::string& textureName, int width, int height) {
    json doc;
    try {
        doc = BoundedJson::Parse(text, source, JsonLimits{4u << 20, 8});
    } catch (const std::runtime_error& e) {
        // Rethrown with its message unchanged, so that callers meet the same error type for broken
        // JSON as for a bad field.
        throw BundleError(e.what());
    }
    if (!doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_array())
        Fail(source, "a JSON object with a \"sprites\" list");
    // Checked before the loop, so an oversized list costs no per-sprite work. An empty list passes
    // and gives an empty result.
    if (doc["sprites"].size() > MAX_SPRITES) Fail(source, "too many sprites");
    std::vector<SpriteSidecarEntry> out;
    std::set<std::string> names;
    for (const json& s : doc["sprites"]) {
        if (!s.is_object()) Fail(source, "a sprite must be an object");
        SpriteSidecarEntry e;
        // A sprite without a name takes the texture's, so two unnamed sprites in one list clash in
        // the duplicate check below.
        e.name = textureName;
        if (s.contains("name")) {
            if (!s["name"].is_string() || s["name"].get<std::string>().empty() ||
                s["name"].get<std::string>().size() > 256)
                Fail(source, "a sprite name must be a short string");
            e.name = s["name"].get<std::string>();
        }
        std::string what = "sprite " + BoundedJson::Quote(e.name);
        e.rect = Rect(0, 0, static_cast<float>(width), static_cast<float>(height));
        if (s.contains("rect")) {
            auto r = Nums(s["rect"], 4, source, what + " rect");
            e.rect = Rect(r[0], r[1], r[2], r[3]);
            // Touching the edge is allowed: in a picture 64 wide, x 32 with width 32 fits, while x
            // 33 does not.
            if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || r[0] + r[2] > width || r[1] + r[3] > height)
                Fail(source, what + " rect lies outside the " + std::to_string(width) + "x" + std::to_string(height) +
                                 " picture");
        }
        if (s.contains("pivot")) {
            // No range is imposed, so a pivot may lie outside the rectangle.
            auto p = Nums(s["pivot"], 2, source, what + " pivot");
            e.pivot = {p[0], p[1]};
        }
        if (s.contains("border")) {
            auto b = Nums(s["border"], 4, source, what + " border");
            // Needs the final rect, so it must follow the rect step. Opposite sides may meet but
            // not overlap: in a rect 32 wide, left 20 and right 12 pass, right 13 fails.
            if (b[0] < 0 || b[1] < 0 || b[2] < 0 || b[3] < 0 || b[0] + b[2] > e.rect.width ||
                b[1] + b[3] > e.rect.height)
                Fail(source, what + " border does not fit its rect");
            e.border = {b[0], b[1], b[2], b[3]};
        }
        if (s.contains("pixelsPerUnit")) {
            if (!s["pixelsPerUnit"].is_number() || !(s["pixelsPerUnit"].get<double>() > 0))
                Fail(source, what + " pixelsPerUnit must be positive");
            e.pixelsPerUnit = s["pixelsPerUnit"].get<float>();
        }
        // Must come before the move below, which empties the entry's name.
        if (!names.insert(e.name).second) Fail(source, what + " is given twice");
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace engine
