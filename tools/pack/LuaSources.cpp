/*
 * Walks a source folder recursively and returns the text of its Lua files keyed by relative path,
 * throwing at the first entry a module cannot take. The map sorts by path, so the result does not
 * depend on directory order.
 */
#include "tools/pack/LuaSources.h"

#include "tools/pack/PackFiles.h"

#include "engine/hotcode/LuaModuleArchive.h"

#include <stdexcept>

namespace fs = std::filesystem;
using engine::LuaModuleArchive;

std::map<std::string, std::string> LuaSources::Collect(const fs::path& root) {
    if (!fs::is_directory(fs::symlink_status(root))) {
        throw std::runtime_error("source folder " + root.string() + " is not a folder");
    }
    std::map<std::string, std::string> files;
    uintmax_t total = 0;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::file_status status = it->symlink_status();
        // Lexically: the relative path of a link names the link, not where it points.
        const std::string relative = it->path().lexically_relative(root).generic_string();
        // Tested before the extension filter, so a link of whatever name or target stops the pack.
        if (fs::is_symlink(status)) throw std::runtime_error("source " + relative + " is a link; links are not packed");
        if (!fs::is_regular_file(status) || it->path().extension() != ".lua") continue;
        if (std::string why = LuaModuleArchive::CheckPath(relative); !why.empty()) {
            throw std::runtime_error("source " + relative + ": " + why);
        }
        // The size is added before the file is read, so the file that would exceed the limit is
        // never loaded. With MAX_FILES already held, one more is refused.
        total += fs::file_size(it->path());
        if (files.size() >= LuaModuleArchive::MAX_FILES || total > LuaModuleArchive::MAX_TOTAL_BYTES) {
            throw std::runtime_error("source folder " + root.string() + " holds more than a module takes (" +
                                     std::to_string(LuaModuleArchive::MAX_FILES) + " files, " +
                                     std::to_string(LuaModuleArchive::MAX_TOTAL_BYTES) + " bytes)");
        }
        files[relative] = PackFiles::ReadText(it->path().string());
    }
    return files;
}
