// Waiting for free space: when the file system of the data folder has too little room for what
// the update must still write, the flow says how much it needs and where, and looks again after a
// pause that doubles (a player may free some), asking the server for nothing meanwhile. A run
// nobody watches gives up after the update settings' bound, which fails the update; one somebody
// watches waits as long as it takes. Bytes already on disk stay for the next attempt or start.
// Thread rule: main thread; the routine runs inside a routine hosted by the orchestrator.
// Lifetime: static functions.
#pragma once

#include "engine/routine/Routine.h"

#include <cstdint>
#include <memory>
#include <string>

class DownLoadManager;

class SpaceWait {
public:
    // Sets *enough once bytes (plus the settings' margin) are free on the file system holding
    // folder; leaves it false when the wait gave up (the update failed, or the flow had ended and
    // only the caller's work is given up) or the update failed meanwhile.
    static engine::Routine Until(DownLoadManager& host, std::string folder, uint64_t bytes,
                                 std::shared_ptr<bool> enough);
    // "no space left on "<folder>": N bytes needed, M free"
    static std::string Shortage(const std::string& folder, uint64_t need, uint64_t free);
};
