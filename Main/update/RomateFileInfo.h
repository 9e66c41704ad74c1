// One entry of a content file list ("path|md5|size"): the file's name relative to the data
// folder and to the content base URL, its lowercase MD5 digest and its listed size.
// Thread rule: a plain record. Lifetime: a value.
#pragma once

#include <cstdint>
#include <string>

class RomateFileInfo {
public:
    std::string name;
    std::string md5;
    int64_t size = 0;
};
