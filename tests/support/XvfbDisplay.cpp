/*
 * Starts Xvfb as a child, learns through a pipe which display number it chose, and ends it again
 * in the destructor. The constructor does not throw for a failed start: it leaves m_Pid at -1 and
 * a reason in m_Error, so callers have to check Running() before using the name. The shared
 * instance also points the environment of the test process at its display, and the leak
 * suppressions serve this process as well as children started by tests.
 */
#include "XvfbDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr int START_TIMEOUT_MS = 30000;
constexpr int STOP_ATTEMPTS = 50; // of 0.1 s each

// LeakSanitizer drops a leak when one of these texts occurs in a module, function or file name of
// its stack. An entry without ".so" therefore covers a family: "libpango" also matches
// libpangocairo.
constexpr const char* SUPPRESSIONS = "leak:libgtk-3.so\n"
                                     "leak:libgdk-3.so\n"
                                     "leak:libglib-2.0.so\n"
                                     "leak:libgobject-2.0.so\n"
                                     "leak:libgio-2.0.so\n"
                                     "leak:libfontconfig.so\n"
                                     "leak:libpango\n"
                                     "leak:libcairo.so\n"
                                     "leak:libwebkit2gtk-4.1.so\n"
                                     "leak:libjavascriptcoregtk-4.1.so\n"
                                     "leak:libsoup-3.0.so\n"
                                     "leak:libX11.so\n"
                                     "leak:libEGL\n"
                                     "leak:libGLX\n"
                                     "leak:libgbm.so\n"
                                     "leak:libatk\n"
                                     "leak:libharfbuzz.so\n"
                                     "leak:libdbus-1.so\n";

bool ExecutableOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size()) {
        // With no colon left, end is the end of the string and start moves past it, which ends the
        // loop. For "/a:/b" (5 characters) start goes 0, 3, 6.
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        std::string candidate = rest.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

const char* GtkLeakSuppressions() { return SUPPRESSIONS; }

XvfbDisplay::XvfbDisplay(int width, int height) {
    // Checked first because a failed exec in the child would show up just as a missing display
    // number.
    if (!ExecutableOnPath("Xvfb")) {
        m_Error = "Xvfb is not installed (scripts/setup installs it)";
        return;
    }
    // Both ends close on exec, so Xvfb inherits just the duplicate made for it in the child.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_Error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_t pid = ::fork();
    if (pid == 0) {
        int writeEnd = ::dup(fds[1]); // without close-on-exec, for Xvfb to write its number to
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        const std::string fd = std::to_string(writeEnd);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        m_Error = std::string("fork: ") + std::strerror(errno);
        return;
    }
    m_Pid = pid;
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    // The number may arrive in pieces, so reading goes on to the newline: "1" followed by "2\n" is
    // display 12, not 1.
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // again, so interruptions do not extend the limit.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // A result of 0 means no writer is left. The parent closed its own write end above, so an
        // Xvfb that dies early ends the wait at once.
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
        m_Error = "Xvfb did not report a display within " + std::to_string(START_TIMEOUT_MS / 1000) + " s";
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, nullptr, 0);
        // The child is already reaped; -1 makes Running() false and the destructor leave the old
        // id alone.
        m_Pid = -1;
        return;
    }
    m_Name = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
    if (m_Pid <= 0) return;
    // Xvfb has been seen to sleep through a SIGTERM that came soon after its clients left:
    // ask again for a while, then kill it, so no test waits on it for good.
    // The wait blocks on a descriptor of the process that becomes readable when it exits, so
    // nothing polls on a timer; without one (an old kernel) it is killed at once.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_Pid, 0));
    if (pidFd >= 0) {
        // Each round sends SIGTERM and waits up to 100 ms, so 50 rounds take about 5 s at most.
        for (int i = 0; i < STOP_ATTEMPTS; ++i) {
            ::kill(m_Pid, SIGTERM);
            pollfd exited{pidFd, POLLIN, 0};
            if (::poll(&exited, 1, 100) > 0) break;
        }
        ::close(pidFd);
        // Reaps the process if it has ended; if not, this returns 0 without blocking and the
        // SIGKILL below follows.
        if (::waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) return;
    }
    ::kill(m_Pid, SIGKILL);
    ::waitpid(m_Pid, nullptr, 0);
}

XvfbDisplay& XvfbDisplay::Shared() {
    static XvfbDisplay display;
    // A second static makes the export happen once, on the first call. If Xvfb did not start, the
    // environment stays as it was and callers get a display that is not running.
    static bool exported = [] {
        if (display.Running()) {
            ::setenv("DISPLAY", display.Name().c_str(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
        }
        return true;
    }();
    (void)exported;
    return display;
}

} // namespace testsupport

// LeakSanitizer reads this from every test program that links the helper.
extern "C" const char* __lsan_default_suppressions() { return testsupport::SUPPRESSIONS; }
