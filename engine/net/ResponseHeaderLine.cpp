/*
 * Cuts the lines of an HTTP answer's head into their parts without ever throwing on malformed
 * text: a bad status code becomes 0, a bad header or length becomes nullopt.
 * WebRequest::OnHeaderLine asks IsStatusLine first, then calls ParseStatus or SplitHeader.
 */
#include "engine/net/ResponseHeaderLine.h"

#include <charconv>

namespace engine {

std::string_view ResponseHeaderLine::Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool ResponseHeaderLine::IsStatusLine(std::string_view line) { return line.substr(0, 5) == "HTTP/"; }

StatusLine ResponseHeaderLine::ParseStatus(std::string_view line) {
    StatusLine status;
    std::string_view rest = Trim(line);
    size_t sp = rest.find(' ');
    status.version = std::string(rest.substr(0, sp));
    // "HTTP/1.1 206 Partial Content" leaves "206 Partial Content" here. "HTTP/2 200 " has already
    // lost its trailing blank, so no second space is found and the reason stays empty.
    rest = sp == std::string_view::npos ? std::string_view() : Trim(rest.substr(sp + 1));
    sp = rest.find(' ');
    std::string_view codeText = rest.substr(0, sp);
    long code = 0;
    auto [end, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    // "2000000000000" or "20x" is no status code.
    status.code = ec == std::errc() && end == codeText.data() + codeText.size() && code >= 0 && code <= 999 ? code : 0;
    status.reason = sp == std::string_view::npos ? std::string() : std::string(Trim(rest.substr(sp + 1)));
    return status;
}

std::optional<std::pair<std::string_view, std::string_view>> ResponseHeaderLine::SplitHeader(std::string_view line) {
    size_t colon = line.find(':');
    // Only the first colon splits, so a value such as a URL keeps its own.
    if (colon == std::string_view::npos) return std::nullopt;
    return std::make_pair(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
}

std::optional<uint64_t> ResponseHeaderLine::ParseLength(std::string_view text) {
    uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // A sign, a blank, trailing text or a number beyond 64 bits is refused, so callers pass
    // trimmed text.
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

} // namespace engine
