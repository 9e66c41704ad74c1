// mirto-serve --watch: keeps the interpreted module the server serves packed from a source folder.
// A thread looks at the folder every POLL (each file's path, size and change time); once a change has
// held still for one more look, so a save in several writes is taken whole, it republishes the module
// (LuaLivePublish: the module, its signature, the list entry, the manifest if any, then the next
// version record) and says so on standard error. A publish that fails is reported once and tried
// again only after the next change, never in a loop.
// Thread rule: made and destroyed on one thread; the watch runs on its own. Lifetime: the destructor
// stops the thread and waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SourceWatch {
public:
    static constexpr std::chrono::milliseconds POLL{50};
    // Files looked at per look: past this the folder is not a module's and the watch says so.
    static constexpr size_t MAX_FILES = 10'000;

    struct Options {
        std::filesystem::path sources;
        std::filesystem::path live;
        std::vector<uint8_t> secretKey;
        std::string module;
    };

    // Publishes once at once (nothing when the live module is the sources' already), then watches.
    explicit SourceWatch(Options options);
    ~SourceWatch();
    SourceWatch(const SourceWatch&) = delete;
    SourceWatch& operator=(const SourceWatch&) = delete;

private:
    struct Seen {
        std::string path;
        uintmax_t size = 0;
        int64_t changed = 0;
        bool operator==(const Seen&) const = default;
    };
    using Snapshot = std::vector<Seen>;

    void Run(Snapshot published);
    Snapshot Look() const;
    void Publish();

    Options m_Options;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stop = false;
    std::thread m_Thread;
};
