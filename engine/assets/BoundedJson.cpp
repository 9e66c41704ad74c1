#include "engine/assets/BoundedJson.h"

#include <stdexcept>

namespace engine {

nlohmann::json BoundedJson::Parse(std::string_view text, const std::string& source, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes)
        throw std::runtime_error(source + ": JSON document too large (" + std::to_string(text.size()) + " bytes, at most " +
                                 std::to_string(limits.maxBytes) + ")");
    int maxDepth = limits.maxDepth;
    auto guard = [maxDepth, &source](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > maxDepth)
            throw std::runtime_error(source + ": JSON nested deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), guard);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(source + ": not valid JSON (" + std::string(e.what()).substr(0, 200) + ")");
    }
}

std::string BoundedJson::Quote(std::string_view text, size_t maxChars) {
    std::string out = "\"";
    size_t n = 0;
    for (char ch : text) {
        if (n++ >= maxChars) {
            out += "...";
            break;
        }
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            static const char* HEX = "0123456789abcdef";
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

} // namespace engine
