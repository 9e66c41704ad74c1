// Engine web requests against the curl command-line tool, on the same files from a local nginx:
//   (a) one 1 GiB file into a file on disk: throughput and peak memory of the process;
//   (b) 1,000 files of 4 KiB, each a HEAD then a GET into a file, over one connection: total time.
// Every transfer runs in a child process (this program re-executed, or curl), so wall time and
// peak resident memory (getrusage of the child) are measured the same way for both sides.
// Run: build-rel/bench/WebRequestBench [--benchmark_repetitions=3]
// The files, nginx's config and logs live in a temporary folder that is removed at the end.
#include "support/ChildProcess.h"
#include "support/NginxServer.h"

#include "engine/net/WebRequest.h"
#include "engine/runtime/Engine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t BIG_BYTES = 1ull << 30;
constexpr int SMALL_COUNT = 1000;
constexpr size_t SMALL_BYTES = 4096;

using testsupport::ChildResult;
using testsupport::NginxServer;
using testsupport::RunChild;

// Paths and server shared by the benchmark functions, which take no arguments of their own and
// reach it through g_Setup. The self path is the program they start again for the engine side.
struct Setup {
    fs::path dir;
    fs::path docroot;
    fs::path out;
    std::unique_ptr<NginxServer> nginx;
    std::string self;
};
// Points at a local of main and is set once the server exists. It stays null in the child modes,
// so their code must not use it.
Setup* g_Setup = nullptr;

