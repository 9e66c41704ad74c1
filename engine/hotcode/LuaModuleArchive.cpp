/*
 * Reads, writes and searches a bundle of Lua sources. Parse walks the index line by line while it
 * adds up the announced sizes, demands that exactly that many bytes follow, and only then cuts the
 * sources out in index order. Build writes the same layout and applies the same path and source
 * checks through CheckPath and CheckSource. Find looks up an exact path, and ResolveModule turns a
 * dotted module name into a path that Find knows.
 */
#include "engine/hotcode/LuaModuleArchive.h"

#include <charconv>
#include <stdexcept>

namespace engine {

namespace {

// Every precompiled chunk starts with ESC "Lua"; its loader trusts its input, so none may pass.
constexpr std::string_view BINARY_CHUNK = "\x1bLua";

bool IsIdentifierChar(char c, bool first) {
    if (c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return !first && c >= '0' && c <= '9';
}

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
    throw std::runtime_error("Lua module archive " + name + ": " + what);
}

struct IndexEntry {
    std::string path;
    size_t size = 0;
};

// "<size> <path>" with size in plain decimal.
IndexEntry ParseIndexLine(std::string_view line, const std::string& name, size_t lineNumber) {
    const std::string where = "index line " + std::to_string(lineNumber);
    // For "12 main.lua" the space is at 2, so the digits are "12" and the path is the rest; 20
    // digits are enough for the largest 64-bit size.
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20) Refuse(name, where + " is not \"<size> <path>\"");
    IndexEntry entry;
    std::string_view digits = line.substr(0, space);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), entry.size);
    // from_chars stops at the first character that is no digit, so "12x" is caught by the end
    // test, and a number too large for size_t by the error code.
    if (ec != std::errc() || end != digits.data() + digits.size()) Refuse(name, where + " has no valid size");
    entry.path = std::string(line.substr(space + 1));
    if (std::string why = LuaModuleArchive::CheckPath(entry.path); !why.empty()) Refuse(name, where + ": " + why);
    return entry;
}

void CheckSource(std::string_view path, std::string_view source, const std::string& name) {
    if (source.substr(0, BINARY_CHUNK.size()) == BINARY_CHUNK) {
        Refuse(name, "file " + std::string(path) + " is precompiled Lua; only source text is accepted");
    }
}

} // namespace

bool LuaModuleArchive::LooksLikeArchive(const uint8_t* data, size_t size) {
    // The length test comes first, so a shorter buffer is not read past its end.
    return size >= MAGIC.size() && std::string_view(reinterpret_cast<const char*>(data), MAGIC.size()) == MAGIC;
}

std::string LuaModuleArchive::CheckPath(std::string_view path) {
    if (path.empty()) return "empty path";
    if (path.size() > MAX_PATH) return "path longer than " + std::to_string(MAX_PATH) + " bytes";
    // Five characters are the least, so a bare ".lua" is refused.
    if (path.size() < 5 || path.substr(path.size() - 4) != ".lua") return "path does not end in .lua";
    size_t segmentStart = 0;
    // The loop runs one step past the last character, so the final segment is checked like the
    // others.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string_view segment = path.substr(segmentStart, i - segmentStart);
            if (segment.empty() || segment == "." || segment == "..")
                return "path has an empty, \".\" or \"..\" segment";
            segmentStart = i + 1;
            continue;
        }
        char c = path[i];
        if (!IsIdentifierChar(c, false) && c != '-' && c != '.') return "path has a character outside [A-Za-z0-9_.-/]";
    }
    return {};
}

