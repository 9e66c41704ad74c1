#include "Main/update/ContentPath.h"

#include "Main/update/UpdateSettings.h"

#include <filesystem>

std::optional<std::string> ContentPath::Problem(std::string_view path) {
    if (path.empty()) return "the path is empty";
    if (path.find('\0') != std::string_view::npos) return "the path contains a NUL";
    if (path.find('\\') != std::string_view::npos) return "the path contains a backslash";
    if (path.front() == '/') return "the path is absolute";
    if (path.size() >= 2 && path[1] == ':') return "the path names a drive";
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        std::string_view seg =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg.empty()) return "the path has an empty segment";
        if (seg == "..") return "the path climbs out with \"..\"";
        if (seg == ".") return "the path has a \".\" segment";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> ContentPath::ListNameProblem(std::string_view name) {
    const size_t cap = UpdateSettings::Current().maxPathBytes;
    if (name.size() > cap) return "the name is longer than " + std::to_string(cap) + " bytes";
    return Problem(name);
}

std::string ContentPath::EncodeUrlPath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    static constexpr std::string_view UNSAFE = " \"#<>?\\^`{|}";
    std::string out;
    out.reserve(path.size() + 8);
    // Unsigned bytes keep the range tests and the shift within 0 to 255: a space becomes %20, and
    // the UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : path) {
        bool escape = c < 0x20 || c >= 0x7F || UNSAFE.find(static_cast<char>(c)) != std::string_view::npos;
        if (!escape) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> ContentPath::Normalise(std::string_view path, std::string& why) {
    const UpdateSettings& settings = UpdateSettings::Current();
    auto refuse = [&](std::string reason) -> std::optional<std::string> {
        // Written only on refusal; after success why keeps whatever the caller had in it.
        why = std::move(reason);
        return std::nullopt;
    };
    if (path.size() > settings.maxPathBytes)
        return refuse("the path is longer than " + std::to_string(settings.maxPathBytes) + " bytes");
    if (path.empty()) return refuse("the path is empty");
    if (path.find('\0') != std::string_view::npos) return refuse("the path contains a NUL");
    if (path.find('\\') != std::string_view::npos) return refuse("the path contains a backslash");
    if (path.front() == '/') return refuse("the path is absolute");
    if (path.size() >= 2 && path[1] == ':') return refuse("the path names a drive");
    // Needs its own test because the loop drops empty segments and would turn "a/" into the file
    // name "a".
    if (path.back() == '/') return refuse("the path ends in \"/\"");
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string_view seg =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg == "..") return refuse("the path climbs out with \"..\"");
        if (seg.size() > settings.maxSegmentBytes)
            return refuse("a segment is longer than " + std::to_string(settings.maxSegmentBytes) + " bytes");
        if (!seg.empty() && seg != ".") {
            // The separator goes in only before a later kept segment, so "./a//b" becomes "a/b"
            // with no leading slash.
            if (!out.empty()) out += '/';
            out += seg;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (out.empty()) return refuse("the path names no file");
    return out;
}

bool ContentPath::IsInside(std::string_view folder, std::string_view target) {
    namespace fs = std::filesystem;
    auto norm = [](std::string_view p) {
        // Resolves ".." before the comparison, so "/data/../etc/x" becomes "/etc/x" and is not
        // inside "/data".
        std::string s = fs::path(std::string(p)).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    std::string f = norm(folder), t = norm(target);
    // The root already ends in the separator, so the general test below would look for a second
    // one.
    if (f == "/") return t.size() > 1 && t[0] == '/';
    // The character after the prefix must be a slash, or "/database/x" would count as inside
    // "/data". A folder is not inside itself.
    return t.size() > f.size() + 1 && t.compare(0, f.size(), f) == 0 && t[f.size()] == '/';
}
