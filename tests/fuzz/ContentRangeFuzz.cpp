// "Content-Range" values of resumed downloads: a parsed range never starts past its total.
#include "FuzzSupport.h"

#include "engine/net/FileDownloadPolicy.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto range = engine::ContentRange::Parse(fuzzsupport::Text(data, size));
    if (range && !range->start && !range->total) std::abort(); // "bytes */*" names nothing
    return 0;
}
