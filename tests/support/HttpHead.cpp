/*
 * Turns the text of a message head into a first line and an ordered list of fields, then answers
 * lookups over that list without regard to case. Parse builds the value, and the lookups only scan
 * it. A repeated field keeps all its copies, so the caller decides whether the first or the last
 * one counts.
 */
#include "HttpHead.h"

#include "engine/core/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace testsupport {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<HttpHead> HttpHead::Parse(std::string_view head) {
    size_t eol = head.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    HttpHead out;
    out.firstLine = std::string(head.substr(0, eol));
    head.remove_prefix(eol + 2);
    while (!head.empty()) {
        eol = head.find("\r\n");
        std::string_view line = head.substr(0, eol);
        // Without a closing CRLF, eol is npos. substr has then already taken the rest as the line,
        // and npos + 2 would wrap to 1, so the whole remainder is removed instead.
        head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        out.headers.emplace_back(std::string(engine::Trim(line.substr(0, colon))),
                                 std::string(engine::Trim(line.substr(colon + 1))));
    }
    return out;
}

std::optional<std::string> HttpHead::Last(std::string_view name) const {
    std::optional<std::string> found;
    for (auto& [n, v] : headers)
        if (EqualsNoCase(n, name)) found = v;
    return found;
}

std::optional<std::string> HttpHead::First(std::string_view name) const {
    for (auto& [n, v] : headers)
        if (EqualsNoCase(n, name)) return v;
    return std::nullopt;
}

// An absent field and a malformed one both return nullopt, and only the flag tells them apart.
// When the field is repeated, the last one counts.
std::optional<uint64_t> HttpHead::ContentLength(bool& malformed) const {
    malformed = false;
    std::optional<std::string> text = Last("Content-Length");
    if (!text) return std::nullopt;
    std::optional<uint64_t> n = engine::ParseUnsigned(*text);
    malformed = !n;
    return n;
}

} // namespace testsupport
