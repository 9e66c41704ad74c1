// mirto-launcher: the resident launcher on a desktop, running the whole start-up as a phone would.
#include "app/ExitCodes.h"
#include "app/LauncherApp.h"
#include "app/LauncherOptions.h"

#include "engine/core/Log.h"
#include "engine/display/PartLibrary.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

namespace {

// Memory (or a thread, whose stack is memory) refused where the run cannot go on without it.
int OutOfMemory(const char* what) {
    const std::string line = std::string("out of memory: ") + what;
    engine::Log::Error("launcher: " + line);
    engine::Log::Flush();
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    return ExitCodes::OUT_OF_MEMORY;
}

// Set aside at the start and given back when memory runs out, so the last line can be written.
char* g_Reserve = nullptr;
constexpr size_t RESERVE_BYTES = 256 * 1024;

// Memory refused to the program's own code ends the run: nothing of the flow can go on without
// it, and a download retried without its buffer would only spin.
void OnAllocationRefused() {
    delete[] g_Reserve;
    g_Reserve = nullptr;
    _exit(OutOfMemory("an allocation was refused"));
}

// A development run (--dev-reload) whose content changed starts the program again with the same
// arguments: a new process, so the hot-code start still runs once per run of the app. Everything
// of the old run is gone by now (the engine, the data folder's lock, the preference store, the log
// files); the signals the watchdog held blocked are let through again, so one sent meanwhile ends
// the program as it would any other.
int StartAgain(char** argv, int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    execv("/proc/self/exe", argv);
    const std::string why = std::strerror(errno);
    std::fprintf(stderr, "mirto-launcher: cannot start again (%s)\n", why.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A trial load of a display part, asked for by this program itself under a memory limit.
    if (auto status = engine::PartLibrary::ServeProbe(argc, argv)) return *status;
    // A few allocator arenas, not one per thread that ever allocates: each reserves 64 MiB of
    // address space, which a small device's limit cannot give the digest and transfer threads.
    mallopt(M_ARENA_MAX, 2);
    g_Reserve = new char[RESERVE_BYTES];
    std::set_new_handler(OnAllocationRefused);
    try {
        LauncherOptions options;
        if (auto status = options.Parse(argc, argv)) return *status;
        LauncherApp app(options);
        const int status = app.Run();
        if (app.RestartRequested()) return StartAgain(argv, status);
        return status;
    } catch (const std::bad_alloc& e) {
        return OutOfMemory(e.what());
    } catch (const std::system_error& e) {
        if (e.code() != std::errc::resource_unavailable_try_again && e.code() != std::errc::not_enough_memory) throw;
        return OutOfMemory(e.what());
    }
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps a piece of its parsed configuration unreferenced after its first use (a text
// whose bundle font is missing falls back to a system font), once per process and not ours to free;
// the leak check of a sanitizer build would otherwise fail such a run at its end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
