/*
 * Translates font formats to and from their short names, scans the text of a bitmap font for the
 * image files it names, and finds a loaded page by file name. The scan looks at page lines only
 * and returns the names in id order, whatever their order in the text.
 */
#include "engine/assets/Font.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace engine {

const char* FontFormatName(FontFormat format) {
    switch (format) {
    case FontFormat::BitmapFont: return "fnt";
    case FontFormat::TrueType: return "ttf";
    case FontFormat::OpenType: return "otf";
    }
    return "unknown";
}

std::optional<FontFormat> ParseFontFormat(std::string_view name) {
    if (name == "fnt") return FontFormat::BitmapFont;
    if (name == "ttf") return FontFormat::TrueType;
    if (name == "otf") return FontFormat::OpenType;
    return std::nullopt;
}

std::vector<std::string> Font::PageFiles(std::string_view text, const std::string& source) {
    std::vector<std::pair<long, std::string>> pages;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, 5) != "page ") continue;
        if (pages.size() >= 1024) throw std::runtime_error(source + ": too many font pages");
        size_t id = line.find("id=");
        size_t file = line.find("file=\"");
        if (id == std::string_view::npos || file == std::string_view::npos)
            throw std::runtime_error(source + ": a page line needs id= and file=");
        // The 6 skips file=" itself. In page id=0 file="a.png" the key is at 10 and the closing
        // quote at 21, so the name has 21 - 10 - 6 = 5 characters.
        size_t close = line.find('"', file + 6);
        if (close == std::string_view::npos) throw std::runtime_error(source + ": unterminated page file name");
        // strtol stops at the first character that is not a digit, so the six characters "12 fil"
        // give 12.
        long n = std::strtol(std::string(line.substr(id + 3, 6)).c_str(), nullptr, 10);
        if (n < 0 || n >= 1024) throw std::runtime_error(source + ": bad page id");
        pages.emplace_back(n, std::string(line.substr(file + 6, close - file - 6)));
    }
    // Pairs sort by id, then by name when ids are equal; the ids are then dropped.
    std::sort(pages.begin(), pages.end());
    std::vector<std::string> out;
    for (auto& [n, f] : pages) out.push_back(f);
    return out;
}

Texture* Font::FindPage(std::string_view file) const {
    for (auto& p : m_Pages)
        if (p.file == file) return p.texture.Get();
    return nullptr;
}

} // namespace engine
