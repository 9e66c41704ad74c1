// Standard reason phrases of HTTP status codes, for error texts when a server (or HTTP/2) sends
// none. Thread rule: pure functions, any thread. Lifetime: returns views of static text.
#pragma once

#include <string_view>

namespace engine {

// "Not Found" for 404; "Unknown Status" for codes without a standard phrase.
std::string_view HttpReasonPhrase(int code);

} // namespace engine
