// lua-api: writes what interpreted game logic may call, from the launcher's binding table: the Lua
// language server's definitions, the studio's reference (docs/LUA-API.md) and the luacheck
// configuration of the sandbox's names. Each file is written only when its option is given; the
// same table always gives the same bytes.
#include "tools/pack/LuaApiMarkdownWriter.h"
#include "tools/pack/LuaCheckConfigWriter.h"
#include "tools/pack/LuaDefinitionsWriter.h"
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"

#include <iostream>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class LuaApiCommand final : public PackCommand {
public:
    void Configure(CLI::App& command) override {
        command.add_option("--definitions", m_Definitions, "Lua language server definitions to write (mirto.lua)");
        command.add_option("--markdown", m_Markdown, "reference to write (LUA-API.md)");
        command.add_option("--luacheck", m_Luacheck, "luacheck configuration to write (luacheckrc)");
    }

    int Run() override {
        if (m_Definitions.empty() && m_Markdown.empty() && m_Luacheck.empty())
            throw std::runtime_error("lua-api: give --definitions, --markdown or --luacheck");
        Put(m_Definitions, LuaDefinitionsWriter::Write());
        Put(m_Markdown, LuaApiMarkdownWriter::Write());
        Put(m_Luacheck, LuaCheckConfigWriter::Write());
        return 0;
    }

private:
    static void Put(const std::string& path, const std::string& text) {
        if (path.empty()) return;
        PackFiles::Write(path, Bytes(text), 0644, true);
        std::cout << path << ": " << text.size() << " bytes\n";
    }

    std::string m_Definitions;
    std::string m_Markdown;
    std::string m_Luacheck;
};

} // namespace

MIRTO_PACK_COMMAND(LuaApiCommand, "lua-api",
                   "write the Lua API's editor definitions, reference and luacheck names from the binding table")
