// verify: checks each file against its "<file>.sig" exactly as the launcher does before loading
// code, one line per file; any failure makes the exit status 1.
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"

#include "engine/hotcode/VerifiedCodeLoader.h"

#include <iostream>

namespace {

class VerifyCommand final : public PackCommand {
public:
    void Configure(CLI::App& command) override {
        command.add_option("--public", m_Public, "public key file written by keygen")->required();
        command.add_option("files", m_Files, "files to verify")->required();
    }

    int Run() override {
        const engine::VerifiedCodeLoader loader(PackFiles::ReadPublicKey(m_Public));
        int status = 0;
        for (const std::string& file : m_Files) {
            try {
                loader.ReadVerified(file);
                std::cout << file << ": OK\n";
            } catch (const std::exception& e) {
                std::cout << file << ": FAILED: " << e.what() << "\n";
                status = 1;
            }
        }
        return status;
    }

private:
    std::string m_Public;
    std::vector<std::string> m_Files;
};

} // namespace

MIRTO_PACK_COMMAND(VerifyCommand, "verify", "check files against their <file>.sig signatures")
