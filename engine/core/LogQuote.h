// Quotes text from outside (a page, a server) for a log line: at most a bounded number of bytes,
// control characters escaped, and the full length named when it was cut, so no input can flood
// the log or forge a line of its own.
// Thread rule: pure function, any thread. Lifetime: stateless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// "\"...\"", with bytes below 0x20 and 0x7F written as \xHH and, past maxBytes, "... (N bytes)".
std::string QuoteForLog(std::string_view text, size_t maxBytes = 200);

} // namespace engine
