#include "engine/net/FileDownloadPolicy.h"

#include "engine/net/WebRequest.h"

#include <charconv>
#include <string>

namespace engine {

namespace {

bool ParseNumber(std::string_view text, uint64_t& out) {
    auto first = text.data(), last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last && first != last;
}

// "bytes START-END/TOTAL"; TOTAL may be "*".
bool ParseContentRange(std::string_view value, uint64_t& start, std::optional<uint64_t>& total) {
    constexpr std::string_view PREFIX = "bytes ";
    if (value.substr(0, PREFIX.size()) != PREFIX) return false;
    value.remove_prefix(PREFIX.size());
    size_t dash = value.find('-');
    size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    uint64_t end = 0;
    if (!ParseNumber(value.substr(0, dash), start) || !ParseNumber(value.substr(dash + 1, slash - dash - 1), end))
        return false;
    std::string_view totalText = value.substr(slash + 1);
    total.reset();
    if (totalText != "*") {
        uint64_t t = 0;
        if (!ParseNumber(totalText, t)) return false;
        total = t;
    }
    return end >= start;
}

} // namespace

BodyDisposition FileDownloadPolicy::Decide(const WebRequest& request) const {
    long code = request.ResponseCode();
    if (code == 206) {
        auto range = request.GetResponseHeader("Content-Range");
        uint64_t start = 0;
        std::optional<uint64_t> total;
        if (!range || !ParseContentRange(*range, start, total)) return BodyDisposition::Discard;
        if (expectedTotal && total && *total != *expectedTotal) return BodyDisposition::Discard;
        if (start == localLength) return BodyDisposition::Append;
        if (start == 0) return BodyDisposition::Truncate;
        return BodyDisposition::Discard;
    }
    if (code == 200) {
        if (expectedTotal) {
            auto length = request.GetResponseHeader("Content-Length");
            uint64_t n = 0;
            if (length && ParseNumber(*length, n) && n != *expectedTotal) return BodyDisposition::Discard;
        }
        return localLength > 0 ? BodyDisposition::Truncate : BodyDisposition::Append;
    }
    return BodyDisposition::Discard;
}

void FileDownloadPolicy::ApplyTo(WebRequest& request) const {
    FileDownloadPolicy copy = *this;
    request.OnResponseHeaders([copy](const WebRequest& r) { return copy.Decide(r); });
    if (expectedTotal) request.SetMaxBodyBytes(*expectedTotal);
}

} // namespace engine
