// One request queued on a download worker: its kind ("UpdateDownload" or "UpdateExtract") and
// its parameters (for a download: the source URL, then the local file path).
// Thread rule: a plain record. Lifetime: a value.
#pragma once

#include <string>
#include <vector>

class ThreadEvent {
public:
    std::string Key;
    std::vector<std::string> evParams;
};
