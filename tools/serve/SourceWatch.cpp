#include "tools/serve/SourceWatch.h"

#include "tools/pack/LuaLivePublish.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

SourceWatch::SourceWatch(Options options) : m_Options(std::move(options)) {
    // Looked at before the publish: a save meanwhile is a change to publish again.
    Snapshot published = Look();
    Publish();
    m_Thread = std::thread([this, published = std::move(published)]() mutable { Run(std::move(published)); });
}

SourceWatch::~SourceWatch() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
}

// Links are listed too (the publish refuses them, and says why); a folder too large to be a
// module's reads as one entry naming the problem, so it is reported once, not on every look.
SourceWatch::Snapshot SourceWatch::Look() const {
    Snapshot seen;
    std::error_code ec;
    fs::recursive_directory_iterator it(m_Options.sources, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec || fs::is_directory(status)) continue;
        if (seen.size() >= MAX_FILES) return {{"more than " + std::to_string(MAX_FILES) + " files", 0, 0}};
        struct stat st {};
        const bool statted = ::lstat(it->path().c_str(), &st) == 0;
        seen.push_back({it->path().lexically_relative(m_Options.sources).generic_string(),
                        statted ? static_cast<uintmax_t>(st.st_size) : 0,
                        statted ? int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec : 0});
    }
    if (ec) return {{"unreadable: " + ec.message(), 0, 0}};
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.path < b.path; });
    return seen;
}

void SourceWatch::Publish() {
    try {
        const LuaLivePublish::Result r =
            LuaLivePublish::Publish(m_Options.sources, m_Options.live, m_Options.secretKey, m_Options.module);
        if (r.published)
            std::cerr << "mirto-serve: watch: published " << m_Options.module << " (" << r.files << " Lua files, "
                      << r.bytes << " bytes) as content version " << r.smallVersion << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "mirto-serve: watch: " << m_Options.sources.string() << " not published: " << e.what()
                  << std::endl;
    }
}

void SourceWatch::Run(Snapshot published) {
    std::optional<Snapshot> last;
    std::unique_lock lock(m_Mutex);
    while (!m_Wake.wait_for(lock, POLL, [this] { return m_Stop; })) {
        lock.unlock();
        Snapshot now = Look();
        // A change is published once it has held still for one look.
        if (now != published && last && now == *last) {
            Publish();
            published = now;
        }
        last = std::move(now);
        lock.lock();
    }
}