// Repeats a 1 MiB block until the requested size is reached, so the 1 GiB file never has to be
// held in memory.
void WritePattern(const fs::path& path, uint64_t bytes) {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    std::ofstream f(path, std::ios::binary);
    for (uint64_t done = 0; done < bytes;) {
        // Trims the last write to what remains: a 4,096-byte file is one short write, and the big
        // file is 1,024 full blocks.
        size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
        f.write(block.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Gives "s/f0007.bin" for 7. The same relative name serves as the path under the document root and
// as the path in the URL, so both sides must keep using this function.
std::string SmallName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "s/f%04d.bin", i);
    return name;
}

// ---- child modes: the engine side of each measurement ----

int ChildFetchOne(const std::string& url, const std::string& path) {
    // The request makes progress while RunUntil runs the engine, so the engine must exist before
    // the request and outlive it. The return value becomes the exit code of the child process.
    engine::Engine engine;
    auto r = engine::WebRequest::Get(url);
    r->DownloadToFile(path, false);
    r->Send();
    engine.RunUntil([&] { return r->IsDone(); }, 600);
    if (r->Result() != engine::WebRequestResult::Success) {
        std::fprintf(stderr, "fetch failed: %s\n", r->Error().c_str());
        return 1;
    }
    return 0;
}

// Runs strictly one request at a time: the GET is created only after RunUntil has returned for the
// HEAD. It stops at the first file that fails.
int ChildFetchMany(const std::string& base, const std::string& outDir, int count) {
    engine::Engine engine;
    for (int i = 0; i < count; ++i) {
        std::string name = SmallName(i);
        auto head = engine::WebRequest::Head(base + "/" + name);
        head->Send();
        engine.RunUntil([&] { return head->IsDone(); }, 60);
        auto get = engine::WebRequest::Get(base + "/" + name);
        // An open range from byte 0 asks for the whole file and matches the range given to curl,
        // so both sides send the same kind of request.
        get->SetRequestHeader("Range", "bytes=0-");
        // Output files are named by index alone, so the folder needs no "s" subfolder.
        get->DownloadToFile(outDir + "/" + std::to_string(i), true);
        get->Send();
        engine.RunUntil([&] { return get->IsDone(); }, 60);
        if (head->Error() != "" || get->Error() != "") {
            std::fprintf(stderr, "fetch %s failed: %s %s\n", name.c_str(), head->Error().c_str(), get->Error().c_str());
            return 1;
        }
    }
    return 0;
}

// Starts the engine, runs one frame and exits. PrintTable uses its peak memory as the baseline
// that the download's growth is measured from.
int ChildIdle() {
    engine::Engine engine;
    engine.RunFrame();
    return 0;
}

// ---- the measurements ----

std::map<std::string, std::vector<ChildResult>> g_Results;

// Reports the child's own wall time as the iteration time, which leaves out the parent's folder
// and cleanup work. The bytes are payload only: 1 GiB in 2 seconds shows as 512 MiB/s. The result
// is also kept by name for the final table.
void Record(benchmark::State& state, const std::string& name, const ChildResult& r, double bytes) {
    if (!r.Succeeded()) state.SkipWithError("child failed");
    state.SetIterationTime(r.seconds);
    state.counters["MiB_per_s"] = bytes / r.seconds / (1 << 20);
    state.counters["maxrss_MiB"] = static_cast<double>(r.maxRssKiB) / 1024;
    g_Results[name].push_back(r);
}

void BM_BigFile_Engine(benchmark::State& state) {
    for (auto _ : state) {
        fs::path out = g_Setup->out / "big.engine";
        auto r = RunChild({g_Setup->self, "--child-fetch-one", g_Setup->nginx->BaseUrl() + "/big.bin", out.string()});
        // The size is checked before the file is removed; file_size throws if the child left no
        // file at all.
        if (fs::file_size(out) != BIG_BYTES) state.SkipWithError("wrong size");
        fs::remove(out);
        Record(state, "a engine", r, BIG_BYTES);
    }
}

void BM_BigFile_Curl(benchmark::State& state) {
    for (auto _ : state) {
        fs::path out = g_Setup->out / "big.curl";
        // With -f, curl exits with an error code on an HTTP error instead of saving the error page
        // as if it were the file.
        auto r = RunChild({"curl", "-s", "-f", "-o", out.string(), g_Setup->nginx->BaseUrl() + "/big.bin"});
        if (fs::file_size(out) != BIG_BYTES) state.SkipWithError("wrong size");
        fs::remove(out);
        Record(state, "a curl", r, BIG_BYTES);
    }
}

void BM_SmallFiles_Engine(benchmark::State& state) {
    for (auto _ : state) {
        fs::path out = g_Setup->out / "many.engine";
        fs::create_directories(out);
        auto r = RunChild({g_Setup->self, "--child-fetch-many", g_Setup->nginx->BaseUrl(), out.string(),
                           std::to_string(SMALL_COUNT)});
        fs::remove_all(out);
        // Counts only the bodies of the GETs, about 3.9 MiB, since a HEAD carries none.
        Record(state, "b engine", r, double(SMALL_COUNT) * SMALL_BYTES);
    }
}

void BM_SmallFiles_Curl(benchmark::State& state) {
    for (auto _ : state) {
        fs::path out = g_Setup->out / "many.curl";
        fs::create_directories(out);
        // One invocation: "head" then a ranged GET into a file for each, sharing one connection.
        fs::path config = g_Setup->dir / "curl.cfg";
        {
            // The inner scope closes the stream, and so flushes the config, before curl reads it.
            std::ofstream cfg(config);
            for (int i = 0; i < SMALL_COUNT; ++i) {
                std::string url = g_Setup->nginx->BaseUrl() + "/" + SmallName(i);
                // "next" starts a new set of options; without it "head" would also apply to the
                // GET that follows.
                cfg << "url = \"" << url << "\"\nhead\noutput = \"/dev/null\"\nnext\n";
                cfg << "url = \"" << url << "\"\nrange = \"0-\"\noutput = \"" << (out / std::to_string(i)).string()
                    << "\"\n";
                // No separator after the last file, so the 2,000 transfers are joined by 1,999 of
                // them.
                if (i + 1 < SMALL_COUNT) cfg << "next\n";
            }
        }
        auto r = RunChild({"curl", "-s", "-f", "-K", config.string()});
        fs::remove_all(out);
        Record(state, "b curl", r, double(SMALL_COUNT) * SMALL_BYTES);
    }
}

// Returns the shortest time among the recorded runs, or 1e30 when there are none, for example when
// a filter left that benchmark out.
double Best(const std::string& name) {
    double best = 1e30;
    for (auto& r : g_Results[name]) best = std::min(best, r.seconds);
    return best;
}

long PeakRss(const std::string& name) {
    long peak = 0;
    for (auto& r : g_Results[name]) peak = std::max(peak, r.maxRssKiB);
    return peak;
}

// Needs the recorded results, so it runs after the benchmarks. The throughput ratio divides curl's
// time by the engine's, so higher is better: 1.9 s against 2.0 s gives 0.95. The small-file ratio
// is the other way round, so lower is better.
void PrintTable() {
    ChildResult idle = RunChild({g_Setup->self, "--child-idle"});
    double aE = Best("a engine"), aC = Best("a curl"), bE = Best("b engine"), bC = Best("b curl");
    std::printf("\n%-36s %12s %12s %10s %s\n", "case (best of runs)", "engine", "curl", "ratio", "goal");
    std::printf("%-36s %9.0f MiB/s %7.0f MiB/s %9.3f   >= 0.95 of curl's throughput\n", "(a) 1 GiB to file, throughput",
                BIG_BYTES / aE / (1 << 20), BIG_BYTES / aC / (1 << 20), aC / aE);
    std::printf("%-36s %10.3f s %10.3f s %9.3f   <= 1.3 x curl's time\n", "(b) 1000 x 4 KiB HEAD+GET, time", bE, bC,
                bE / bC);
    std::printf("%-36s %8.1f MiB %8.1f MiB   (engine process idle: %.1f MiB, growth %.1f MiB; goal < 32 MiB)\n",
                "(a) peak RSS of the process", PeakRss("a engine") / 1024.0, PeakRss("a curl") / 1024.0,
                idle.maxRssKiB / 1024.0, (PeakRss("a engine") - idle.maxRssKiB) / 1024.0);
}

} // namespace

