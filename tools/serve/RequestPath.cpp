/*
 * Turns a request target into a relative path in one pass: the query is cut, the escapes are
 * decoded, the decoded bytes are checked, and the path is rebuilt segment by segment. The checks
 * come after decoding, so "%2e%2e" and "%00" are refused just as their plain forms are.
 */
#include "tools/serve/RequestPath.h"

namespace {

constexpr std::string_view INDEX = "index.html";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path part with every escape decoded, or nullopt for a malformed escape.
std::optional<std::string> Decode(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        // Both digits must lie inside the path, so a trailing "%4" is malformed. "%2F" gives 2 *
        // 16 + 15 = 47, a "/" that later splits segments like any other.
        const int high = i + 2 < path.size() ? HexValue(path[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(path[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; decoded text is not read again, so "%2541" becomes "%41" and not
        // "A".
        i += 2;
    }
    return out;
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    // With a signed char, bytes from 0x80 up would be negative and UTF-8 names would be refused.
    return u < 0x20 || u == 0x7F;
}

} // namespace

std::optional<std::string> RequestPath::Parse(std::string_view target, std::string& why) {
    auto refuse = [&](std::string reason) -> std::optional<std::string> {
        why = std::move(reason);
        return std::nullopt;
    };
    const std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') return refuse("the path does not begin with \"/\"");
    const std::optional<std::string> decoded = Decode(path);
    if (!decoded) return refuse("the path holds a malformed escape");
    for (char c : *decoded) {
        // A C string ends at a NUL, so the rest of the path would be dropped on the way to the file.
        if (IsControl(c)) return refuse("the path holds a control character");
        if (c == '\\') return refuse("the path holds a backslash");
    }
    std::string relative;
    size_t start = 0;
    // start may equal the size after a trailing "/"; that last segment is empty and adds nothing.
    while (start <= decoded->size()) {
        const size_t slash = decoded->find('/', start);
        const std::string_view segment =
            std::string_view(*decoded).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == "..") return refuse("the path climbs out with \"..\"");
        if (!segment.empty() && segment != ".") {
            if (!relative.empty()) relative += '/';
            relative += segment;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // "/" becomes "index.html" and "/a//./b/" becomes "a/b/index.html". back() is valid because
    // the path starts with "/".
    if (decoded->back() == '/' || relative.empty()) {
        if (!relative.empty()) relative += '/';
        relative += INDEX;
    }
    return relative;
}
