// An interpreted module as the data folder may hold it: any bytes parse to an archive or throw.
// What parses is built again and must read back the same, so reader and writer agree.
#include "engine/hotcode/LuaModuleArchive.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        engine::LuaModuleArchive archive = engine::LuaModuleArchive::Parse(data, size, "fuzz");
        std::vector<uint8_t> again = engine::LuaModuleArchive::Build(archive.Files());
        if (engine::LuaModuleArchive::Parse(again, "fuzz again").Files() != archive.Files()) std::abort();
        for (const auto& [path, source] : archive.Files()) (void)archive.ResolveModule(path);
    } catch (const std::exception&) {
    }
    return 0;
}
