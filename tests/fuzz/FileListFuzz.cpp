// A file list as a content server may send it: any bytes must parse into entries whose names
// either normalise or are refused, never a crash, a hang or unbounded memory.
#include "Main/update/ContentPath.h"
#include "Main/update/FileListMap.h"

#include "engine/core/Log.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        engine::Log::ClearSinks();
        return true;
    }();
    (void)quiet;
    FileListMap map = FileListMap::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "files.txt");
    for (const auto& [key, info] : map) {
        std::string why;
        if (auto local = ContentPath::Normalise(info.name, why)) (void)ContentPath::EncodeUrlPath(*local);
    }
    return 0;
}
