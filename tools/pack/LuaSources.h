// The Lua sources of an interpreted game-logic module: every regular ".lua" file under a folder,
// by its path relative to the folder, as the module archive takes them. A link is refused rather
// than followed, so nothing outside the folder ends up in the module; a folder holding more files
// or bytes than an archive may is refused before it is read whole.
// Thread rule: any (touches only the folder). Lifetime: stateless.
#pragma once

#include <filesystem>
#include <map>
#include <string>

class LuaSources {
public:
    static std::map<std::string, std::string> Collect(const std::filesystem::path& root);
};
