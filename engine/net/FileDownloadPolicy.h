// Decides how the answer to a resumed file download meets the L bytes already on disk: a 206 that
// starts at L is appended, one that starts at 0 or a whole 200 rewrites the file, anything else
// (another offset, a different total) is refused and kept in memory, so a file never gets bytes
// at the wrong offset. Thread rule: main thread. Lifetime: a plain value, copied into the request.
#pragma once

#include "engine/net/DownloadHandler.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

class WebRequest;

// A "Content-Range" value: "bytes START-END/TOTAL", "bytes START-END/*" or "bytes */TOTAL".
struct ContentRange {
    std::optional<uint64_t> start; // absent for "*"
    std::optional<uint64_t> total; // absent for "*"
    // Nullopt when the text is not of that form.
    static std::optional<ContentRange> Parse(std::string_view value);
};

struct FileDownloadPolicy {
    uint64_t localLength = 0;
    std::optional<uint64_t> expectedTotal; // the whole file's length, when known

    BodyDisposition Decide(const WebRequest& request) const;
    // The same decision from the answer's status and the two headers it reads (absent when not sent).
    BodyDisposition Decide(long code, std::optional<std::string_view> contentRange,
                           std::optional<std::string_view> contentLength) const;
    // Installs Decide as the request's header callback and caps the body at expectedTotal.
    void ApplyTo(WebRequest& request) const;
};

} // namespace engine
