/*
 * Builds a skeleton asset from JSON text and reports the text's length as the asset's size.
 */
#include "engine/assets/SkeletonAsset.h"

#include "engine/skeleton/SkeletonJson.h"

namespace engine {

std::unique_ptr<SkeletonAsset> SkeletonAsset::Read(std::string name, std::string_view json, std::string_view source) {
    return std::make_unique<SkeletonAsset>(std::move(name), SkeletonJson::Read(json, source), json.size());
}

} // namespace engine
