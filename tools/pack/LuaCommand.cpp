// lua: packs a folder of Lua sources into the interpreted form of a game-logic module, and with
// --secret signs it ("<out>.sig"). Only regular files ending in ".lua" are taken, by their path
// relative to the folder; a link is refused rather than followed, so nothing outside the folder
// ends up in the module. Identical sources give identical bytes.
#include "tools/pack/LuaSources.h"
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"

#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/LuaModuleArchive.h"

#include <iostream>
#include <map>
#include <stdexcept>

namespace {

class LuaCommand final : public PackCommand {
public:
    void Configure(CLI::App& command) override {
        command.add_option("--src", m_Source, "folder of .lua files; main.lua returns the classes")->required();
        command.add_option("--out", m_Out, "module file to write (e.g. HotFix.dll.bytes)")->required();
        command.add_option("--secret", m_Secret, "secret key file: also writes <out>.sig");
    }

    int Run() override {
        const std::map<std::string, std::string> files = LuaSources::Collect(m_Source);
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
