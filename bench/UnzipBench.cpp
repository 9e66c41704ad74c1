// Package extraction against `unzip -o -q` on the same archives, in one run: many small files and
// a few large compressible ones, plus a smaller archive of each kind to show whether peak memory
// follows the archive's size. Each extraction runs in a fresh process (this program re-executed
// with --extract, or unzip) so wall time and peak resident memory are measured the same way.
// Needs `zip` (to build the archives) and `unzip` on the PATH; ZIPBENCH_DIR picks the work folder.
#include "Main/update/ZipUtilitys.h"
#include "support/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One archive ready for extraction. bytes and files describe what was packed, without folder
// entries or the size of the zip itself, so throughput is stated in uncompressed data.
struct Archive {
    std::string label;
    std::string path;
    int64_t bytes = 0; // uncompressed
    int files = 0;
};

// Spawn fills this for a single run. Extract merges several runs into one, keeping the shortest
// time and the highest peak, so the two fields may come from different runs.
struct Figures {
    double seconds = 0;
    long peakKiB = 0;
};

// main fills these globals before any benchmark runs. The registered lambdas carry just an archive
// label and a tool name and look everything else up here.
fs::path g_Work;
std::string g_Self;
std::map<std::string, Archive> g_Archives;
std::map<std::string, std::map<std::string, Figures>> g_Results; // archive -> tool -> best run

// Text with a compression ratio near that of real content files (about 3:1 with deflate).
void WriteCompressible(const fs::path& path, int64_t size, uint32_t seed) {
    static const char* words[] = {"card",  "table", "player", "bundle", "asset", "sprite", "lobby",  "coin",
                                  "round", "deal",  "score",  "hall",   "bonus", "level",  "shader", "scene"};
    // A fixed seed makes the content identical from one run of the program to the next, while a
    // different seed per file keeps the blobs from being copies of each other.
    std::mt19937 rng(seed);
    std::string block;
    std::ofstream out(path, std::ios::binary);
    int64_t written = 0;
    while (written < size) {
        block.clear();
        // The block is filled a word at a time, so it ends a few bytes past 1 MiB. The next step
        // cuts the last write so that the file gets exactly size bytes.
        while (block.size() < (1u << 20)) {
            block += words[rng() % 16];
            block += std::to_string(rng() % 100);
            block += (rng() % 8 == 0) ? '\n' : ' ';
        }
        size_t n = static_cast<size_t>(std::min<int64_t>(size - written, static_cast<int64_t>(block.size())));
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += static_cast<int64_t>(n);
    }
}

// Passes the command to the shell and ends the program on any nonzero status, since a benchmark on
// a half-built archive would mean nothing.
void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Packs files of 4096 bytes each, 100 to a folder (file 250 goes into folder2), then deletes the
// sources so that just the zip stays in the work folder.
Archive MakeSmall(const std::string& label, int files) {
    fs::path src = g_Work / ("src-" + label);
    fs::create_directories(src);
    std::mt19937 rng(7);
    std::string data(4096, ' ');
    for (int i = 0; i < files; ++i) {
        fs::path dir = src / ("folder" + std::to_string(i / 100));
        fs::create_directories(dir);
        for (char& c : data) {
            // Sixteen equally likely letters carry 4 bits per byte, so the data can shrink to
            // about half at best.
            c = static_cast<char>('a' + rng() % 16);
        }
        std::ofstream(dir / ("file" + std::to_string(i) + ".txt"), std::ios::binary) << data;
    }
    Archive a{label, (g_Work / (label + ".zip")).string(), int64_t{4096} * files, files};
    // Changing into the source folder first makes the stored names relative, such as
    // folder2/file250.txt, so they unpack directly under the target folder.
    Run("cd '" + src.string() + "' && zip -q -r '" + a.path + "' .");
    fs::remove_all(src);
    return a;
}

// The counterpart of MakeSmall for a few big files: the time goes into inflating data rather than
// into creating files and folders.
Archive MakeLarge(const std::string& label, int files, int64_t fileSize) {
    fs::path src = g_Work / ("src-" + label);
    fs::create_directories(src);
    for (int i = 0; i < files; ++i) {
        WriteCompressible(src / ("blob" + std::to_string(i) + ".bin"), fileSize, static_cast<uint32_t>(i + 1));
    }
    Archive a{label, (g_Work / (label + ".zip")).string(), fileSize * files, files};
    Run("cd '" + src.string() + "' && zip -q -6 -r '" + a.path + "' .");
    fs::remove_all(src);
    return a;
}

