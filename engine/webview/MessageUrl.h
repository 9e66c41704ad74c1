// Text rules of the web-view bridge: the origin of a page address, percent-decoding, and the
// "scheme://path?key=value&..." form in which pages post messages to the host program.
// Thread rule: pure functions, any thread. Lifetime: stateless.
#pragma once

#include "engine/webview/WebViewMessage.h"

#include <string>
#include <string_view>

namespace engine {

// "scheme://host[:port]" with scheme and host in lower case, user info dropped and the scheme's
// default port (http 80, https 443, ws 80, wss 443) left out, so that two spellings of one origin
// compare equal. Empty when url has no scheme, no host or a port that is not a number up to 65535.
std::string UrlOrigin(std::string_view url);

// Decodes "%XX" escapes. A "%" not followed by two hex digits stays as it is, and "+" stays a
// plus sign: pages encode with encodeURIComponent, which never writes "+" for a space.
std::string PercentDecode(std::string_view text);

// Reads a message URL: path between "://" and "?" (or the end), then "&"-separated key=value
// arguments, each side percent-decoded; a key without "=" has an empty value and a repeated key
// keeps its last value. Throws std::invalid_argument when url holds no "://".
WebViewMessage ParseMessageUrl(std::string url, std::string origin);

} // namespace engine