// UseManualTime makes the library use the time set in Record. With one iteration per run, "best of
// runs" has more than one run to choose from only when repetitions are requested.
BENCHMARK(BM_BigFile_Engine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFile_Curl)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFiles_Engine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFiles_Curl)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The child modes are handled before any setup, so a child neither creates a scratch folder
    // nor starts a server or a benchmark.
    if (argc >= 4 && std::strcmp(argv[1], "--child-fetch-one") == 0) return ChildFetchOne(argv[2], argv[3]);
    if (argc >= 5 && std::strcmp(argv[1], "--child-fetch-many") == 0)
        return ChildFetchMany(argv[2], argv[3], std::atoi(argv[4]));
    if (argc >= 2 && std::strcmp(argv[1], "--child-idle") == 0) return ChildIdle();

    // Declared before setup, so it is destroyed after it.
    const testsupport::ScratchDir scratch("webbench");
    Setup setup;
    setup.dir = scratch.Path();
    setup.docroot = setup.dir / "www";
    setup.out = setup.dir / "out";
    // Resolves the running binary itself, so starting it again does not depend on argv[0] or the
    // current folder.
    setup.self = fs::canonical("/proc/self/exe").string();
    int rc = 0;
    try {
        fs::create_directories(setup.docroot / "s");
        fs::create_directories(setup.out);
        WritePattern(setup.docroot / "big.bin", BIG_BYTES);
        for (int i = 0; i < SMALL_COUNT; ++i) WritePattern(setup.docroot / SmallName(i), SMALL_BYTES);
        setup.nginx = std::make_unique<NginxServer>(setup.docroot, std::string(), false);
        // Set only after the server is constructed, because the benchmarks ask it for its base
        // URL.
        g_Setup = &setup;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        PrintTable();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "WebRequestBench: %s\n", e.what());
        rc = 1;
    }
    // Destroys the server object while the folder it serves still exists, on the failure path as
    // well.
    setup.nginx.reset();
    return rc;
}
