// Request targets as any client may send them to the development server: a path the parser lets
// through is non-empty, relative, free of control characters and backslashes, made of plain
// segments only, and lands inside the served folder once joined to it.
#include "FuzzSupport.h"

#include "Main/update/ContentPath.h"
#include "tools/serve/RequestPath.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    const std::optional<std::string> relative = RequestPath::Parse(fuzzsupport::Text(data, size), why);
    if (!relative) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (relative->empty() || relative->front() == '/') std::abort();
    for (char c : *relative)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') std::abort();
    size_t start = 0;
    while (start <= relative->size()) {
        const size_t slash = relative->find('/', start);
        const std::string_view segment =
            std::string_view(*relative).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") std::abort();
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const std::string folder = "/srv/www/";
    if (!ContentPath::IsInside(folder, folder + *relative)) std::abort();
    return 0;
}
