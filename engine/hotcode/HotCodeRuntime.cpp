/*
 * Turns module bytes into a HotAssembly, or into a library resident for the whole process. Native
 * bytes are copied to a sealed memory file and opened by the dynamic loader through its /proc
 * path; a module must then report the matching interface version before it may register its
 * classes. Lua archives skip the loader, and their classes are wrapped in the same HotType form,
 * so callers treat both alike. Module loading fails by exception, supplementary loading by result
 * code.
 */
#include "engine/hotcode/HotCodeRuntime.h"

#include "engine/core/Log.h"
#include "engine/hotcode/HotModuleApi.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/LuaModuleArchive.h"
#include "engine/hotcode/LuaRuntime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

// Result of MakeSealedFile: either an open descriptor that the receiver must close, or fd -1 with
// a failure code and its text.
struct SealedFile {
    int fd = -1;
    int failure = HotCodeRuntime::SUPPLEMENTARY_OK;
    std::string error;
};

// Writes the bytes into a fresh anonymous file and seals it against any further change.
SealedFile MakeSealedFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    SealedFile out;
    if (bytes.empty()) {
        out.failure = HotCodeRuntime::SUPPLEMENTARY_EMPTY;
        out.error = "no bytes";
        return out;
    }
    // Without MFD_ALLOW_SEALING the later F_ADD_SEALS call would be refused. The name is a label
    // for debugging, not a path, so equal names do not collide.
    int fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        out.failure = HotCodeRuntime::SUPPLEMENTARY_MEMFD_FAILED;
        out.error = std::string("memfd_create failed: ") + std::strerror(errno);
        return out;
    }
    size_t written = 0;
    // write may accept part of the data: if 4 of 10 bytes go through, the next round starts at
    // offset 4 and asks for 6.
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            out.failure = HotCodeRuntime::SUPPLEMENTARY_WRITE_FAILED;
            // The error text is built before close, which may overwrite errno.
            out.error = std::string("write to memfd failed: ") + std::strerror(errno);
            close(fd);
            return out;
        }
        written += static_cast<size_t>(n);
    }
    // Sealing has to follow the last write, since F_SEAL_WRITE blocks further ones. F_SEAL_SEAL
    // then fixes the set of seals itself.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        out.failure = HotCodeRuntime::SUPPLEMENTARY_SEAL_FAILED;
        out.error = std::string("sealing memfd failed: ") + std::strerror(errno);
        close(fd);
        return out;
    }
    out.fd = fd;
    return out;
}

// The loader wants a path and a memory file has none in the file system; this one works while the
// descriptor is open. HotAssembly's destructor builds the same string to ask whether the module is
// still resident.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// dlerror clears its message when read, so call this once, straight after the failure.
std::string LastDlError() {
    const char* e = dlerror();
    return e != nullptr ? e : "unknown loader error";
}

