// How an answer to a resumed download meets the bytes on disk, for any status and any
// "Content-Range" and "Content-Length" a server sends: bytes are appended only right after the
// local ones, a partial answer rewrites the file only from byte 0, and a whole answer of another
// length than the expected one is never stored.
#include "FuzzSupport.h"

#include "engine/net/FileDownloadPolicy.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using engine::BodyDisposition;
    if (size < 11) return 0;
    engine::FileDownloadPolicy policy;
    uint32_t local = 0, total = 0;
    std::memcpy(&local, data, 4);
    std::memcpy(&total, data + 4, 4);
    // Small values so that the offsets in the header text can meet them.
    policy.localLength = local % 4096;
    if (data[8] & 1) policy.expectedTotal = total % 8192;
    static const long CODES[] = {200, 206, 204, 301, 416, 500};
    const long code = CODES[data[9] % 6];
    const bool hasLength = data[10] & 1, hasRange = data[10] & 2;
    std::string_view rest = fuzzsupport::Text(data + 11, size - 11);
    size_t nl = rest.find('\n');
    std::string_view range = rest.substr(0, nl), length = nl == std::string_view::npos ? "" : rest.substr(nl + 1);

    const BodyDisposition d = policy.Decide(code, hasRange ? std::optional(range) : std::nullopt,
                                            hasLength ? std::optional(length) : std::nullopt);
    if (code != 200 && code != 206 && d != BodyDisposition::Discard) std::abort();
    if (code == 206 && d != BodyDisposition::Discard) {
        auto parsed = engine::ContentRange::Parse(range);
        if (!hasRange || !parsed || !parsed->start) std::abort();
        if (d == BodyDisposition::Append && *parsed->start != policy.localLength) std::abort();
        if (d == BodyDisposition::Truncate && *parsed->start != 0) std::abort();
        if (policy.expectedTotal && parsed->total && *parsed->total != *policy.expectedTotal) std::abort();
    }
    if (code == 200 && d == BodyDisposition::Append && policy.localLength != 0) std::abort();
    return 0;
}
