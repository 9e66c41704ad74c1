/*
 * Measures free disk space and turns a shortage into an exception. Require adds the configured
 * margin to the request and compares it with Bytes, which asks the probe if one is set and statvfs
 * otherwise.
 */
#include "Main/update/FreeSpace.h"

#include "Main/update/UpdateSettings.h"

#include "engine/core/ProcessState.h"

#include <stdexcept>
#include <sys/statvfs.h>

namespace {

struct FreeSpaceState {
    FreeSpace::Probe probe;
};

FreeSpaceState& State() { return engine::ProcessState::Slot<FreeSpaceState>(); }

} // namespace

void FreeSpace::SetProbe(Probe probe) { State().probe = std::move(probe); }

uint64_t FreeSpace::WithMargin(uint64_t bytes) {
    const uint64_t margin = UpdateSettings::Current().freeSpaceMargin;
    // Saturates at UINT64_MAX, since a wrapped sum would look like a tiny request.
    return bytes > UINT64_MAX - margin ? UINT64_MAX : bytes + margin;
}

uint64_t FreeSpace::Bytes(const std::string& path) {
    if (const Probe& probe = State().probe) return probe(path);
    struct statvfs st {};
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Climbs to the parent until statvfs succeeds: a missing "/data/a/b" tries "/data/a", then
    // "/data", then "/".
    while (::statvfs(p.c_str(), &st) != 0) {
        auto slash = p.find_last_of('/');
        // Nothing is left to climb to; with this value Require does not throw.
        if (slash == std::string::npos || p == "/") return UINT64_MAX;
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    // Widened before multiplying, so the product is computed in 64 bits.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

void FreeSpace::Require(const std::string& path, uint64_t bytes, const std::string& purpose) {
    const uint64_t need = WithMargin(bytes);
    const uint64_t free = Bytes(path);
    if (free < need)
        throw std::runtime_error("not enough free space for " + purpose + " in \"" + path +
                                 "\": " + std::to_string(need) + " bytes needed, " + std::to_string(free) + " free");
}
