// Content paths from lists and archives: a path the check lets through must land inside the data
// folder once joined, whatever it holds; the URL form must keep only unreserved bytes and "/".
#include "FuzzSupport.h"

#include "Main/update/ContentPath.h"

#include <cstdlib>
#include <string>

namespace {

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '%';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view path = fuzzsupport::Text(data, size);
    const std::string folder = "/data/mirto/";
    if (!ContentPath::Problem(path) && !ContentPath::IsInside(folder, folder + std::string(path))) std::abort();
    for (char c : ContentPath::EncodeUrlPath(path))
        if (!Unreserved(c)) std::abort();
    // Two arbitrary paths, split at the first NUL.
    size_t nul = path.find('\0');
    if (nul != std::string_view::npos) (void)ContentPath::IsInside(path.substr(0, nul), path.substr(nul + 1));
    return 0;
}
