// "Range" fields as any client may send them, for a file whose size is the input's first eight
// bytes: a part the parser grants always lies inside the file and is never empty.
#include "FuzzSupport.h"

#include "tools/serve/ByteRange.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t fileSize = 0;
    const size_t head = size < sizeof fileSize ? size : sizeof fileSize;
    std::memcpy(&fileSize, data, head);
    const ByteRange r = ByteRange::Parse(fuzzsupport::Text(data + head, size - head), fileSize);
    if (r.kind == ByteRange::Kind::Part && (r.length == 0 || r.first >= fileSize || r.length > fileSize - r.first))
        std::abort();
    return 0;
}
