#include "engine/display/PartLibrary.h"

#include "engine/core/Log.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace engine {

namespace {

// A child that neither loads nor fails within this long is taken for a part that cannot load.
constexpr auto PROBE_TIMEOUT = std::chrono::seconds(20);

bool Limited(int resource) {
    rlimit limit{};
    return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::string DlError() {
    const char* error = ::dlerror();
    return error ? Log::Quote(error, 512) : "unknown error";
}

// The address space this process has mapped (VmSize), 0 when it cannot be read.
uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

// Takes the room a trial must leave unused: what the program itself has mapped already and what the
// rest of its run needs beside the part. An address-space reservation counts against the limit
// like any mapping, but costs no memory.
bool ReserveRoom(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long wanted = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    const uint64_t mapped = MappedBytes();
    if (wanted <= mapped) return true;
    const size_t bytes = static_cast<size_t>(wanted - mapped);
    return ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) != MAP_FAILED;
}

// Waits for the child, at most PROBE_TIMEOUT; a child still running then is killed.
int WaitBounded(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + PROBE_TIMEOUT;
    auto pause = std::chrono::milliseconds(1);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

std::string PartLibrary::Locate(const std::string& file) {
    const char* folder = std::getenv("MIRTO_PARTS_DIR");
    if (folder && *folder) return std::string(folder) + "/" + file;
    // The folders the loader would search for the program itself (its run path, which names the
    // parts' folder, then the system's), walked here: a bare name given to dlopen is searched in
    // the run path of whatever calls it, and a sanitizer's dlopen is its own runtime, not us.
    if (void* program = ::dlopen(nullptr, RTLD_NOW)) {
        Dl_serinfo size{};
        if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
            std::vector<unsigned char> buffer(size.dls_size);
            auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
            *info = size;
            if (::dlinfo(program, RTLD_DI_SERINFO, info) == 0)
                for (unsigned i = 0; i < info->dls_cnt; ++i) {
                    const std::string candidate = std::string(info->dls_serpath[i].dls_name) + "/" + file;
                    if (::access(candidate.c_str(), F_OK) == 0) return candidate;
                }
        }
    }
    return file;
}

std::string PartLibrary::ProbeUnderLimits(const std::string& path, const std::string& entry) {
    if (!Limited(RLIMIT_AS) && !Limited(RLIMIT_DATA)) return {};
    // The trial runs in a fresh process, which has far more room than this one will have once the
    // part is in and the run goes on: it first takes what this process has mapped and the headroom.
    const std::string room = std::to_string(MappedBytes() + PROBE_HEADROOM_BYTES);
    std::vector<std::string> args = {"mirto-part-probe", PROBE_FLAG, path, entry, room};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (int rc = ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ); rc != 0)
        return std::string("cannot start a child to try it: ") + std::strerror(rc);
    const int status = WaitBounded(child);
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (status >= 0 && WIFSIGNALED(status))
        return "it does not load under this process's memory limit (a trial load died on signal " +
               std::to_string(WTERMSIG(status)) + ")";
    return "it does not load under this process's memory limit";
}

void* PartLibrary::Load(const std::string& file, const std::string& entry, std::string& why) {
    const std::string path = Locate(file);
    if (std::string refused = ProbeUnderLimits(path, entry); !refused.empty()) {
        why = file + ": " + refused;
        return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        why = file + ": " + DlError();
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, entry.c_str());
    if (!symbol) {
        why = file + ": no entry " + entry + " (" + DlError() + ")";
        return nullptr;
    }
    return symbol;
}

void* PartLibrary::LoadedEntry(const std::string& file, const std::string& entry) {
    void* handle = ::dlopen(Locate(file).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    return handle ? ::dlsym(handle, entry.c_str()) : nullptr;
}

std::optional<int> PartLibrary::ServeProbe(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], PROBE_FLAG) != 0) return std::nullopt;
    if (!ReserveRoom(argv[4])) return 1;
    void* handle = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!handle) return 1;
    // A part may bring a trial of its own beyond loading: <entry>_probe, returning 0 when it works.
    using Probe = int (*)();
    const std::string probe = std::string(argv[3]) + "_probe";
    if (auto* run = reinterpret_cast<Probe>(::dlsym(handle, probe.c_str()))) return run();
    return 0;
}

} // namespace engine
