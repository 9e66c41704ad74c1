/*
 * Starts a program on a pseudo-terminal and collects what it prints. ReadSome alone moves bytes
 * from the master side into m_Output, and the waiting methods call it in short slices while they
 * test their condition. Screen replays those raw bytes from the start on each call and keeps no
 * state between calls. Reap alone sets m_Status; once it is set, Signal and the destructor leave
 * the process id alone.
 */
#include "PtyProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::string& stderrPath) {
    // The pointers borrow argv's strings, which outlive the fork, and execv needs the closing
    // null.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    m_Pid = ::forkpty(&m_Master, nullptr, nullptr, &size);
    if (m_Pid < 0) throw std::runtime_error("forkpty failed");
    if (m_Pid == 0) {
        if (!stderrPath.empty()) {
            int fd = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) std::_Exit(126);
            ::close(fd);
        }
        ::execv(args[0], args.data());
        // Reached only when execv failed. _Exit skips the exit handlers and stream buffers the
        // child copied from the test process.
        std::_Exit(127);
    }
}

PtyProcess::~PtyProcess() {
    // After a successful Reap the system may give the process id to another process, so no signal
    // may go to it.
    if (!m_Status && m_Pid > 0) {
        ::kill(m_Pid, SIGKILL);
        Reap(true);
    }
    if (m_Master >= 0) ::close(m_Master);
}

bool PtyProcess::ReadSome(int timeoutMs) {
    if (m_Master < 0) return false;
    pollfd p{m_Master, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    // A quiet terminal or an interrupted poll still counts as open, so true does not mean that
    // bytes arrived.
    if (r <= 0) return r == 0 || errno == EINTR;
    char buf[4096];
    ssize_t n = ::read(m_Master, buf, sizeof buf);
    if (n <= 0) {
        // EIO: every holder of the terminal's other side has gone.
        ::close(m_Master);
        m_Master = -1;
        return false;
    }
    // Output past the cap is read and dropped, so the child never blocks on a full terminal. The
    // last append may pass the cap by up to 4095 bytes.
    if (m_Output.size() < MAX_OUTPUT) m_Output.append(buf, static_cast<size_t>(n));
    return true;
}

bool PtyProcess::WaitFor(std::string_view text, double timeoutSeconds) {
    return WaitUntil([text](const std::string& screen) { return screen.find(text) != std::string::npos; },
                     timeoutSeconds);
}

bool PtyProcess::WaitUntil(const std::function<bool(const std::string& screen)>& done, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The condition comes before the clock, so a timeout of 0 still checks the output already
    // read.
    while (!done(Screen())) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!ReadSome(50) && m_Master < 0) return done(Screen());
    }
    return true;
}

std::string PtyProcess::Screen() const {
    // A small terminal: lines, a cursor, overwriting writes, carriage return, line feed, erase to
    // the end of the line or of the screen and cursor up; other control sequences are dropped.
    std::vector<std::string> lines(1);
    size_t row = 0, col = 0;
    for (size_t i = 0; i < m_Output.size(); ++i) {
        char c = m_Output[i];
        if (c == '\x1b' && i + 1 < m_Output.size() && m_Output[i + 1] == '[') {
            size_t j = i + 2;
            // Only the first number counts: "ESC[1;32m" gives 1, skips ";32" and ends at 'm',
            // which changes nothing.
            int n = 0;
            while (j < m_Output.size() && m_Output[j] >= '0' && m_Output[j] <= '9') n = n * 10 + (m_Output[j++] - '0');
            while (j < m_Output.size() && (m_Output[j] < 0x40 || m_Output[j] > 0x7e)) ++j;
            char final = j < m_Output.size() ? m_Output[j] : 0;
            if (final == 'K' && col < lines[row].size()) lines[row].resize(col);
            if (final == 'J') {
                if (col < lines[row].size()) lines[row].resize(col);
                for (size_t below = row + 1; below < lines.size(); ++below) lines[below].clear();
            }
            // A missing count means one line, and the move stops at the top: from row 2, "ESC[5A"
            // gives row 0.
            if (final == 'A') row -= std::min(row, static_cast<size_t>(n == 0 ? 1 : n));
            i = j;
            continue;
        }
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            ++row;
            col = 0;
            if (row == lines.size()) lines.emplace_back();
        } else {
            std::string& line = lines[row];
            // After a cursor up the column can lie beyond a shorter line; spaces fill the gap.
            if (col < line.size())
                line[col] = c;
            else
                line.append(col - line.size(), ' ').push_back(c);
            ++col;
        }
    }
    std::string screen;
    for (auto& line : lines) screen += line + "\n";
    return screen;
}

void PtyProcess::Signal(int sig) {
    if (!m_Status && m_Pid > 0) ::kill(m_Pid, sig);
}

bool PtyProcess::Reap(bool block) {
    int status = 0;
    pid_t r = ::waitpid(m_Pid, &status, block ? 0 : WNOHANG);
    if (r != m_Pid) return false;
    // A child killed by SIGKILL (9) gives 137.
    m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::optional<int> PtyProcess::Wait(double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!m_Status) {
        if (Reap(false)) break;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        ReadSome(50);
    }
    while (ReadSome(0) && m_Master >= 0) {
    }
    return m_Status;
}

} // namespace testsupport