// Runs argv in a fresh process; returns wall seconds and the child's peak resident memory.
Figures Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& s : args) {
        argv.push_back(const_cast<char*>(s.c_str()));
    }
    // execvp finds the end of the argument list by this null pointer. The other pointers refer to
    // strings in args, which outlives the call.
    argv.push_back(nullptr);
    // The clock starts before fork, so process start-up counts for both tools alike.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // _exit leaves without running the parent's exit handlers or flushing its copied stdio
        // buffers in the child. The status 127 then fails the check below.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest peak among
    // all children waited for so far, hiding a smaller one.
    wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "extraction failed: %s\n", args[0].c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Runs one tool on one archive for the set number of iterations, then stores the merged figures
// under both names for PrintSummary.
void Extract(benchmark::State& state, const std::string& archive, const std::string& tool) {
    const Archive& a = g_Archives.at(archive);
    fs::path out = g_Work / "out";
    // The huge starting time makes the first run replace it.
    Figures best{1e9, 0};
    for (auto _ : state) {
        // Each run starts with an empty folder, so neither tool spends time replacing files from
        // the run before. This clean-up stays out of the result because only the child's own time
        // is reported.
        fs::remove_all(out);
        fs::create_directories(out);
        Figures f = tool == "ZipUtilitys" ? Spawn({g_Self, "--extract", a.path, out.string()})
                                          : Spawn({"unzip", "-o", "-q", a.path, "-d", out.string()});
        state.SetIterationTime(f.seconds);
        best.seconds = std::min(best.seconds, f.seconds);
        best.peakKiB = std::max(best.peakKiB, f.peakKiB);
    }
    fs::remove_all(out);
    state.SetBytesProcessed(state.iterations() * a.bytes);
    state.counters["files"] = a.files;
    state.counters["peak_MiB"] = static_cast<double>(best.peakKiB) / 1024.0;
    g_Results[archive][tool] = best;
}

void PrintSummary() {
    std::printf("\n%-12s %12s %12s %10s %14s %14s\n", "archive", "ours MiB/s", "unzip MiB/s", "speed-up",
                "ours peak MiB", "unzip peak MiB");
    for (const auto& [name, tools] : g_Results) {
        const Archive& a = g_Archives.at(name);
        auto it = tools.find("ZipUtilitys"), peer = tools.find("unzip");
        // A benchmark filter can leave one tool without a result. Such an archive has nothing to
        // compare with and gets no row.
        if (it == tools.end() || peer == tools.end()) {
            continue;
        }
        double mib = static_cast<double>(a.bytes) / (1024.0 * 1024.0);
        // Speed-up is unzip's time divided by ours: 2 s against 0.5 s prints 4.00x, and a value
        // below 1 means unzip was faster.
        std::printf("%-12s %12.1f %12.1f %9.2fx %14.1f %14.1f\n", name.c_str(), mib / it->second.seconds,
                    mib / peer->second.seconds, peer->second.seconds / it->second.seconds,
                    static_cast<double>(it->second.peakKiB) / 1024.0,
                    static_cast<double>(peer->second.peakKiB) / 1024.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Child mode comes first, so the measured process does nothing but the extraction and builds
    // no archives of its own. Spawn treats the exit code 2 as a failure.
    if (argc == 4 && std::string(argv[1]) == "--extract") {
        return ZipUtilitys::UnzipFile(argv[2], argv[3]) ? 0 : 2;
    }
    // The resolved path of the running executable lets Spawn start it again whatever argv[0] or
    // the current folder is.
    g_Self = fs::canonical("/proc/self/exe").string();
    const char* dir = std::getenv("ZIPBENCH_DIR");
    const testsupport::ScratchDir scratch("unzipbench", dir ? fs::path(dir) : fs::path());
    g_Work = scratch.Path();

    std::fprintf(stderr, "building archives in %s ...\n", g_Work.c_str());
    for (const Archive& a :
         {MakeSmall("small-1k", 1000), MakeSmall("small-10k", 10000), MakeLarge("large-1x50M", 1, int64_t{50} << 20),
          MakeLarge("large-10x50M", 10, int64_t{50} << 20)}) {
        g_Archives[a.label] = a;
    }
    for (const auto& [name, a] : g_Archives) {
        // Archives above 100 MiB get fewer runs: large-10x50M holds 500 MiB and runs 3 times, the
        // other three run 5 times.
        int iterations = a.bytes > (int64_t{100} << 20) ? 3 : 5;
        for (const char* tool : {"ZipUtilitys", "unzip"}) {
            benchmark::RegisterBenchmark(
                (std::string("Extract/") + name + "/" + tool).c_str(),
                [name = name, tool = std::string(tool)](benchmark::State& s) { Extract(s, name, tool); })
                ->UseManualTime()
                ->Iterations(iterations)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
