// The head of an HTTP answer, line by line as libcurl hands it over: status lines, header lines,
// and the "Content-Length" and "Content-Range" values that decide where body bytes go.
#include "FuzzSupport.h"

#include "engine/net/FileDownloadPolicy.h"
#include "engine/net/ResponseHeaderLine.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using engine::ResponseHeaderLine;
    std::string_view text = fuzzsupport::Text(data, size);
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
        text.remove_prefix(line.size());
        if (ResponseHeaderLine::IsStatusLine(line)) {
            engine::StatusLine status = ResponseHeaderLine::ParseStatus(line);
            if (status.code < 0 || status.code > 999) std::abort();
            continue;
        }
        auto header = ResponseHeaderLine::SplitHeader(line);
        if (!header) continue;
        (void)ResponseHeaderLine::ParseLength(header->second);
        (void)engine::ContentRange::Parse(header->second);
    }
    return 0;
}
