#include "Main/update/ContentPath.h"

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
        std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg.empty()) return "the path has an empty segment";
        if (seg == "..") return "the path climbs out with \"..\"";
        if (seg == ".") return "the path has a \".\" segment";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

std::string ContentPath::EncodeUrlPath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + 8);
    for (unsigned char c : path) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ContentPath::IsInside(std::string_view folder, std::string_view target) {
    namespace fs = std::filesystem;
    auto norm = [](std::string_view p) {
        std::string s = fs::path(std::string(p)).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    std::string f = norm(folder), t = norm(target);
    if (f == "/") return t.size() > 1 && t[0] == '/';
    return t.size() > f.size() + 1 && t.compare(0, f.size(), f) == 0 && t[f.size()] == '/';
}
