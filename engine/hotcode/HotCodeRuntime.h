// Loads hot-code modules (native shared libraries built against HotModuleApi.h) from bytes already
// in memory: each goes through a sealed anonymous file, so what is loaded is exactly what the
// caller holds and checked, never a path that could change on disk in between.
// Thread rule: main thread only. Lifetime: supplementary libraries stay loaded for the process.
#pragma once

#include "engine/hotcode/HotAssembly.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

enum class SupplementaryMode {
    // Every reference the library makes must resolve at load time.
    Consistent,
    // The library may reference functions this process does not provide, as long as they are
    // never called: binding is deferred to the first call.
    SuperSet,
};

const char* SupplementaryModeName(SupplementaryMode mode);

class HotCodeRuntime {
public:
    static constexpr int SUPPLEMENTARY_OK = 0;
    static constexpr int SUPPLEMENTARY_EMPTY = 1;
    static constexpr int SUPPLEMENTARY_MEMFD_FAILED = 2;
    static constexpr int SUPPLEMENTARY_WRITE_FAILED = 3;
    static constexpr int SUPPLEMENTARY_SEAL_FAILED = 4;
    static constexpr int SUPPLEMENTARY_LOAD_FAILED = 5;
    static constexpr int SUPPLEMENTARY_BAD_MODE = 6;

    // The module's own static initialisers run as soon as it is mapped, before any check here:
    // only bytes whose signature was verified (VerifiedCodeLoader) may be handed in outside tests.
    // Throws std::runtime_error naming the module when the bytes are not a loadable library, when
    // it lacks the entry points, when its interface version differs (both versions are named) or
    // when its registration fails.
    // The module's leading bytes choose the runtime: an ELF image is a native library, an archive
    // of Lua sources (LuaModuleArchive) runs in a sandboxed interpreter with the host's bindings
    // (LuaBindings); its classes come from the table its entry file returns.
    static std::unique_ptr<HotAssembly> LoadAssembly(const std::vector<uint8_t>& bytes, const std::string& name);

    // Loads a library whose symbols later modules may use. Failures come back as a code (the
    // cause is also logged as a warning) because the boot treats them as non-fatal.
    static int LoadSupplementary(const std::vector<uint8_t>& bytes, const std::string& name, SupplementaryMode mode);

    static const char* ResultName(int code);

private:
    static std::unique_ptr<HotAssembly> LoadInterpreted(const std::vector<uint8_t>& bytes, const std::string& name);
};

} // namespace engine
