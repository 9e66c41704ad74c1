// The interpreted form of a game-logic module: Lua source files packed behind a short text index.
//   "MIRTO-LUA 1\n"                 magic and format version
//   "<size> <path>\n" ...           one line per file, in archive order
//   "\n"                            end of the index
//   <bytes of each file>            concatenated in index order, nothing after the last
// Paths are relative, "/"-separated, end in ".lua" and use letters, digits, "_", "-" and ".".
// Only source text is accepted: a file that begins like a precompiled chunk is refused.
// Thread rule: plain value. Lifetime: owned by its holder; holds copies of the sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class LuaModuleArchive {
public:
    static constexpr std::string_view MAGIC = "MIRTO-LUA 1\n";
    static constexpr size_t MAX_FILES = 4096;
    static constexpr size_t MAX_PATH = 255;
    static constexpr size_t MAX_TOTAL_BYTES = 64u << 20;
    // The module's entry file: run once at load, it returns the table of classes by full name.
    static constexpr const char* ENTRY = "main.lua";

    // True when the bytes start with the archive's magic (used to choose the runtime).
    static bool LooksLikeArchive(const uint8_t* data, size_t size);

    // Throws std::runtime_error naming the archive and what is wrong (bad magic, a malformed or
    // over-long index line, a bad path, a duplicate, sizes beyond the bounds or the bytes present,
    // trailing bytes, a precompiled chunk, no entry file).
    static LuaModuleArchive Parse(const uint8_t* data, size_t size, const std::string& name);
    static LuaModuleArchive Parse(const std::vector<uint8_t>& bytes, const std::string& name) {
        return Parse(bytes.data(), bytes.size(), name);
    }

    // The archive bytes for the given files (path -> source), in path order, so identical input
    // gives identical bytes. Throws for a path or source the reader would refuse.
    static std::vector<uint8_t> Build(const std::map<std::string, std::string>& files);

    // The source of a path, or nothing.
    const std::string* Find(const std::string& path) const;
    const std::map<std::string, std::string>& Files() const { return m_Files; }

    // "a.b.c" -> "a/b/c.lua", then "a/b/c/init.lua"; nothing for a name that is not a dotted
    // sequence of identifiers.
    std::optional<std::string> ResolveModule(std::string_view moduleName) const;

    // Empty when the path is acceptable, else the reason.
    static std::string CheckPath(std::string_view path);

private:
    std::map<std::string, std::string> m_Files;
};

} // namespace engine
