// The file-list sync against peer tools on the same files, served by a private nginx on 127.0.0.1:
//   (a) a sync of 1,000 files of 4 KiB into an empty data folder (each verified against its digest),
//       against one curl invocation that sends a HEAD and a ranged GET for each over one connection
//       followed by one md5sum of its outputs: total time (goal <= 1.5 x curl + md5sum);
//   (b) a sync of one 1 GiB file (verified), against curl's HEAD + GET then md5sum of the file:
//       throughput (goal >= 0.9 of curl + md5sum's)
//       and the process's peak memory (goal < 32 MiB);
//   (c) the comparison pass of a sync over 10,000 files of 4 KiB and 20 of 50 MiB that are all
//       current, against one md5sum of the same files: on every core (goal >= 4 x faster) and with
//       both sides held to cores 0 and 1 (goal: not slower).
// Every side runs as a child process (this program re-executed, curl or md5sum) timed from fork to
// exit, its peak RSS taken from wait4. Inputs are made once and read before timing (warm page
// cache); dirty pages are flushed before each timed run so one run's writes never slow the next.
// Run: build-bench/bench/SyncBench [--output_root=DIR]   (about a minute). Everything lives in
// one temporary folder that is removed at the end; --output_root puts what (a) and (b) write (the
// sync's data folders and curl's outputs) below DIR instead, e.g. a tmpfs to take the disk out.
#include "support/ChildProcess.h"
#include "support/NginxServer.h"

#include "Core/config/GameConfig.h"
#include "Main/update/DownLoadManager.h"

#include "engine/core/Log.h"
#include "engine/core/LogSinks.h"
#include "engine/core/Md5.h"
#include "engine/device/Application.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::NginxServer;
using testsupport::RunChild;

