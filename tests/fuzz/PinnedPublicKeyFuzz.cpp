// The pinned-public-key setting: a value the check accepts is a list of libcurl's sha256 pins and
// nothing else (libcurl would read another form as a file name to open), and making the trust
// from it agrees with the check.
#include "FuzzSupport.h"

#include "engine/net/TlsTrust.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzzsupport::Text(data, size));
    const bool accepted = engine::TlsTrust::PinProblem(text).empty();
    if (accepted) {
        std::string_view rest = text;
        size_t pins = 0;
        while (true) {
            const size_t end = std::min(rest.find(';'), rest.size());
            if (rest.substr(0, 8) != "sha256//" || end != 52 || ++pins > engine::TlsTrust::MAX_PINS) std::abort();
            if (end == rest.size()) break;
            rest.remove_prefix(end + 1);
        }
    }
    if (!text.empty()) {
        bool made = true;
        try {
            (void)engine::TlsTrust::Make({}, text, "https://cdn.example:443");
        } catch (const std::runtime_error&) {
            made = false;
        }
        if (made != accepted) std::abort();
    }
    return 0;
}
