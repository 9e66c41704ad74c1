/*
 * Weighs the answer to a resumed download against the bytes already on disk and says where its
 * body may go. ApplyTo installs a copy of the policy as the request's header callback; that
 * callback reads Content-Range and Content-Length and hands them with the status to the second
 * Decide. A refused body stays in memory and leaves the file untouched.
 */
#include "engine/net/FileDownloadPolicy.h"

#include "engine/core/TextUtil.h"
#include "engine/net/WebRequest.h"

#include <string>

namespace engine {

namespace {

bool ParseNumber(std::string_view text, uint64_t& out) {
    std::optional<uint64_t> n = ParseUnsigned(text);
    if (n) out = *n;
    return n.has_value();
}

} // namespace

std::optional<ContentRange> ContentRange::Parse(std::string_view value) {
    constexpr std::string_view PREFIX = "bytes ";
    if (value.substr(0, PREFIX.size()) != PREFIX) return std::nullopt;
    value.remove_prefix(PREFIX.size());
    size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view range = value.substr(0, slash), totalText = value.substr(slash + 1);
    ContentRange r;
    if (totalText != "*") {
        uint64_t t = 0;
        if (!ParseNumber(totalText, t)) return std::nullopt;
        r.total = t;
    }
    if (range == "*") return r.total ? std::optional<ContentRange>(r) : std::nullopt;
    size_t dash = range.find('-');
    // The end is inclusive: "bytes 100-199/200" passes with start 100 and total 200, while an end
    // of 200 would not fit.
    uint64_t start = 0, end = 0;
    if (dash == std::string_view::npos || !ParseNumber(range.substr(0, dash), start) ||
        !ParseNumber(range.substr(dash + 1), end) || end < start)
        return std::nullopt;
    // A range reaching past the whole length it announces is no answer to trust.
    if (r.total && end >= *r.total) return std::nullopt;
    r.start = start;
    return r;
}

BodyDisposition FileDownloadPolicy::Decide(const WebRequest& request) const {
    auto range = request.GetResponseHeader("Content-Range");
    auto length = request.GetResponseHeader("Content-Length");
    return Decide(request.ResponseCode(), range ? std::optional<std::string_view>(*range) : std::nullopt,
                  length ? std::optional<std::string_view>(*length) : std::nullopt);
}

BodyDisposition FileDownloadPolicy::Decide(long code, std::optional<std::string_view> contentRange,
                                           std::optional<std::string_view> contentLength) const {
    if (code == 206) {
        std::optional<ContentRange> range = contentRange ? ContentRange::Parse(*contentRange) : std::nullopt;
        if (!range || !range->start) return BodyDisposition::Discard;
        if (expectedTotal && range->total && *range->total != *expectedTotal) return BodyDisposition::Discard;
        // With 100 bytes on disk, a start of 100 appends, 0 rewrites and 50 is refused. With
        // nothing on disk a start of 0 matches here first and appends.
        if (*range->start == localLength) return BodyDisposition::Append;
        if (*range->start == 0) return BodyDisposition::Truncate;
        return BodyDisposition::Discard;
    }
    if (code == 200) {
        if (expectedTotal) {
            uint64_t n = 0;
            // A missing or unreadable length is not held against the answer; the cap set in
            // ApplyTo still bounds the body.
            if (contentLength && ParseNumber(*contentLength, n) && n != *expectedTotal) return BodyDisposition::Discard;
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
