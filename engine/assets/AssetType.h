// The kinds of asset a bundle or the built-in resources hold, with their stored names
// ("texture", "sprite", ...) as written in a bundle's index and in asset references.
// Thread rule: plain values. Lifetime: values.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

enum class AssetType {
    Texture,
    Sprite,
    Material,
    Shader,
    AudioClip,
    TextAsset,
    Font,
    ObjectTemplate,
    BundleManifest,
    Skeleton
};

// "texture", "sprite", "material", "shader", "audio", "text", "font", "template", "manifest",
// "skeleton".
const char* AssetTypeName(AssetType type);
std::optional<AssetType> ParseAssetType(std::string_view name);

} // namespace engine
