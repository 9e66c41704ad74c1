// The source of `mirto-pack bundles`: every folder holding files is a bundle named by its relative
// path ("Hall/Materials"); file endings pick asset types (see TypeOf) and an asset's name is the
// file name without that ending. Unknown endings, links and the same name and type twice are
// errors naming the file. Thread rule: single-threaded tool. Lifetime: values.
#pragma once

#include "engine/assets/AssetType.h"
#include "engine/assets/SpriteSidecar.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct SourceAsset {
    std::string name;
    engine::AssetType type = engine::AssetType::TextAsset;
    std::filesystem::path file; // empty for sprites, which come from a sidecar
    std::string entry;          // the archive entry: the file's name within the bundle folder
    std::string encoding;       // audio and font formats
    // sprites
    std::string texture;
    engine::SpriteSidecarEntry sprite;
    // bitmap fonts: page file and the texture asset that holds it
    std::vector<std::pair<std::string, std::string>> pages;
};

struct SourceBundle {
    std::string name; // "Hall/Materials"
    std::vector<SourceAsset> assets;
    const SourceAsset* Find(const std::string& name, engine::AssetType type) const;
};

class BundleSource {
public:
    static constexpr const char* LAYOUT_FILE = "bundles.json";
    // Every bundle below src, sorted by name, each with its assets sorted by entry, then name.
    static std::vector<SourceBundle> Scan(const std::filesystem::path& src);
    // The type a file name's ending picks and that ending, or nullopt (sidecars: nullopt too):
    // .png/.jpg/.jpeg texture (a ".sprite.json" sidecar beside it adds sprites), .mat.json material,
    // .shader shader, .prefab.json template, .txt/.bytes/.json text, .wav/.ogg/.mp3 audio,
    // .fnt (with its page pictures) and .ttf/.otf fonts.
    static std::optional<std::pair<engine::AssetType, std::string>> TypeOf(const std::string& fileName);
};
