// Reads a material description (".mat.json", format below). A shader given by name is looked up by
// shader name; a missing shader or texture leaves the material without it and logs a warning.
// Malformed descriptions are a BundleError naming the source.
// Thread rule: main thread only. Lifetime: free functions.
#pragma once

#include "engine/assets/Material.h"
#include "engine/assets/TemplateDocument.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

//   {"format": 1, "shader": "UI/Default" | {"asset": "Outline", "type": "shader", "bundle": "Shared"},
//    "color": [r, g, b, a],
//    "properties": {"_OutlineWidth": {"int": 2}, "_Glow": {"float": 0.5}, "_Tint": {"color": [1, 0, 0, 1]},
//                   "_Offset": {"vector": [0, 0, 1, 1]}, "_MainTex": {"texture": {"asset": "bg", "type": "texture"}}}}
class MaterialReader {
public:
    using AssetResolver = std::function<AssetRef<Asset>(const TemplateAssetKey& key)>;
    using ShaderLookup = std::function<AssetRef<Shader>(const std::string& shaderName)>;

    static std::unique_ptr<Material> Parse(std::string name, std::string_view json, const std::string& source,
                                           const AssetResolver& resolve, const ShaderLookup& findShader);
    // The asset references a description makes (shader and textures), for the packer's checks.
    static std::vector<TemplateAssetKey> References(std::string_view json, const std::string& source);
};

} // namespace engine
