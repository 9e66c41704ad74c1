// Runs one program as a child process and waits for it, measuring the child alone: wall time
// from fork to exit and its own peak resident memory (from wait4), so that the system's side and
// a peer tool's side of a benchmark are measured the same way.
// Thread rule: call from one thread. Lifetime: per call; the child has exited when it returns.
#pragma once

#include <string>
#include <vector>

namespace benchsupport {

struct ChildOptions {
    std::string workDir;     // empty: the parent's
    std::string stdoutPath;  // empty: inherited
    std::string stderrPath;  // empty: inherited
    std::vector<int> cpus;   // empty: all; otherwise the child may only run on these cores
};

struct ChildResult {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system time of the child
    long maxRssKiB = 0;
    int status = -1;  // as from waitpid
    bool Succeeded() const;
};

// args[0] is looked up in PATH. Throws std::runtime_error when the child cannot be started.
ChildResult RunChild(const std::vector<std::string>& args, const ChildOptions& options = {});

} // namespace benchsupport
