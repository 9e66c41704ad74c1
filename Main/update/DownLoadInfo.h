// One queued download of a file-list sync: source URL, target path in the data folder and the
// listed size. Thread rule: a plain record. Lifetime: a value.
#pragma once

#include <cstdint>
#include <string>

class DownLoadInfo {
public:
    std::string fileUrl;
    std::string localPath;
    int64_t size = 0;
};
