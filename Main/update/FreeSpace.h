// How much a download or an extraction may still write: the free bytes of the file system that
// holds a path, and the check that fails with both figures before the work begins.
// Thread rule: any thread. Lifetime: static functions.
#pragma once

#include <cstdint>
#include <string>

class FreeSpace {
public:
    // Free bytes for an unprivileged writer on the file system holding path (or its nearest
    // existing folder); UINT64_MAX when no folder of it can be examined.
    static uint64_t Bytes(const std::string& path);
    // Throws std::runtime_error naming the purpose, the path and both figures unless bytes plus
    // the update settings' margin are free.
    static void Require(const std::string& path, uint64_t bytes, const std::string& purpose);
};