namespace {

constexpr int SMALL_COUNT = 1000;
constexpr uint64_t SMALL_BYTES = 4096;
constexpr uint64_t BIG_BYTES = 1ull << 30;
constexpr int CHECK_SMALL_COUNT = 10000;
constexpr uint64_t CHECK_SMALL_BYTES = 4096;
constexpr int CHECK_BIG_COUNT = 20;
constexpr uint64_t CHECK_BIG_BYTES = 50ull << 20;
constexpr int RUNS = 3;
// A child sync that has not finished by then has failed (the sync itself retries forever). The
// comparison case downloads nothing, so it is given far less.
constexpr double DOWNLOAD_TIMEOUT_SECONDS = 120;
constexpr double CHECK_TIMEOUT_SECONDS = 30;
// Where the launcher's content base URL points below the server root on this build.
constexpr const char* CONTENT_FOLDER = "Download/Phone/Android_NoAdjust/StreamingAssets";

// ---- inputs -------------------------------------------------------------------------------------

// Distinct, incompressible-looking bytes per seed, so no two files share a digest.
void WriteNoise(const fs::path& path, uint64_t bytes, uint64_t seed) {
    fs::create_directories(path.parent_path());
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    uint64_t x = 0x9e3779b97f4a7c15ull ^ (seed * 0xbf58476d1ce4e5b9ull + 1);
    std::ofstream f(path, std::ios::binary);
    for (uint64_t done = 0; done < bytes;) {
        for (auto& w : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            w = x;
        }
        uint64_t n = std::min<uint64_t>(block.size() * sizeof(uint64_t), bytes - done);
        f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string SmallName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "s/f%04d.bin", i);
    return name;
}

// Content files are spread over folders as a real content tree is; the big ones sit among them.
std::vector<std::pair<std::string, uint64_t>> CheckFiles() {
    std::vector<std::pair<std::string, uint64_t>> files;
    int bigEvery = CHECK_SMALL_COUNT / CHECK_BIG_COUNT;
    for (int i = 0, big = 0; i < CHECK_SMALL_COUNT; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "c/d%02d/f%05d.bin", i / 100, i);
        files.emplace_back(name, CHECK_SMALL_BYTES);
        if (i % bigEvery == bigEvery - 1) {
            std::snprintf(name, sizeof name, "c/big/b%02d.bin", big++);
            files.emplace_back(name, CHECK_BIG_BYTES);
        }
    }
    return files;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// md5sum's "digest  name" lines as file-list lines "name|digest|size".
std::string ListFromMd5sum(const std::string& md5sumOutput, const fs::path& folder) {
    std::istringstream in(md5sumOutput);
    std::string line, list;
    while (std::getline(in, line)) {
        if (line.size() < 35 || line[32] != ' ') throw std::runtime_error("unexpected md5sum line: " + line);
        std::string name = line.substr(34);
        list += name + "|" + line.substr(0, 32) + "|" + std::to_string(fs::file_size(folder / name)) + "\n";
    }
    return list;
}

struct Setup {
    fs::path dir;
    fs::path content;   // the content server's folder for WebUrl
    fs::path checkData; // data folder of case (c), holding current copies
    fs::path out;       // where (a) and (b) write: below dir, or below --output_root
    std::string self;
    std::unique_ptr<NginxServer> nginx;
    std::vector<std::string> checkNames;
    std::string checkDigests; // md5sum's output for the (c) files, to check later runs against
};
Setup* g_Setup = nullptr;

// The data folder a sync child uses under a persistent folder (desktop rule: persistent + app name).
fs::path DataFolderOf(const fs::path& persistent) { return persistent / "mirto"; }

void MakeInputs(Setup& s) {
    s.content = s.dir / "www" / CONTENT_FOLDER;
    // Real digests: the sync checks every downloaded file against its list entry.
    std::string smallList;
    for (int i = 0; i < SMALL_COUNT; ++i) {
        WriteNoise(s.content / SmallName(i), SMALL_BYTES, static_cast<uint64_t>(i));
        smallList += SmallName(i) + "|" + engine::Md5File((s.content / SmallName(i)).string()) + "|" +
                     std::to_string(SMALL_BYTES) + "\n";
    }
    std::ofstream(s.content / "files.txt") << smallList;
    WriteNoise(s.content / "big.bin", BIG_BYTES, 7777);
    std::ofstream(s.content / "big.txt") << "big.bin|" << engine::Md5File((s.content / "big.bin").string()) << "|"
                                         << BIG_BYTES << "\n";

    s.checkData = DataFolderOf(s.dir / "check");
    uint64_t seed = 100000;
    for (auto& [name, bytes] : CheckFiles()) {
        WriteNoise(s.checkData / name, bytes, seed++);
        s.checkNames.push_back(name);
    }
    // One untimed md5sum run warms the page cache and gives the list its digests, independently
    // of the digest code under test.
    fs::path out = s.dir / "md5sum.warm";
    std::vector<std::string> args{"md5sum"};
    args.insert(args.end(), s.checkNames.begin(), s.checkNames.end());
    ChildOptions opt;
    opt.workDir = s.checkData.string();
    opt.stdoutPath = out.string();
    if (!RunChild(args, opt).Succeeded()) throw std::runtime_error("md5sum of the check files failed");
    s.checkDigests = ReadText(out);
    std::ofstream(s.content / "check.txt") << ListFromMd5sum(s.checkDigests, s.checkData);
}

// ---- the system's side: a sync in a child process ----------------------------------------------

// Gives the orchestrator's workers their turn each frame, as the boot component does.
class SyncPump : public engine::Component {
protected:
    void OnFrame() override {
        if (auto* m = DownLoadManager::Instance.Get()) m->Update();
    }
};

// Runs one sync of list to its completion callback and writes "seconds allSize downloads threads".
int ChildSync(const std::string& base, const std::string& persistent, const std::string& list,
              const std::string& resultPath, const std::string& logPath, double timeoutSeconds) {
    engine::Log::AddSink(std::make_shared<engine::FileSink>(logPath));
    engine::Engine engine;
    engine::Application::SetPersistentDataPath(persistent);
    GameConfig::SetServerBaseUrl(base);
    auto& scene = engine::GameObject::Create("scene");
    auto& manager = scene.AddComponent<DownLoadManager>();
    scene.AddComponent<SyncPump>();
    bool finished = false;
    auto start = std::chrono::steady_clock::now();
    manager.DownLoadGameFiles(list, [&] { finished = true; });
    engine.RunUntil([&] { return finished; }, timeoutSeconds);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(resultPath) << seconds << " " << manager.allSize << " " << DownLoadManager::downloadFiles.size()
                              << " " << std::thread::hardware_concurrency() << "\n";
    engine.DestroyAll();
    if (!finished) std::fprintf(stderr, "sync of %s did not finish; see %s\n", list.c_str(), logPath.c_str());
    return finished ? 0 : 1;
}

// An engine that runs one frame: the memory every child sync starts from.
int ChildIdle() {
    engine::Engine engine;
    engine.RunFrame();
    return 0;
}

struct SyncReport {
    double seconds = 0; // from DownLoadGameFiles to the completion callback, inside the child
    long long allSize = -1;
    long long downloads = -1;
    unsigned threads = 0;
};

ChildResult RunSyncChild(const fs::path& persistent, const std::string& list, double timeoutSeconds, SyncReport& report,
                         const std::vector<int>& cpus = {}) {
    fs::path result = g_Setup->dir / "sync.result";
    fs::remove(result);
    ChildOptions opt;
    opt.cpus = cpus;
    ::sync();
    ChildResult r = RunChild({g_Setup->self, "--child-sync", g_Setup->nginx->BaseUrl(), persistent.string(), list,
                              result.string(), (g_Setup->dir / "sync.log").string(), std::to_string(timeoutSeconds)},
                             opt);
    std::ifstream in(result);
    in >> report.seconds >> report.allSize >> report.downloads >> report.threads;
    return r;
}

// ---- the peers' side ----------------------------------------------------------------------------

// One curl invocation, one connection: for each URL a HEAD, then a GET from byte 0 into outputs[i].
ChildResult RunCurl(const std::vector<std::string>& urls, const std::vector<fs::path>& outputs) {
    fs::path config = g_Setup->dir / "curl.cfg";
    {
        std::ofstream cfg(config);
        for (size_t i = 0; i < urls.size(); ++i) {
            cfg << "url = \"" << urls[i] << "\"\nhead\noutput = \"/dev/null\"\nnext\n";
            cfg << "url = \"" << urls[i] << "\"\nrange = \"0-\"\noutput = \"" << outputs[i].string() << "\"\n";
            if (i + 1 < urls.size()) cfg << "next\n";
        }
    }
    ::sync();
    return RunChild({"curl", "-s", "-f", "-K", config.string()});
}

// The sync checks every downloaded file against its digest; the peers' side does the same with
// md5sum of curl's outputs, timed as a second child and added to curl's time.
ChildResult WithMd5sum(ChildResult curl, const std::vector<fs::path>& files) {
    std::vector<std::string> args{"md5sum"};
    for (const fs::path& f : files) args.push_back(f.string());
    ChildOptions opt;
    opt.stdoutPath = (g_Setup->dir / "md5sum-verify.out").string();
    ChildResult sum = RunChild(args, opt);
    curl.seconds += sum.seconds;
    curl.maxRssKiB = std::max(curl.maxRssKiB, sum.maxRssKiB);
    if (curl.Succeeded() && !sum.Succeeded()) curl.status = sum.status;
    return curl;
}

ChildResult RunMd5sum(const std::vector<int>& cpus, bool& sameDigests) {
    fs::path out = g_Setup->dir / "md5sum.out";
    std::vector<std::string> args{"md5sum"};
    args.insert(args.end(), g_Setup->checkNames.begin(), g_Setup->checkNames.end());
    ChildOptions opt;
    opt.workDir = g_Setup->checkData.string();
    opt.stdoutPath = out.string();
    opt.cpus = cpus;
    ChildResult r = RunChild(args, opt);
    sameDigests = ReadText(out) == g_Setup->checkDigests;
    return r;
}

// ---- the measurements ---------------------------------------------------------------------------

struct Sample {
    ChildResult child;
    SyncReport sync;
};
std::map<std::string, std::vector<Sample>> g_Samples;

std::set<std::string> g_Failed;

// Google Benchmark allows one SkipWithError per benchmark; the summary marks the case as failed.
void Fail(benchmark::State& state, const std::string& name, const std::string& why) {
    g_Failed.insert(name);
    if (!state.error_occurred()) state.SkipWithError(why.c_str());
}

// Call right after the run, before judging its output, so the time is set while the run counts.
void Record(benchmark::State& state, const std::string& name, const ChildResult& r, const SyncReport& sync) {
    state.SetIterationTime(r.seconds);
    g_Samples[name].push_back({r, sync});
    if (!r.Succeeded()) Fail(state, name, name + ": child failed (exit status " + std::to_string(r.status) + ")");
}

// Counters over every run of the benchmark, set once its loop is over.
void SetCounters(benchmark::State& state, const std::string& name, double bytesPerRun) {
    double seconds = 0;
    long peak = 0;
    for (auto& s : g_Samples[name]) seconds += s.child.seconds, peak = std::max(peak, s.child.maxRssKiB);
    size_t runs = g_Samples[name].size();
    if (runs == 0 || seconds <= 0) return;
    state.counters["MiB_per_s"] = bytesPerRun * static_cast<double>(runs) / seconds / (1 << 20);
    state.counters["peak_rss_MiB"] = peak / 1024.0;
}

std::string Url(const std::string& name) { return g_Setup->nginx->BaseUrl() + "/" + CONTENT_FOLDER + "/" + name; }

bool AllSmallFilesIn(const fs::path& folder) {
    for (int i = 0; i < SMALL_COUNT; ++i) {
        std::error_code ec;
        if (fs::file_size(folder / SmallName(i), ec) != SMALL_BYTES || ec) return false;
    }
    return true;
}

void BM_SmallFiles_Sync(benchmark::State& state) {
    for (auto _ : state) {
        fs::path persistent = g_Setup->out / "a-sync";
        fs::remove_all(persistent);
        SyncReport sync;
        ChildResult r = RunSyncChild(persistent, "files.txt", DOWNLOAD_TIMEOUT_SECONDS, sync);
        Record(state, "a sync", r, sync);
        if (sync.downloads != SMALL_COUNT || !AllSmallFilesIn(DataFolderOf(persistent)))
            Fail(state, "a sync", "the sync did not bring every file");
        fs::remove_all(persistent);
    }
    SetCounters(state, "a sync", double(SMALL_COUNT) * SMALL_BYTES);
}

void BM_SmallFiles_Curl(benchmark::State& state) {
    for (auto _ : state) {
        fs::path out = g_Setup->out / "a-curl";
        fs::remove_all(out);
        std::vector<std::string> urls;
        std::vector<fs::path> outputs;
        for (int i = 0; i < SMALL_COUNT; ++i) {
            urls.push_back(Url(SmallName(i)));
            outputs.push_back(out / SmallName(i));
        }
        fs::create_directories(out / "s");
        ChildResult r = WithMd5sum(RunCurl(urls, outputs), outputs);
        Record(state, "a curl", r, {});
        if (!AllSmallFilesIn(out)) Fail(state, "a curl", "curl did not bring every file");
        fs::remove_all(out);
    }
    SetCounters(state, "a curl", double(SMALL_COUNT) * SMALL_BYTES);
}

void BM_BigFile_Sync(benchmark::State& state) {
    for (auto _ : state) {
        fs::path persistent = g_Setup->out / "b-sync";
        fs::remove_all(persistent);
        SyncReport sync;
        ChildResult r = RunSyncChild(persistent, "big.txt", DOWNLOAD_TIMEOUT_SECONDS, sync);
        Record(state, "b sync", r, sync);
        std::error_code ec;
        if (sync.downloads != 1 || fs::file_size(DataFolderOf(persistent) / "big.bin", ec) != BIG_BYTES)
            Fail(state, "b sync", "the sync did not bring the file");
        fs::remove_all(persistent);
    }
    SetCounters(state, "b sync", double(BIG_BYTES));
}

void BM_BigFile_Curl(benchmark::State& state) {
    for (auto _ : state) {
        fs::path out = g_Setup->out / "b-curl.bin";
        fs::remove(out);
        ChildResult r = WithMd5sum(RunCurl({Url("big.bin")}, {out}), {out});
        Record(state, "b curl", r, {});
        std::error_code ec;
        if (fs::file_size(out, ec) != BIG_BYTES) Fail(state, "b curl", "curl did not bring the file");
        fs::remove(out);
    }
    SetCounters(state, "b curl", double(BIG_BYTES));
}

uint64_t CheckBytes() { return CHECK_SMALL_COUNT * CHECK_SMALL_BYTES + CHECK_BIG_COUNT * CHECK_BIG_BYTES; }

void CheckSync(benchmark::State& state, const std::string& name, const std::vector<int>& cpus) {
    for (auto _ : state) {
        SyncReport sync;
        ChildResult r = RunSyncChild(g_Setup->checkData.parent_path(), "check.txt", CHECK_TIMEOUT_SECONDS, sync, cpus);
        Record(state, name, r, sync);
        if (sync.downloads != 0 || sync.allSize != 0) Fail(state, name, "the sync found files to download");
    }
    SetCounters(state, name, double(CheckBytes()));
}

void CheckMd5sum(benchmark::State& state, const std::string& name, const std::vector<int>& cpus) {
    for (auto _ : state) {
        bool same = false;
        ChildResult r = RunMd5sum(cpus, same);
        Record(state, name, r, {});
        if (!same) Fail(state, name, "md5sum's digests changed");
    }
    SetCounters(state, name, double(CheckBytes()));
}

void BM_Check_Sync(benchmark::State& state) { CheckSync(state, "c sync", {}); }
void BM_Check_Md5sum(benchmark::State& state) { CheckMd5sum(state, "c md5sum", {}); }
void BM_Check_Sync_2Cores(benchmark::State& state) { CheckSync(state, "c2 sync", {0, 1}); }
void BM_Check_Md5sum_2Cores(benchmark::State& state) { CheckMd5sum(state, "c2 md5sum", {0, 1}); }

// ---- summary ------------------------------------------------------------------------------------

const Sample* Best(const std::string& name) {
    auto it = g_Samples.find(name);
    if (it == g_Samples.end() || it->second.empty()) return nullptr;
    return &*std::min_element(it->second.begin(), it->second.end(),
                              [](const Sample& a, const Sample& b) { return a.child.seconds < b.child.seconds; });
}

long PeakRssKiB(const std::string& name) {
    long peak = 0;
    for (auto& s : g_Samples[name]) peak = std::max(peak, s.child.maxRssKiB);
    return peak;
}

// A goal is only judged on runs whose output was checked and found right.
std::string Verdict(bool met, std::initializer_list<const char*> cases) {
    for (const char* c : cases)
        if (g_Failed.count(c)) return std::string("not judged, the ") + c + " run failed";
    return met ? "met" : "MISSED";
}

void PrintSummary() {
    std::printf("\n%-44s %11s %11s %8s  %s\n", "case (best of runs, child wall time)", "sync", "peer", "ratio", "goal");
    const Sample* aS = Best("a sync");
    const Sample* aC = Best("a curl");
    if (aS && aC) {
        double ratio = aS->child.seconds / aC->child.seconds;
        std::printf("%-44s %9.3f s %9.3f s %8.2f  <= 1.5 x curl's time: %s\n", "(a) 1000 x 4 KiB, empty data folder",
                    aS->child.seconds, aC->child.seconds, ratio, Verdict(ratio <= 1.5, {"a sync", "a curl"}).c_str());
        std::printf("%-44s %9.3f s\n", "    sync alone, inside the child", aS->sync.seconds);
    }
    const Sample* bS = Best("b sync");
    const Sample* bC = Best("b curl");
    if (bS && bC) {
        double mibS = BIG_BYTES / bS->child.seconds / (1 << 20), mibC = BIG_BYTES / bC->child.seconds / (1 << 20);
        std::printf("%-44s %7.0f MiB/s %5.0f MiB/s %8.2f  >= 0.9 of curl's throughput: %s\n", "(b) 1 GiB, throughput",
                    mibS, mibC, mibS / mibC, Verdict(mibS / mibC >= 0.9, {"b sync", "b curl"}).c_str());
        double rssS = PeakRssKiB("b sync") / 1024.0, rssC = PeakRssKiB("b curl") / 1024.0;
        std::printf("%-44s %7.1f MiB %7.1f MiB %8s  < 32 MiB: %s\n", "(b) peak RSS of the process", rssS, rssC, "",
                    Verdict(rssS < 32, {"b sync"}).c_str());
        ChildResult idle = RunChild({g_Setup->self, "--child-idle"});
        std::printf("%-44s %7.1f MiB\n", "    an idle engine process, for reference", idle.maxRssKiB / 1024.0);
    }
    for (const char* c : {"c", "c2"}) {
        const Sample* s = Best(std::string(c) + " sync");
        const Sample* m = Best(std::string(c) + " md5sum");
        if (!s || !m) continue;
        bool two = std::strcmp(c, "c2") == 0;
        double speedup = m->child.seconds / s->child.seconds;
        std::printf("%-44s %9.3f s %9.3f s %8.2f  %s: %s\n",
                    two ? "(c) comparison, all current, cores 0-1" : "(c) comparison, all current, every core",
                    s->child.seconds, m->child.seconds, speedup, two ? "md5sum / sync >= 1" : "md5sum / sync >= 4",
                    Verdict(speedup >= (two ? 1.0 : 4.0), {two ? "c2 sync" : "c sync", two ? "c2 md5sum" : "c md5sum"})
                        .c_str());
        std::printf("%-44s %9.3f s   (pool of %u threads)\n", "    sync alone, inside the child", s->sync.seconds,
                    s->sync.threads);
    }
    std::printf("(c) reads %.0f MiB in %d files; this machine has %u cores\n", CheckBytes() / double(1 << 20),
                CHECK_SMALL_COUNT + CHECK_BIG_COUNT, std::thread::hardware_concurrency());
}

// "--output_root=DIR" is this program's own flag; the rest go to Google Benchmark.
std::string TakeOutputRoot(int& argc, char** argv) {
    const char* flag = "--output_root=";
    std::string root;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            root = argv[i] + std::strlen(flag);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return root;
}

} // namespace

