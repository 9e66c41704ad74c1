// Small text helpers shared by the readers of outside text (headers, lists, records), so each rule
// is written once: what counts as blank around a field, and what a plain unsigned number is.
// Thread rule: pure functions, any thread. Lifetime: results view or copy their input as stated.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

// s without the ASCII white space (space, tab, CR, LF, VT, FF) at either end; a view into s.
std::string_view Trim(std::string_view s);

// A decimal number of digits only: no sign, no blanks, no "0x", at least one digit and within
// 64 bits. nullopt otherwise.
std::optional<uint64_t> ParseUnsigned(std::string_view text);

} // namespace engine
