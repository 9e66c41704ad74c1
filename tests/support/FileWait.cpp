#include "FileWait.h"

#include "TestFiles.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

// A watch on the file's folder: the file may not exist yet, and a writer may replace it.
class FolderWatch {
public:
    explicit FolderWatch(const std::filesystem::path& folder) : m_Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_Fd < 0) throw std::runtime_error("inotify_init1 failed");
        ::inotify_add_watch(m_Fd, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderWatch() { ::close(m_Fd); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Sleeps until something changed in the folder or the time is up; drains what arrived.
    void WaitAtMost(std::chrono::milliseconds limit) const {
        pollfd p{m_Fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return;
        char events[4096];
        while (::read(m_Fd, events, sizeof events) > 0) {
        }
    }

private:
    int m_Fd;
};

} // namespace

bool WaitForFileText(const std::filesystem::path& file, const std::function<bool(const std::string&)>& done,
                     double timeoutSeconds, const std::function<bool()>& keepWaiting) {
    const FolderWatch watch(file.parent_path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // A process that ended closes its files, which wakes the wait, so keepWaiting is asked in time;
    // the longest sleep only bounds how late a change the kernel does not report is seen.
    constexpr auto LONGEST_SLEEP = std::chrono::milliseconds(500);
    for (;;) {
        if (done(ReadFile(file))) return true;
        if (keepWaiting && !keepWaiting()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        watch.WaitAtMost(std::min(left, LONGEST_SLEEP));
    }
}

size_t WaitForTextIn(const std::filesystem::path& file, const std::string& text, double timeoutSeconds, size_t from) {
    size_t at = std::string::npos;
    WaitForFileText(
        file,
        [&](const std::string& content) {
            at = content.find(text, from);
            return at != std::string::npos;
        },
        timeoutSeconds);
    return at;
}

} // namespace testsupport
