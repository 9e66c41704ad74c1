// A measured run of a program that reads its own peak resident memory: the child is traced only to
// stop it as it exits, when its VmHWM is read (wait4's figure counts the pages of a big parent that
// the child held before its exec). Wall time from fork to exit, CPU time from wait4.
// Thread rule: one caller thread. Lifetime: the child is reaped before the call returns, killed
// first when it outlives the time limit.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct TracedResult {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;     // VmHWM as the process exits
    long residentKiB = 0; // VmRSS when it was asked to end (runs left to settle)
    int status = -1;      // as from waitpid
    bool Exited(int code) const;
};

// Runs args (args[0] looked up in PATH) with stdout and stderr in outputFile. settleSeconds > 0:
// a run still going after that long has its resident memory read and is asked to end with SIGTERM.
// A run past timeoutSeconds is killed and throws std::runtime_error, as does a failed start.
TracedResult RunTraced(const std::vector<std::string>& args, const std::string& outputFile, double timeoutSeconds,
                       double settleSeconds = 0);

} // namespace testsupport