BENCHMARK(BM_SmallFiles_Sync)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFiles_Curl)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFile_Sync)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFile_Curl)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check_Sync)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check_Md5sum)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check_Sync_2Cores)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check_Md5sum_2Cores)->UseManualTime()->Iterations(RUNS)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc >= 8 && std::strcmp(argv[1], "--child-sync") == 0)
        return ChildSync(argv[2], argv[3], argv[4], argv[5], argv[6], std::atof(argv[7]));
    if (argc >= 2 && std::strcmp(argv[1], "--child-idle") == 0) return ChildIdle();

    std::string outputRoot = TakeOutputRoot(argc, argv);
    std::optional<testsupport::ScratchDir> scratch;
    std::optional<testsupport::ScratchDir> outScratch;
    Setup setup;
    int rc = 0;
    try {
        setup.dir = scratch.emplace("syncbench").Path();
        setup.out = outputRoot.empty() ? setup.dir / "out" : outScratch.emplace("syncbench", outputRoot).Path();
        fs::create_directories(setup.out);
        setup.self = fs::canonical("/proc/self/exe").string();
        benchmark::Initialize(&argc, argv);
        MakeInputs(setup);
        setup.nginx = std::make_unique<NginxServer>(setup.dir / "www", std::string(), false);
        g_Setup = &setup;
        benchmark::RunSpecifiedBenchmarks();
        PrintSummary();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SyncBench: %s\n", e.what());
        rc = 1;
    }
    setup.nginx.reset();
    return rc;
}
