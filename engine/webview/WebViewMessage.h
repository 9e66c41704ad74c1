// A message that a page posts to the host program through the web view: a path, named string
// arguments, the origin (scheme://host[:port]) of the page that sent it, and the text as sent.
// Thread rule: a plain value, handed to subscribers on the main thread. Lifetime: value.
#pragma once

#include <map>
#include <string>

namespace engine {

struct WebViewMessage {
    std::string path;
    std::map<std::string, std::string> args;
    std::string origin;
    std::string raw;
};

} // namespace engine
