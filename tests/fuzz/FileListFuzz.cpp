// A file list as a content server may send it, read by the sync's rules; every entry's path then
// goes through the check that decides whether it may be joined under the data folder.
#include "FuzzSupport.h"

#include "Main/update/ContentPath.h"
#include "Main/update/FileListMap.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    FileListMap map = FileListMap::Parse(fuzzsupport::Text(data, size), "files.txt");
    size_t n = 0;
    for (const auto& [key, info] : map) {
        if (map.Find(key) != &info) std::abort(); // every key finds its own entry
        (void)ContentPath::Problem(info.name);
        ++n;
    }
    if (n != map.Count()) std::abort();
    return 0;
}
