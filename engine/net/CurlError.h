// Where libcurl's result codes become readable error texts (defined in the curl wrapper, Curl.cpp).
// Thread rule: pure function, any thread. Lifetime: returns a new string.
#pragma once

#include <string>

namespace engine {

// code is a CURLcode; detail is curl's error buffer for the transfer (may be empty or null).
std::string CurlErrorText(int code, const char* detail);

} // namespace engine
