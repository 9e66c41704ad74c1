#include "Main/update/PatchPlan.h"

std::vector<PatchPlan::Choice> PatchPlan::Decide(const SyncPlan::Placement& placed,
                                                 const std::vector<SyncPlan::LocalFile>& local,
                                                 const SyncPlan::Actions& plan, const PatchIndex* index,
                                                 const Rules& rules) {
    std::vector<Choice> choices(placed.infos.size());
    if (!index || !rules.enabled) return choices;
    for (size_t i = 0; i < placed.infos.size(); ++i) {
        const RomateFileInfo& info = *placed.infos[i];
        const SyncPlan::Action action = plan.actions[i];
        if (action != SyncPlan::Action::Fetch && action != SyncPlan::Action::Replace) continue;
        if (info.size <= 0 || info.size < rules.minFileSize || info.size > rules.maxFileSize) continue;
        const engine::FileDigest& digest = local[i].digest;
        if (action == SyncPlan::Action::Replace && digest.md5) {
            if (const PatchIndex::Entry* patch = index->FindPatch(info.md5, info.size, *digest.md5)) {
                choices[i] = {Route::Patch, patch};
                continue;
            }
        }
        if (const PatchIndex::Entry* whole = index->FindWhole(info.md5, info.size))
            choices[i] = {Route::Compressed, whole};
    }
    return choices;
}
