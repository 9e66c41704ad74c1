// Finds installed font files with fontconfig: the default text face (DejaVu Sans) and a face that
// covers Chinese when one is installed. Thread rule: any (fontconfig is used under its own lock
// here). Lifetime: stateless; fontconfig's configuration is loaded once per process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {

class FontLocator {
public:
    static constexpr const char* DEFAULT_FAMILY = "DejaVu Sans";

    // The file of the best match for family, when the match really is that family.
    static std::optional<std::string> FindFamily(const std::string& family);
    // A file whose face covers the character, preferring fonts for the language (e.g. "zh-cn").
    static std::optional<std::string> FindCovering(char32_t ch, const std::string& language);
    // The default face first, then a CJK fallback when installed; empty when nothing is found.
    static std::vector<std::string> DefaultFontFiles();
};

} // namespace engine
