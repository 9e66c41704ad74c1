// A patch index as a content server may send it: either refused with a reason, or read into
// entries that write back to text which reads the same again.
#include "FuzzSupport.h"

#include "Main/update/PatchIndex.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    PatchIndex index;
    try {
        index = PatchIndex::Parse(fuzzsupport::Text(data, size));
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).rfind("patches.idx", 0) != 0) std::abort();
        return 0;
    }
    const std::string text = index.ToText();
    if (PatchIndex::Parse(text).ToText() != text) std::abort();
    return 0;
}
