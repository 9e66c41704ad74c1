// Makes any text safe to place between quotes in a script evaluated in a web view, so that data
// put into a script call can never end the literal or the surrounding script element.
// Thread rule: pure function, any thread. Lifetime: stateless.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The content of a JavaScript string literal (either quote) that evaluates to text: backslash and
// both quotes are escaped, "\n" and "\r" written as such, "<", ">", U+2028, U+2029, DEL and every
// other control character as \uXXXX. Other bytes pass through unchanged.
std::string EscapeJavaScriptString(std::string_view text);

} // namespace engine
