/*
 * Turns a "Range" value into a first byte and a length in one pass: unit, then the text on each
 * side of the dash. A default ByteRange means the whole file, so the early returns for fields to
 * ignore need no more than empty braces.
 */
#include "tools/serve/ByteRange.h"

#include "engine/core/TextUtil.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view UNIT = "bytes";

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

ByteRange Unsatisfiable() { return {ByteRange::Kind::Unsatisfiable, 0, 0}; }

ByteRange Part(uint64_t first, uint64_t last) { return {ByteRange::Kind::Part, first, last - first + 1}; }

} // namespace

ByteRange ByteRange::Parse(std::optional<std::string_view> field, uint64_t size) {
    if (!field) return {};
    const size_t equals = field->find('=');
    if (equals == std::string_view::npos || !EqualsNoCase(engine::Trim(field->substr(0, equals)), UNIT)) return {};
    const std::string_view spec = engine::Trim(field->substr(equals + 1));
    if (spec.find(',') != std::string_view::npos) return {};
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return Unsatisfiable();
    const std::string_view firstText = spec.substr(0, dash), lastText = spec.substr(dash + 1);
    if (firstText.empty()) {
        // The last N bytes.
        const std::optional<uint64_t> count = engine::ParseUnsigned(lastText);
        if (!count || *count == 0 || size == 0) return Unsatisfiable();
        // With size 1000, "-200" gives first 800 and length 200, while "-5000" is cut to the whole
        // file. The check above keeps size - 1 from wrapping.
        return Part(size - std::min(*count, size), size - 1);
    }
    const std::optional<uint64_t> first = engine::ParseUnsigned(firstText);
    // This also turns away every first position of an empty file, so size - 1 below cannot wrap.
    if (!first || *first >= size) return Unsatisfiable();
    if (lastText.empty()) return Part(*first, size - 1);
    const std::optional<uint64_t> last = engine::ParseUnsigned(lastText);
    if (!last || *last < *first) return Unsatisfiable();
    // For a file of 1000 bytes, "900-2000" becomes 900 to 999, a length of 100.
    return Part(*first, std::min(*last, size - 1));
}
