// A file list as a content server may send it, read by the sync's rules; every entry's path then
// either normalises into a path that may be joined under the data folder, or is refused.
#include "FuzzSupport.h"

#include "Main/update/ContentPath.h"
#include "Main/update/FileListMap.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    FileListMap map = FileListMap::Parse(fuzzsupport::Text(data, size), "files.txt");
    size_t n = 0;
    for (const auto& [key, info] : map) {
        if (map.Find(key) != &info) std::abort(); // every key finds its own entry
        (void)ContentPath::Problem(info.name);
        std::string why;
        if (auto local = ContentPath::Normalise(info.name, why)) (void)ContentPath::EncodeUrlPath(*local);
        ++n;
    }
    if (n != map.Count()) std::abort();
    return 0;
}