LuaModuleArchive LuaModuleArchive::Parse(const uint8_t* data, size_t size, const std::string& name) {
    if (!LooksLikeArchive(data, size)) Refuse(name, "does not start with the archive magic");
    if (size > MAX_TOTAL_BYTES + 1024 * 1024) Refuse(name, "larger than " + std::to_string(MAX_TOTAL_BYTES) + " bytes");
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t pos = MAGIC.size();

    std::vector<IndexEntry> index;
    size_t total = 0;
    for (size_t lineNumber = 1;; ++lineNumber) {
        size_t newline = bytes.find('\n', pos);
        if (newline == std::string_view::npos) Refuse(name, "index has no end");
        std::string_view line = bytes.substr(pos, newline - pos);
        pos = newline + 1;
        if (line.empty()) break;
        if (line.size() > MAX_PATH + 22) Refuse(name, "index line " + std::to_string(lineNumber) + " is too long");
        if (index.size() == MAX_FILES) Refuse(name, "more than " + std::to_string(MAX_FILES) + " files");
        IndexEntry entry = ParseIndexLine(line, name, lineNumber);
        // Subtracting from the limit cannot wrap, as total never exceeds it; adding a huge
        // entry.size to total could.
        if (entry.size > MAX_TOTAL_BYTES - total)
            Refuse(name, "sources larger than " + std::to_string(MAX_TOTAL_BYTES) + " bytes");
        total += entry.size;
        index.push_back(std::move(entry));
    }
    // Equality rules out both missing and trailing bytes, so each substr below stays inside the
    // buffer.
    if (size - pos != total) {
        Refuse(name, "index announces " + std::to_string(total) + " bytes of sources, " + std::to_string(size - pos) +
                         " follow");
    }

    LuaModuleArchive archive;
    for (IndexEntry& entry : index) {
        std::string_view source = bytes.substr(pos, entry.size);
        pos += entry.size;
        CheckSource(entry.path, source, name);
        if (!archive.m_Files.emplace(entry.path, std::string(source)).second) {
            Refuse(name, "file " + entry.path + " appears twice");
        }
    }
    if (!archive.Find(ENTRY)) Refuse(name, std::string("has no entry file ") + ENTRY);
    return archive;
}

std::vector<uint8_t> LuaModuleArchive::Build(const std::map<std::string, std::string>& files) {
    const std::string name = "being built";
    if (files.size() > MAX_FILES) Refuse(name, "more than " + std::to_string(MAX_FILES) + " files");
    std::string out(MAGIC);
    size_t total = 0;
    for (const auto& [path, source] : files) {
        if (std::string why = CheckPath(path); !why.empty()) Refuse(name, path + ": " + why);
        CheckSource(path, source, name);
        total += source.size();
        if (total > MAX_TOTAL_BYTES) Refuse(name, "sources larger than " + std::to_string(MAX_TOTAL_BYTES) + " bytes");
        out += std::to_string(source.size()) + " " + path + "\n";
    }
    if (files.find(ENTRY) == files.end()) Refuse(name, std::string("has no entry file ") + ENTRY);
    out += "\n";
    // The map iterates in the same order as in the loop above, so the sources match the index.
    for (const auto& [path, source] : files) out += source;
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The pointer goes into the map and lasts only as long as this archive holds the entry.
const std::string* LuaModuleArchive::Find(const std::string& path) const {
    auto it = m_Files.find(path);
    return it == m_Files.end() ? nullptr : &it->second;
}

std::optional<std::string> LuaModuleArchive::ResolveModule(std::string_view moduleName) const {
    if (moduleName.empty() || moduleName.size() > MAX_PATH) return std::nullopt;
    std::string base;
    bool segmentStart = true;
    for (char c : moduleName) {
        if (c == '.') {
            // A dot with nothing before it in its segment refuses names such as ".a" and "a..b";
            // the test after the loop refuses "a." too.
            if (segmentStart) return std::nullopt;
            base += '/';
            segmentStart = true;
            continue;
        }
        // Stricter than CheckPath: a file with a hyphen in its name can be stored, but no module
        // name leads to it.
        if (!IsIdentifierChar(c, segmentStart)) return std::nullopt;
        base += c;
        segmentStart = false;
    }
    if (segmentStart) return std::nullopt;
    for (std::string candidate : {base + ".lua", base + "/init.lua"}) {
        if (Find(candidate)) return candidate;
    }
    return std::nullopt;
}

} // namespace engine
