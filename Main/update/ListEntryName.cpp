#include "Main/update/ListEntryName.h"

#include "Main/update/ContentPath.h"
#include "Main/update/FileListMap.h"

#include "engine/core/Log.h"

#include <cstdint>

namespace {

constexpr const char* VERSION_RECORD = "version.txt";

// The code point starting at path[i] and its length in bytes, or nullopt when the bytes there
// are not well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::pair<uint32_t, size_t>> NextCodePoint(std::string_view path, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(path[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return std::pair<uint32_t, size_t>{lead, 1};
    size_t length = 0;
    uint32_t value = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (path.size() - i < length) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::pair<uint32_t, size_t>{value, length};
}

// Control characters (C0, DEL, C1) and the Unicode line and paragraph separators: a list line
// cannot carry them as the same name through every editor, terminal and tool on its way.
bool IsControlOrLineBreak(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

std::string Hex(uint32_t c) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "U+";
    for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 15];
    return out;
}

// What a list line cannot carry at all: text that is not UTF-8, control characters and line
// breaks, and the field separator.
std::optional<std::string> CharacterProblem(std::string_view path) {
    for (size_t i = 0; i < path.size();) {
        auto next = NextCodePoint(path, i);
        if (!next) return "it is not UTF-8 text (byte " + std::to_string(i) + ")";
        const auto [c, length] = *next;
        if (IsControlOrLineBreak(c)) return "it holds the control character or line break " + Hex(c);
        if (c == '|') return "it holds \"|\", which separates the fields of a list line";
        i += length;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ListEntryName::Problem(std::string_view path) {
    if (path.empty()) return "the path is empty";
    if (auto why = CharacterProblem(path)) return why;
    // The packed archive is extracted under the rule for archive entries.
    if (auto why = ContentPath::Problem(path)) return why;
    // Read the line the packer would write as the launcher reads a list.
    const std::string written(path);
    const FileListMap read = FileListMap::Parse(written + "|d41d8cd98f00b204e9800998ecf8427e|0", "name check");
    const RomateFileInfo* entry = read.Find(written);
    if (!entry) return "the launcher does not read it as a list entry";
    if (entry->name != path)
        return "the launcher reads it as \"" + engine::Log::Quote(entry->name) +
               "\" (white space at either end of a field is trimmed)";
    std::string why;
    const std::optional<std::string> local = ContentPath::Normalise(entry->name, why);
    if (!local) return why;
    if (*local != path) return "the launcher reads it as \"" + engine::Log::Quote(*local) + "\"";
    if (path.find('%') != std::string_view::npos)
        return "it holds \"%\", which the launcher sends as written, so a server reads it as an escape";
    if (*local == VERSION_RECORD) return "it is the launcher's version record, which a list may not name";
    return std::nullopt;
}
