#include "engine/core/DigestPool.h"

#include "engine/core/Md5.h"

#include <atomic>
#include <sched.h>
#include <sys/stat.h>
#include <thread>

namespace engine {

std::vector<FileDigest> DigestPool::Md5Files(const std::vector<std::string>& paths, unsigned threads) {
    std::vector<FileDigest> out(paths.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < paths.size(); i = next++) {
            struct stat st {};
            if (stat(paths[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            out[i].exists = true;
            try {
                out[i].md5 = Md5File(paths[i]);
            } catch (const std::exception& ex) {
                out[i].error = ex.what();
            }
        }
    };
    if (threads == 0) {
        // The cores this process may run on, not all the machine has.
        cpu_set_t set;
        CPU_ZERO(&set);
        threads = sched_getaffinity(0, sizeof(set), &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                               : std::thread::hardware_concurrency();
        threads = std::max(1u, threads);
    }
    size_t useful = std::min<size_t>(threads, paths.size());
    if (useful <= 1) {
        work();
        return out;
    }
    std::vector<std::thread> pool;
    pool.reserve(useful - 1);
    for (size_t t = 1; t < useful; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return out;
}

} // namespace engine
