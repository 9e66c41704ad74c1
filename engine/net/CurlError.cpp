#include "engine/net/CurlError.h"

#include <curl/curl.h>

namespace engine {

std::string CurlErrorText(int code, const char* detail) {
    // The error buffer names the host, port and cause; curl's generic text is the fallback.
    if (detail && *detail) {
        std::string text(detail);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) return text;
    }
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

} // namespace engine
