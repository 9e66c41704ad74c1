#include "engine/core/DigestPool.h"

#include "engine/core/Log.h"
#include "engine/core/Md5.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>

namespace engine {

namespace {

unsigned UsableCores() {
    // The cores this process may run on, not all the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned n = sched_getaffinity(0, sizeof(set), &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                              : std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, hence the minimum of one.
    return std::max(1u, n);
}

// Digesting is bound by the disk long before this many cores, and each thread costs a stack: a
// machine of many cores under a small memory limit must not run out of threads here.
unsigned DigestThreads() {
    constexpr unsigned MAX_THREADS = 8;
    return std::min(UsableCores(), MAX_THREADS);
}

void DigestOne(const std::string& path, FileDigest& out) {
    struct stat st {};
    // A missing path or a directory keeps the default result, with exists false and no error text.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    out.exists = true;
    try {
        out.md5 = Md5File(path);
    } catch (const std::exception& ex) {
        out.error = ex.what();
    } catch (...) {
        // An exception that left a worker's function would terminate the process.
        out.error = "cannot digest " + path + ": unknown error";
    }
}

} // namespace

std::vector<FileDigest> DigestPool::Md5Files(const std::vector<std::string>& paths, unsigned threads) {
    return Md5Files(paths, threads, [](std::function<void()> work) { return std::jthread(std::move(work)); });
}

std::vector<FileDigest> DigestPool::Md5Files(const std::vector<std::string>& paths, unsigned threads,
                                             const ThreadStarter& startThread) {
    std::vector<FileDigest> out(paths.size());
    Md5FilesInto(
        paths, [&out](size_t i) -> FileDigest& { return out[i]; }, threads, startThread);
    return out;
}

void DigestPool::Md5FilesInto(const std::vector<std::string>& paths, const Output& out, unsigned threads) {
    Md5FilesInto(paths, out, threads, [](std::function<void()> work) { return std::jthread(std::move(work)); });
}

void DigestPool::Md5FilesInto(const std::vector<std::string>& paths, const Output& out, unsigned threads,
                              const ThreadStarter& startThread) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < paths.size(); i = next++) DigestOne(paths[i], out(i));
    };
    if (threads == 0) threads = DigestThreads();
    const size_t useful = std::min<size_t>(threads, paths.size());
    // Declared after what the workers use: joined (by the jthreads' destructors) before those go.
    std::vector<std::jthread> pool;
    if (useful > 1) {
        pool.reserve(useful - 1);
        for (size_t t = 1; t < useful; ++t) {
            try {
                pool.push_back(startThread(work));
            } catch (const std::system_error& ex) {
                Log::Warning("Digesting " + std::to_string(paths.size()) + " files on " +
                             std::to_string(pool.size() + 1) + " threads instead of " + std::to_string(useful) + ": " +
                             ex.what());
                break;
            }
        }
    }
    work();
    pool.clear();
}

} // namespace engine
