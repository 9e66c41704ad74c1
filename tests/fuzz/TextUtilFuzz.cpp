// The shared field readers of outside text (header values, list fields, Content-Range): any bytes
// must give a plain answer that keeps the rules, never a crash. Aborts when a rule is broken.
#include "engine/core/TextUtil.h"
#include "engine/net/FileDownloadPolicy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view trimmed = engine::Trim(text);
    if (!trimmed.empty() && (IsBlank(trimmed.front()) || IsBlank(trimmed.back()))) std::abort();
    if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size()) std::abort();
    if (auto n = engine::ParseUnsigned(text)) {
        for (char c : text)
            if (c < '0' || c > '9') std::abort();
        // Leading zeros aside, the digits are the number's own.
        std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
        if (std::to_string(*n) != digits) std::abort();
    }
    if (auto range = engine::ContentRange::Parse(text)) {
        if (range->total && range->start && *range->start >= *range->total) std::abort();
    }
    return 0;
}
