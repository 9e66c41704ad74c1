// One request queued on a download worker: its kind ("UpdateDownload" or "UpdateExtract") and
// its parameters (for a download: the source URL, then the local file path).
// Thread rule: a plain record. Lifetime: a value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ThreadEvent {
public:
    std::string Key;
    std::vector<std::string> evParams;
    // Failed attempts in a row, without new bytes, after which the worker gives the request up
    // (its owner then fetches the file another way); 0: attempts go on without limit.
    uint32_t attemptLimit = 0;
};
