// lua: packs a folder of Lua sources into the interpreted form of a game-logic module, and with
// --secret signs it ("<out>.sig"). Only regular files ending in ".lua" are taken, by their path
// relative to the folder; a link is refused rather than followed, so nothing outside the folder
// ends up in the module. Identical sources give identical bytes.
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"

#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/LuaModuleArchive.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> CollectSources(const fs::path& root) {
    if (!fs::is_directory(fs::symlink_status(root))) {
        throw std::runtime_error("source folder " + root.string() + " is not a folder");
    }
    std::map<std::string, std::string> files;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::file_status status = it->symlink_status();
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (fs::is_symlink(status)) throw std::runtime_error("source " + relative + " is a link; links are not packed");
        if (!fs::is_regular_file(status) || it->path().extension() != ".lua") continue;
        if (std::string why = engine::LuaModuleArchive::CheckPath(relative); !why.empty()) {
            throw std::runtime_error("source " + relative + ": " + why);
        }
        files[relative] = PackFiles::ReadText(it->path().string());
    }
    return files;
}

class LuaCommand final : public PackCommand {
public:
    void Configure(CLI::App& command) override {
        command.add_option("--src", m_Source, "folder of .lua files; main.lua returns the classes")->required();
        command.add_option("--out", m_Out, "module file to write (e.g. HotFix.dll.bytes)")->required();
        command.add_option("--secret", m_Secret, "secret key file: also writes <out>.sig");
    }

    int Run() override {
        const std::map<std::string, std::string> files = CollectSources(m_Source);
        const std::vector<uint8_t> bytes = engine::LuaModuleArchive::Build(files);
        PackFiles::Write(m_Out, bytes, 0644, true);
        std::cout << m_Out << ": " << files.size() << " Lua files, " << bytes.size() << " bytes\n";
        if (!m_Secret.empty()) {
            const std::string sigPath = m_Out + engine::CodeSignature::SIGNATURE_SUFFIX;
            PackFiles::Write(sigPath, engine::CodeSignature::Sign(PackFiles::ReadKey(m_Secret), bytes), 0644, true);
            std::cout << m_Out << ": signed, " << sigPath << "\n";
        } else {
            std::cerr << "mirto-pack: warning: " << m_Out
                      << " is not signed; a launcher with a public key refuses it\n";
        }
        return 0;
    }

private:
    std::string m_Source;
    std::string m_Out;
    std::string m_Secret;
};

} // namespace

MIRTO_PACK_COMMAND(LuaCommand, "lua", "pack a folder of Lua sources into an interpreted game-logic module")
