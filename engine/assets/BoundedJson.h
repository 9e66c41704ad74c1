// JSON from outside (bundle indexes, templates, materials, sidecars, manifests) read within a size
// and a nesting limit, so a hostile document cannot exhaust memory or the stack. Errors are
// std::runtime_error naming the source. Thread rule: any thread. Lifetime: free functions.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace engine {

struct JsonLimits {
    size_t maxBytes = 16u << 20;
    int maxDepth = 32;
};

class BoundedJson {
public:
    static nlohmann::json Parse(std::string_view text, const std::string& source, const JsonLimits& limits = {});
    // Throws when brackets outside strings nest deeper than maxDepth.
    static void CheckDepth(std::string_view text, const std::string& source, int maxDepth);
    // Outside text in an error message: Log::Quote within quotation marks.
    static std::string Quote(std::string_view text, size_t maxChars = 120);
};

} // namespace engine
