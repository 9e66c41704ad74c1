// Reads a shader file (".shader"), a small text format of our own (below). Bounded: 4 MiB, 256
// properties, 8 stages; faults are a BundleError naming the source and line.
// Thread rule: any thread. Lifetime: free functions.
#pragma once

#include "engine/assets/Shader.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

//   shader "OutlineEx_"                    the name it is found by
//   property _OutlineColor color 1 1 1 1   name, kind (color float int vector texture), default
//   property _MainTex texture white
//   stage vertex                           every line up to the next "stage" line is its source
//   ...
// Lines before the first stage may be blank or comments ("#").
class ShaderReader {
public:
    static std::unique_ptr<Shader> Parse(std::string assetName, std::string_view text, const std::string& source);
    static std::string Serialize(const Shader& shader);
};

} // namespace engine
