// Computes the MD5 digests of many files at once on a pool of threads that is joined before
// the call returns, so the caller sees the same results a sequential pass would give, in order.
// When the system refuses a thread (address space, process limits), the pool goes on with the
// threads it has, down to the calling thread alone.
// Thread rule: call from any one thread; the workers only read files. Lifetime: per call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace engine {

struct FileDigest {
    bool exists = false;            // a regular file was at the path
    std::optional<std::string> md5; // absent when it exists but could not be read
    std::string error;              // why it could not be read
};

class DigestPool {
public:
    // Starts one worker thread; throws std::system_error when the system refuses (as std::jthread does).
    using ThreadStarter = std::function<std::jthread(std::function<void()>)>;

    // Where the digest of paths[i] goes; each index is handed out once, from any pool thread.
    using Output = std::function<FileDigest&(size_t i)>;

    // threads 0: one per core. Paths that do not exist are reported without being opened.
    static std::vector<FileDigest> Md5Files(const std::vector<std::string>& paths, unsigned threads = 0);
    // The same with the thread creation supplied (tests make it fail).
    static std::vector<FileDigest> Md5Files(const std::vector<std::string>& paths, unsigned threads,
                                            const ThreadStarter& startThread);
    // The digests written where the caller keeps them (a record per file of its own), so a long
    // list is not held twice.
    static void Md5FilesInto(const std::vector<std::string>& paths, const Output& out, unsigned threads = 0);
    static void Md5FilesInto(const std::vector<std::string>& paths, const Output& out, unsigned threads,
                             const ThreadStarter& startThread);
};

} // namespace engine
