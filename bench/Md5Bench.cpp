// Throughput of engine::Md5File against md5sum over the same 1 GiB file, in one run. The file is
// made once in a temporary folder and read once before timing, so both read from a warm page
// cache and the comparison is of digest speed, not of the disk. Prints each rate and the ratio.
#include "engine/core/Md5.h"
#include "support/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int64_t FILE_SIZE = int64_t{1} << 30;

class BigFile {
public:
    BigFile() {
        m_Path = (m_Scratch / "data.bin").string();
        std::vector<unsigned char> block(1 << 20);
        uint64_t x = 0x9e3779b97f4a7c15ull;
        int fd = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + m_Path);
        for (int64_t written = 0; written < FILE_SIZE; written += static_cast<int64_t>(block.size())) {
            for (auto& b : block) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                b = static_cast<unsigned char>(x);
            }
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                throw std::runtime_error("cannot write " + m_Path);
        }
        ::close(fd);
        (void)engine::Md5File(m_Path); // warm the page cache
    }
    const std::string& Path() const { return m_Path; }

private:
    testsupport::ScratchDir m_Scratch{"md5bench"};
    std::string m_Path;
};

BigFile& File() {
    static BigFile file;
    return file;
}

std::string g_Md5File, g_Md5sum;

void BM_Md5File(benchmark::State& state) {
    const std::string& path = File().Path();
    for (auto _ : state) g_Md5File = engine::Md5File(path);
    state.SetBytesProcessed(state.iterations() * FILE_SIZE);
}

void BM_Md5sum(benchmark::State& state) {
    const std::string cmd = "md5sum '" + File().Path() + "'";
    for (auto _ : state) {
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) {
            state.SkipWithError("popen md5sum failed");
            break;
        }
        char out[64] = {};
        size_t n = std::fread(out, 1, 32, p);
        if (::pclose(p) != 0 || n != 32) {
            state.SkipWithError("md5sum failed");
            break;
        }
        g_Md5sum.assign(out, 32);
    }
    state.SetBytesProcessed(state.iterations() * FILE_SIZE);
}

// Keeps the console output and remembers each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark; otherwise its single run does.
        for (const auto& r : runs) {
            if (r.iterations <= 0) continue;
            const std::string& name = r.run_name.function_name;
            const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                m_Median[name] = seconds;
            else if (r.run_type == Run::RT_Iteration)
                m_Single[name] = seconds;
        }
    }
    double Seconds(const std::string& name) const {
        if (auto it = m_Median.find(name); it != m_Median.end()) return it->second;
        auto it = m_Single.find(name);
        return it == m_Single.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_Median, m_Single;
};

} // namespace

BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    File();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours = reporter.Seconds("BM_Md5File");
    const double peer = reporter.Seconds("BM_Md5sum");
    const double mib = static_cast<double>(FILE_SIZE) / (1 << 20);
    if (ours > 0 && peer > 0) {
        std::printf("Md5File: %.0f MiB/s  md5sum: %.0f MiB/s  ratio (Md5File / md5sum): %.3f  digests %s\n", mib / ours,
                    mib / peer, peer / ours, g_Md5File == g_Md5sum ? "agree" : "DIFFER");
    }
    return 0;
}