// Closes the handle and the descriptor unless released; keeps the error paths of LoadAssembly flat.
struct LoadGuard {
    // LoadAssembly resets both fields once the HotAssembly owns them; until then each throw
    // releases them here.
    void* handle = nullptr;
    int fd = -1;
    ~LoadGuard() {
        if (handle != nullptr) {
            dlclose(handle);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

} // namespace

const char* SupplementaryModeName(SupplementaryMode mode) {
    switch (mode) {
    case SupplementaryMode::Consistent: return "Consistent";
    case SupplementaryMode::SuperSet: return "SuperSet";
    }
    // Reached when an integer outside the enumerators was cast to the enum.
    return "Unknown";
}

std::unique_ptr<HotAssembly> HotCodeRuntime::LoadAssembly(const std::vector<uint8_t>& bytes, const std::string& name) {
    if (LuaModuleArchive::LooksLikeArchive(bytes.data(), bytes.size())) return LoadInterpreted(bytes, name);
    SealedFile file = MakeSealedFile(bytes, name);
    if (file.failure != SUPPLEMENTARY_OK) {
        throw std::runtime_error("cannot load hot-code module " + name + ": " + file.error);
    }
    // Declared before the registry and the types, hence destroyed after them: factories that live
    // in module code are gone before dlclose unmaps it.
    LoadGuard guard;
    guard.fd = file.fd;
    // Drops any older loader message, so that LastDlError reports this attempt.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a later call.
    // RTLD_LOCAL keeps the module's symbols, including the entry points that modules have in
    // common, out of the lookup for other libraries.
    guard.handle = dlopen(FdPath(file.fd).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (guard.handle == nullptr) {
        throw std::runtime_error("cannot load hot-code module " + name + ": " + LastDlError());
    }

    using VersionFn = int (*)();
    using RegisterFn = void (*)(HotRegistry&);
    // The version is asked for through a plain int function, before any C++ object crosses the
    // boundary, because a module built against another layout could corrupt the registry.
    auto version = reinterpret_cast<VersionFn>(dlsym(guard.handle, "mirto_hotcode_interface_version"));
    if (version == nullptr) {
        throw std::runtime_error("hot-code module " + name +
                                 " refused: it does not export mirto_hotcode_interface_version");
    }
    const int moduleVersion = version();
    // The match is exact: with the launcher at 1, a module reporting 2 is refused just like one
    // reporting 0.
    if (moduleVersion != MIRTO_HOTCODE_INTERFACE_VERSION) {
        throw std::runtime_error("hot-code module " + name + " refused: built for interface version " +
                                 std::to_string(moduleVersion) + ", this launcher has version " +
                                 std::to_string(MIRTO_HOTCODE_INTERFACE_VERSION));
    }
    auto registerFn = reinterpret_cast<RegisterFn>(dlsym(guard.handle, "mirto_hotcode_register"));
    if (registerFn == nullptr) {
        throw std::runtime_error("hot-code module " + name + " refused: it does not export mirto_hotcode_register");
    }

    HotRegistry registry;
    try {
        registerFn(registry);
    } catch (const std::exception& e) {
        throw std::runtime_error("hot-code module " + name + " failed to register: " + e.what());
    }
    // Destroyed here, while the module is still mapped, should the assembly never be built.
    std::map<std::string, HotType> types = registry.TakeTypes();
    auto assembly = std::make_unique<HotAssembly>(name, guard.handle, guard.fd, std::move(types));
    // The assembly now closes both; leaving them set would release them a second time when the
    // guard goes out of scope.
    guard.handle = nullptr;
    guard.fd = -1;
    return assembly;
}

std::unique_ptr<HotAssembly> HotCodeRuntime::LoadInterpreted(const std::vector<uint8_t>& bytes,
                                                             const std::string& name) {
    LuaModuleArchive archive = LuaModuleArchive::Parse(bytes, name);
    auto runtime = std::make_shared<LuaRuntime>(name, LuaBindings::Limits());
    // Bindings are installed before Load, so they are in place when the module's sources are
    // loaded.
    LuaBindings::ApplyAll(*runtime);
    runtime->Load(std::move(archive));
    // The methods hold the interpreter by address: the assembly keeps it alive, and its types
    // go before it (see HotAssembly).
    LuaRuntime* interpreter = runtime.get();
    std::map<std::string, HotType> types;
    for (const std::string& className : interpreter->ClassNames()) {
        HotType& type = types[className];
        type.fullName = className;
        // The names are captured by value because the loop variables end before the factory or a
        // method is called.
        type.factory = [interpreter, className] { return interpreter->NewInstance(className); };
        for (const std::string& method : interpreter->StaticMethods(className)) {
            type.staticMethods[method] = [interpreter, className, method] {
                interpreter->CallStatic(className, method);
            };
        }
    }
    // The shared_ptr<void> still destroys a LuaRuntime, as the deleter was fixed when make_shared
    // created it.
    return std::make_unique<HotAssembly>(name, std::shared_ptr<void>(runtime), std::move(types));
}

int HotCodeRuntime::LoadSupplementary(const std::vector<uint8_t>& bytes, const std::string& name,
                                      SupplementaryMode mode) {
    int binding = 0;
    // The mode is settled before any file is created, so a bad one leaves nothing to clean up.
    // RTLD_LAZY defers functions only; references to data must still resolve at load.
    switch (mode) {
    case SupplementaryMode::Consistent: binding = RTLD_NOW; break;
    case SupplementaryMode::SuperSet: binding = RTLD_LAZY; break;
    default: Log::Warning("supplementary library " + name + ": unknown load mode"); return SUPPLEMENTARY_BAD_MODE;
    }
    SealedFile file = MakeSealedFile(bytes, name);
    if (file.failure != SUPPLEMENTARY_OK) {
        Log::Warning("supplementary library " + name + ": " + file.error);
        return file.failure;
    }
    dlerror();
    // RTLD_GLOBAL offers the library's symbols to modules opened later, which is why it must be
    // loaded before the modules that need it.
    void* handle = dlopen(FdPath(file.fd).c_str(), binding | RTLD_GLOBAL);
    if (handle == nullptr) {
        Log::Warning("supplementary library " + name + ": " + LastDlError());
        // No LoadGuard is used here, so the descriptor is closed by hand on this path.
        close(file.fd);
        return SUPPLEMENTARY_LOAD_FAILED;
    }
    // Deliberately never closed: the library serves every module loaded after it, and keeping the
    // descriptor keeps its path name unique among loaded objects.
    return SUPPLEMENTARY_OK;
}

// Gives a fixed name for each result code, for messages; the strings are literals and need no
// freeing.
const char* HotCodeRuntime::ResultName(int code) {
    switch (code) {
    case SUPPLEMENTARY_OK: return "OK";
    case SUPPLEMENTARY_EMPTY: return "EmptyBytes";
    case SUPPLEMENTARY_MEMFD_FAILED: return "MemfdFailed";
    case SUPPLEMENTARY_WRITE_FAILED: return "WriteFailed";
    case SUPPLEMENTARY_SEAL_FAILED: return "SealFailed";
    case SUPPLEMENTARY_LOAD_FAILED: return "LoadFailed";
    case SUPPLEMENTARY_BAD_MODE: return "BadMode";
    }
    return "Unknown";
}

} // namespace engine
