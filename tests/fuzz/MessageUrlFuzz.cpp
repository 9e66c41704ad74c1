// Messages a page posts to the host program, and the page addresses whose origin is compared.
#include "FuzzSupport.h"

#include "engine/webview/MessageUrl.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(fuzzsupport::Text(data, size));
    (void)engine::UrlOrigin(text);
    if (engine::PercentDecode(text).size() > text.size()) std::abort(); // decoding never grows text
    try {
        (void)engine::ParseMessageUrl(text, "https://page.example");
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
