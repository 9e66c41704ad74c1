/*
 * Maps asset types to their stored names and back through one shared table, so the two directions
 * cannot disagree.
 */
#include "engine/assets/AssetType.h"

#include <array>
#include <utility>

namespace engine {

namespace {
// A new AssetType needs a row here and a larger count; without one its name comes out as
// "unknown", which ParseAssetType does not read back.
constexpr std::array<std::pair<AssetType, const char*>, 10> NAMES{{
    {AssetType::Texture, "texture"},
    {AssetType::Sprite, "sprite"},
    {AssetType::Material, "material"},
    {AssetType::Shader, "shader"},
    {AssetType::AudioClip, "audio"},
    {AssetType::TextAsset, "text"},
    {AssetType::Font, "font"},
    {AssetType::ObjectTemplate, "template"},
    {AssetType::BundleManifest, "manifest"},
    {AssetType::Skeleton, "skeleton"},
}};
} // namespace

const char* AssetTypeName(AssetType type) {
    for (auto& [t, n] : NAMES)
        if (t == type) return n;
    return "unknown";
}

std::optional<AssetType> ParseAssetType(std::string_view name) {
    for (auto& [t, n] : NAMES)
        if (name == n) return t;
    return std::nullopt;
}

} // namespace engine
