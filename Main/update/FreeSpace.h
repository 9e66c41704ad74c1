// How much a download or an extraction may still write: the free bytes of the file system that
// holds a path, and the check that fails with both figures before the work begins. The answer
// comes from the file system, or from a probe set in its place (a test's full disk).
// Thread rule: any thread; SetProbe before the work starts. Lifetime: static functions; the probe
// lives in the class's slot of engine::ProcessState.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class FreeSpace {
public:
    using Probe = std::function<uint64_t(const std::string& path)>;

    // Free bytes for an unprivileged writer on the file system holding path (or its nearest
    // existing folder); UINT64_MAX when no folder of it can be examined.
    static uint64_t Bytes(const std::string& path);
    // Answers Bytes in place of the file system; empty: the file system again.
    static void SetProbe(Probe probe);
    // bytes plus the update settings' margin, without overflow.
    static uint64_t WithMargin(uint64_t bytes);
    // Throws std::runtime_error naming the purpose, the path and both figures unless bytes plus
    // the update settings' margin are free.
    static void Require(const std::string& path, uint64_t bytes, const std::string& purpose);
};
