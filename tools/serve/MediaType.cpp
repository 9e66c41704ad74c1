/*
 * Takes the text after the last dot of the file name, lower-cases it and looks it up in a fixed
 * table. A name with no extension, or with one the table lacks, goes out as
 * application/octet-stream.
 */
#include "tools/serve/MediaType.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

std::string_view MediaType::Of(std::string_view path) {
    // The views point at string literals, so the returned type outlives the call. The 24 must
    // equal the number of rows: a spare entry would have an empty extension and match a name
    // ending in a dot.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> TYPES = {{
        {"html", "text/html"},      {"htm", "text/html"},         {"css", "text/css"},     {"js", "text/javascript"},
        {"mjs", "text/javascript"}, {"json", "application/json"}, {"txt", "text/plain"},   {"xml", "application/xml"},
        {"svg", "image/svg+xml"},   {"png", "image/png"},         {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},       {"webp", "image/webp"},       {"ico", "image/x-icon"}, {"wasm", "application/wasm"},
        {"woff", "font/woff"},      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},     {"otf", "font/otf"},
        {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},         {"wav", "audio/wav"},    {"zip", "application/zip"},
    }};
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: in "v1.2/readme" the dot is at 2 and the
    // slash at 4, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string extension(path.substr(dot + 1));
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : TYPES)
        if (ext == extension) return type;
    return "application/octet-stream";
}
