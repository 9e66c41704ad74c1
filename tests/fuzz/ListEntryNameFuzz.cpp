// Content paths as a studio's folder may hold them: a path the packer accepts is the very path
// the launcher reads from the list line it is written in (LF or CR LF), keeps under its path
// rules, and the development server opens from the URL the launcher builds for it.
#include "FuzzSupport.h"

#include "Main/update/ContentPath.h"
#include "Main/update/FileListMap.h"
#include "Main/update/ListEntryName.h"
#include "tools/serve/RequestPath.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    const std::string path(fuzzsupport::Text(data, size));
    if (ListEntryName::Problem(path)) return 0;
    for (const char* end : {"\n", "\r\n"}) {
        const FileListMap map = FileListMap::Parse(path + "|0123456789abcdef0123456789abcdef|1" + end, "files.txt");
        if (map.Count() != 1 || map.begin()->second.name != path) std::abort();
    }
    std::string why;
    if (ContentPath::Problem(path) || ContentPath::Normalise(path, why) != path) std::abort();
    if (RequestPath::Parse("/" + ContentPath::EncodeUrlPath(path) + "?v=20240101000000", why) != path) std::abort();
    return 0;
}
