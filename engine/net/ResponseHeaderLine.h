// The lines of an HTTP answer's head as libcurl hands them over one at a time: the status line
// ("HTTP/1.1 206 Partial Content") and "Name: value" header lines, whatever bytes a server sent.
// Thread rule: pure functions, any thread. Lifetime: stateless; views point into the line given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

struct StatusLine {
    std::string version; // "HTTP/1.1"
    long code = 0;       // 0 when the line holds no number
    std::string reason;  // empty when the server sent none
};

class ResponseHeaderLine {
public:
    // An answer's head holds no more lines than this; a server sending more is refused.
    static constexpr size_t MAX_HEADERS = 256;

    // True for a line that starts a new answer (after a redirect or "100 Continue").
    static bool IsStatusLine(std::string_view line);
    static StatusLine ParseStatus(std::string_view line);
    // Name and value with blanks and the line break trimmed; nullopt for a line without ":".
    static std::optional<std::pair<std::string_view, std::string_view>> SplitHeader(std::string_view line);
    // A "Content-Length" value: decimal digits only; nullopt otherwise.
    static std::optional<uint64_t> ParseLength(std::string_view text);
    static std::string_view Trim(std::string_view s);
};

} // namespace engine
