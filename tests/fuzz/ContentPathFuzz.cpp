// Content paths from lists and archives: a path the check lets through must land inside the data
// folder once joined, whatever it holds (and so must a list name the check lets through); the URL form must hold only
// bytes that may stand in a path.
#include "FuzzSupport.h"

#include "Main/update/ContentPath.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What may stand in a URL path as written: printable ASCII but for the bytes that would end or
// change the path (space, quote, "#", "<", ">", "?", backslash, "^", backquote, braces, "|").
// "%" stays as written, so names that carry their own escapes keep working.
bool MayStandInAPath(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && std::string_view(" \"#<>?\\^`{|}").find(c) == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view path = fuzzsupport::Text(data, size);
    const std::string folder = "/data/mirto/";
    if (!ContentPath::Problem(path) && !ContentPath::IsInside(folder, folder + std::string(path))) std::abort();
    // A list name the game logic or a version record gives is held to at least the same rule.
    if (!ContentPath::ListNameProblem(path) && ContentPath::Problem(path)) std::abort();
    for (char c : ContentPath::EncodeUrlPath(path))
        if (!MayStandInAPath(c)) std::abort();
    // Two arbitrary paths, split at the first NUL.
    size_t nul = path.find('\0');
    if (nul != std::string_view::npos) (void)ContentPath::IsInside(path.substr(0, nul), path.substr(nul + 1));
    return 0;
}
