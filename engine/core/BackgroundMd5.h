// The MD5 digest of a byte stream computed beside its producer: blocks handed over are digested
// in order on a thread of this object's own, so a download can write the next block while the
// last one is digested. Small streams never start the thread (the last block is digested by the
// caller); a refused thread means everything is digested on the caller's thread instead.
// Thread rule: one producer thread calls every method. Lifetime: the thread is joined by Finish
// or destruction.
#pragma once

#include "engine/core/Md5.h"
#include "engine/core/UninitializedAllocator.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class BackgroundMd5 {
public:
    // Bytes about to be overwritten: a block grows without being zero-filled.
    using Block = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;
    // Starts the worker; throws std::system_error when the system refuses (as std::jthread does).
    using ThreadStarter = std::function<std::jthread(std::function<void()>)>;

    // Blocks waiting to be digested; a producer that gets this far ahead waits. Two were too few
    // on a busy machine (each thread idled while the other was descheduled: 2.3 s against 1.9 s
    // for 1 GiB); eight 1 MiB blocks bound the memory a download holds.
    static constexpr size_t MAX_QUEUED = 8;
    // A resumed file's bytes up to this length are digested at once rather than on the thread.
    static constexpr uint64_t INLINE_PREFIX_BYTES = 4u << 20;

    BackgroundMd5();
    // The thread creation supplied (tests make it fail).
    explicit BackgroundMd5(ThreadStarter startThread);
    ~BackgroundMd5();
    BackgroundMd5(const BackgroundMd5&) = delete;
    BackgroundMd5& operator=(const BackgroundMd5&) = delete;

    // Digests bytes [0, length) of an open file first (pread; the file may grow meanwhile).
    void FeedFilePrefix(int fd, uint64_t length, std::string what);
    // Hands bytes [0, used) of a block over and returns a block to fill next: one handed back
    // earlier (its old bytes are garbage, its size kept) or an empty one.
    Block Feed(Block block, size_t used);
    // Digests the last bytes on this thread after the queue drained; the digest as 32 lower-case
    // hexadecimal digits, or nothing when a file prefix could not be read (the reason in Error()).
    std::optional<std::string> Finish(const uint8_t* tail, size_t size);
    const std::string& Error() const { return m_Error; }

private:
    struct Job {
        Block bytes;
        size_t used = 0;
        int fd = -1;
        uint64_t length = 0;
        std::string what;
    };

    void Run(Job job);
    void Enqueue(Job job);
    void WorkerLoop();
    void Stop();

    ThreadStarter m_StartThread;
    Md5Stream m_Digest;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Job> m_Queue;
    std::vector<Block> m_Spare;
    bool m_Busy = false;
    bool m_Stopping = false;
    bool m_Finished = false;
    bool m_Inline = false;
    std::string m_Error;
    // Last: joined before what it uses goes.
    std::jthread m_Worker;
};

} // namespace engine
