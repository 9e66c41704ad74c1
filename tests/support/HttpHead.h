// The head of an HTTP/1.x message as the test servers read it: the first line and the header
// fields in order. One parser for the test server and the fault proxy, so both read the same bytes
// the same way. Thread rule: a value type. Lifetime: owns its strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpHead {
    using Headers = std::vector<std::pair<std::string, std::string>>;

    std::string firstLine;
    Headers headers;

    // Reads up to the first empty line (or the end); nullopt without a first line ended by CRLF, or
    // on a header line without a name and colon.
    static std::optional<HttpHead> Parse(std::string_view head);
    // The last field of that name (compared without case), if any.
    std::optional<std::string> Last(std::string_view name) const;
    // The first field of that name (compared without case), if any.
    std::optional<std::string> First(std::string_view name) const;
    // The announced Content-Length: nullopt when absent; malformed set when it is not a number.
    std::optional<uint64_t> ContentLength(bool& malformed) const;
};

bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace testsupport
