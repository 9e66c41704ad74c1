// The index of a bundle, its entry "bundle.json": the bundle's name and, for each asset, its name,
// type and archive entry, plus what the type needs (a sprite's texture, rectangle, pivot and
// border; an audio clip's encoding; a font's format and page pictures). Parse checks every
// field and bound and refuses the same name and type twice; Serialize gives canonical text.
// Thread rule: any thread. Lifetime: values.
#pragma once

#include "engine/assets/AssetType.h"
#include "engine/core/Math.h"
#include "engine/core/Rect.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BundleFontPage {
    std::string file;    // as the font description names it
    std::string texture; // the texture asset of this bundle that holds it
};

struct BundleIndexEntry {
    std::string name;
    AssetType type = AssetType::TextAsset;
    std::string entry; // archive entry; empty for sprites, which live in the index
    uint64_t size = 0; // the entry's size, for listings
    // sprites
    std::string texture;
    Rect rect;
    Vector2 pivot{0.5f, 0.5f};
    Vector4 border;
    float pixelsPerUnit = 100.0f;
    // audio: "wav", "ogg", "mp3"; fonts: "fnt", "ttf", "otf"
    std::string encoding;
    std::vector<BundleFontPage> pages;
};

struct BundleIndex {
    static constexpr const char* ENTRY = "bundle.json";
    static constexpr size_t MAX_ASSETS = 100000;
    static constexpr size_t MAX_NAME = 256;
    static constexpr size_t MAX_BYTES = 32u << 20;

    std::string bundle; // the bundle's name ("Hall/Materials")
    std::vector<BundleIndexEntry> assets;

    // Throws BundleError naming source and the fault.
    static BundleIndex Parse(std::string_view json, const std::string& source);
    std::string Serialize() const;
    const BundleIndexEntry* Find(std::string_view name, AssetType type) const;
};

} // namespace engine
