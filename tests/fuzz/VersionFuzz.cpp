// The version record as a content server may send it: any bytes must give a record, no record or
// a std::exception, never a crash, a hang or unbounded memory.
#include "Core/config/Version.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)Version::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
    }
    return 0;
}
