// Which files of a sync come as a patch or compressed, apart from disk and server: a file whose
// local copy has another digest comes as a patch when the patch index names one from exactly that
// digest to the listed digest and size (the copy is then kept as its base instead of deleted); a
// file that must come whole comes in its compressed form when the index lists one. Files above the
// size limits, partial downloads being resumed and current files always take the plain way.
// Thread rule: pure functions, any thread. Lifetime: values; a choice points into the index.
#pragma once

#include "Main/update/PatchIndex.h"
#include "Main/update/SyncPlan.h"

#include <cstdint>
#include <vector>

class PatchPlan {
public:
    enum class Route { Whole, Patch, Compressed };
    struct Choice {
        Route route = Route::Whole;
        const PatchIndex::Entry* entry = nullptr;
    };
    struct Rules {
        bool enabled = true;
        int64_t minFileSize = 0;
        int64_t maxFileSize = 0;
    };

    // One choice per placed entry, aligned with the plan's actions; all Whole without an index.
    static std::vector<Choice> Decide(const SyncPlan::Placement& placed, const std::vector<SyncPlan::LocalFile>& local,
                                      const SyncPlan::Actions& plan, const PatchIndex* index, const Rules& rules);
};
