/*
 * Checks how PatchPlan::Decide picks a file's route from its planned action, the local copy's
 * digest, the index and the size limits. One index serves the whole table. Each case builds a plan
 * of a single file and decides it four times: once for the expected route, then with patches off,
 * without an index and with a raised minimum, where the route must be Whole.
 */
#include "Main/update/PatchPlan.h"

#include <gtest/gtest.h>

#include <string>

using Route = PatchPlan::Route;
using Action = SyncPlan::Action;

TEST(PatchPlan, AChangedFileComesAsAPatchFromItsOwnDigestAndAMissingOneCompressed) {
    const std::string NEW(32, 'a'), OLD(32, 'b'), OTHER(32, 'c'), SOME(32, 'd');
    PatchIndex index;
    index.Add({PatchIndex::Kind::Patch, NEW, 1000, OLD, PatchIndex::PatchPath(NEW, OLD), 100, SOME});
    index.Add({PatchIndex::Kind::Whole, NEW, 1000, {}, PatchIndex::WholePath(NEW), 700, SOME});
    // The index does offer this patch for OLD, so in the 5000-byte case only the upper limit of
    // 4000 can rule it out.
    index.Add({PatchIndex::Kind::Patch, OTHER, 5000, OLD, PatchIndex::PatchPath(OTHER, OLD), 100, SOME});

    struct Case {
        const char* name;
        std::string md5;
        int64_t size;
        Action action;
        std::optional<std::string> local; // the local copy's digest
        Route expected;
    } cases[] = {
        {"a copy the index names as base", NEW, 1000, Action::Replace, OLD, Route::Patch},
        {"a copy of another version", NEW, 1000, Action::Replace, OTHER, Route::Compressed},
        {"an unreadable copy", NEW, 1000, Action::Replace, std::nullopt, Route::Compressed},
        {"no copy", NEW, 1000, Action::Fetch, std::nullopt, Route::Compressed},
        {"a listed size the index does not name", NEW, 999, Action::Replace, OLD, Route::Whole},
        {"a partial download resumed", NEW, 1000, Action::Resume, OLD, Route::Whole},
        {"a current file", NEW, 1000, Action::Keep, NEW, Route::Whole},
        {"above the size limit", OTHER, 5000, Action::Replace, OLD, Route::Whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RomateFileInfo info{"f.bin", c.md5, c.size};
        SyncPlan::Placement placed;
        placed.infos = {&info};
        placed.localPaths = {"/data/f.bin"};
        std::vector<SyncPlan::LocalFile> local(1);
        // Only a Fetch has no local file. An unreadable copy exists but has no digest, so it
        // cannot name a base.
        local[0].digest.exists = c.action != Action::Fetch;
        local[0].digest.md5 = c.local;
        SyncPlan::Actions plan;
        plan.actions = {c.action};
        const auto choices = PatchPlan::Decide(placed, local, plan, &index, {true, 500, 4000});
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_EQ(choices[0].route, c.expected);
        // An entry accompanies the Patch and Compressed routes and is null for Whole.
        EXPECT_EQ(choices[0].entry != nullptr, c.expected != Route::Whole);
        const auto off = PatchPlan::Decide(placed, local, plan, &index, {false, 500, 4000});
        EXPECT_EQ(off[0].route, Route::Whole) << "patches turned off";
        EXPECT_EQ(PatchPlan::Decide(placed, local, plan, nullptr, {true, 500, 4000})[0].route, Route::Whole)
            << "no index";
        // The listed size of 1000 is one below the minimum of 1001, while the first call's minimum
        // of 500 let it through.
        EXPECT_EQ(PatchPlan::Decide(placed, local, plan, &index, {true, 1001, 4000})[0].route, Route::Whole)
            << "below the minimum";
    }
}
