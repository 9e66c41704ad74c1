/*
 * Puts two cheap checks in front of the JSON parser: the byte size, then a bracket scan for
 * nesting, and only then is the document built. A refusal at any of these steps is a
 * std::runtime_error starting with the source, so callers need not know the parser's own
 * exceptions.
 */
#include "engine/assets/BoundedJson.h"
#include "engine/core/Log.h"

#include <stdexcept>

namespace engine {

// One pass over the text counting brackets outside strings, before the parser builds anything:
// cheaper than a per-value callback, and a deep document is refused before it takes memory.
void BoundedJson::CheckDepth(std::string_view text, const std::string& source, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Steps over the escaped character: in "a\"[" the quote after the backslash does not
            // end the string, so the bracket is not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw std::runtime_error(source + ": JSON nested deeper than " + std::to_string(maxDepth) + " levels");
        } else if (c == ']' || c == '}') {
            // May go below zero on unbalanced text; reporting that is left to the parser.
            --depth;
        }
    }
}

nlohmann::json BoundedJson::Parse(std::string_view text, const std::string& source, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes)
        throw std::runtime_error(source + ": JSON document too large (" + std::to_string(text.size()) +
                                 " bytes, at most " + std::to_string(limits.maxBytes) + ")");
    CheckDepth(text, source, limits.maxDepth);
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(source + ": not valid JSON (" + std::string(e.what()).substr(0, 200) + ")");
    }
}

std::string BoundedJson::Quote(std::string_view text, size_t maxChars) {
    return "\"" + Log::Quote(text, maxChars) + "\"";
}

} // namespace engine
