// Outside text placed into a script evaluated in the web view: whatever it holds, the escaped
// form can neither end the string literal nor the script element, nor break the line.
#include "FuzzSupport.h"

#include "engine/webview/JavaScriptString.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string out = engine::EscapeJavaScriptString(fuzzsupport::Text(data, size));
    bool escaped = false;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\')
            escaped = true;
        else if (c == '\'' || c == '"' || c == '<' || c == '>' || c < 0x20 || c == 0x7f)
            std::abort();
        // U+2028 and U+2029 end a line in older script engines.
        else if (c == 0xe2 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(out[i + 2]) == 0xa8 || static_cast<unsigned char>(out[i + 2]) == 0xa9))
            std::abort();
    }
    if (escaped) std::abort(); // a trailing backslash would escape the closing quote
    return 0;
}
