// The per-file cost of the sync's bookkeeping as the list grows from 1,000 to 400,000 files, in
// process and without disk or server. No step grows with the count: what rises per file is the
// memory's cost once the lists outgrow the CPU caches (from about 100,000 files), far below the
// tenfold per tenfold of the search the index replaced:
//   SyncPlanPlace   the server's list placed in the data folder (paths checked, conflicts found);
//   SyncPlanDecide  the actions for those files, half current and half stale on disk;
//   FinishedFiles   a sync's downloads recorded one by one, each then looked up as done four times
//                   (the sync looks every frame until its file arrived);
//   ForgetFinished  a second sync of the same list takes every finished path back.
//   LinearFinished  FinishedFiles with the search of the list that the index replaced, for
//                   comparison (to 10,000 files: it grows with the square of the count).
// Run: build/bench/SyncLookupBench   (about half a minute)
#include "Main/update/FileListMap.h"
#include "Main/update/FinishedFiles.h"
#include "Main/update/SyncPlan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string DATA = "/home/player/.local/share/mirto/";
constexpr int LOOKS_PER_FILE = 4;

std::string Relative(int64_t i) {
    return "gameres/part" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".unity3d";
}
std::string Md5Of(int64_t i) {
    std::string hex = std::to_string(i);
    return std::string(32 - hex.size(), '0') + hex;
}

FileListMap ServerList(int64_t count) {
    FileListMap list;
    for (int64_t i = 0; i < count; ++i) {
        RomateFileInfo info;
        info.name = Relative(i);
        info.md5 = Md5Of(i);
        info.size = 4096;
        list.Set(info.name, info);
    }
    return list;
}

std::vector<std::string> LocalPaths(int64_t count) {
    std::vector<std::string> paths;
    for (int64_t i = 0; i < count; ++i) paths.push_back(DATA + Relative(i));
    return paths;
}

void SyncPlanPlace(benchmark::State& state) {
    const FileListMap list = ServerList(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(SyncPlan::Place("files.txt", list, DATA));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SyncPlanPlace)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void SyncPlanDecide(benchmark::State& state) {
    const FileListMap list = ServerList(state.range(0));
    const SyncPlan::Placement placed = SyncPlan::Place("files.txt", list, DATA);
    std::vector<SyncPlan::LocalFile> local(placed.infos.size());
    for (size_t i = 0; i < local.size(); ++i) {
        local[i].digest.exists = true;
        local[i].digest.md5 = i % 2 ? placed.infos[i]->md5 : std::string(32, 'f');
        local[i].length = 100;
    }
    for (auto _ : state) benchmark::DoNotOptimize(SyncPlan::Decide(placed, local));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SyncPlanDecide)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void FinishedFilesAddAndLook(benchmark::State& state) {
    const std::vector<std::string> paths = LocalPaths(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> list;
        FinishedFiles index;
        for (const std::string& path : paths) {
            for (int k = 1; k < LOOKS_PER_FILE; ++k) benchmark::DoNotOptimize(index.Contains(list, path));
            index.Add(list, path);
            benchmark::DoNotOptimize(index.Contains(list, path));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FinishedFilesAddAndLook)
    ->Name("FinishedFiles")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond);

void ForgetFinished(benchmark::State& state) {
    const std::vector<std::string> paths = LocalPaths(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> list;
        FinishedFiles index;
        for (const std::string& path : paths) index.Add(list, path);
        const std::vector<std::string_view> gone(paths.begin(), paths.end());
        state.ResumeTiming();
        index.Remove(list, gone);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ForgetFinished)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void LinearFinished(benchmark::State& state) {
    const std::vector<std::string> paths = LocalPaths(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> list;
        for (const std::string& path : paths) {
            for (int k = 1; k < LOOKS_PER_FILE; ++k)
                benchmark::DoNotOptimize(std::find(list.begin(), list.end(), path) != list.end());
            list.push_back(path);
            benchmark::DoNotOptimize(std::find(list.begin(), list.end(), path) != list.end());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LinearFinished)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
