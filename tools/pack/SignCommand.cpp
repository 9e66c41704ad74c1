// sign: writes "<file>.sig" (the 64 raw signature bytes) beside each file. Goes on past a file it
// cannot sign so that one run reports every problem; the exit status is then 1.
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"

#include "engine/hotcode/CodeSignature.h"

#include <iostream>

namespace {

class SignCommand final : public PackCommand {
public:
    void Configure(CLI::App& command) override {
        command.add_option("--secret", m_Secret, "secret key file written by keygen")->required();
        command.add_option("files", m_Files, "files to sign")->required();
    }

    int Run() override {
        const std::vector<uint8_t> secret = PackFiles::ReadKey(m_Secret);
        int status = 0;
        for (const std::string& file : m_Files) {
            const std::string sigPath = file + engine::CodeSignature::SIGNATURE_SUFFIX;
            try {
                PackFiles::Write(sigPath, engine::CodeSignature::Sign(secret, PackFiles::Read(file)), 0644, true);
                std::cout << file << ": signed, " << sigPath << "\n";
            } catch (const std::exception& e) {
                std::cout << file << ": FAILED: " << e.what() << "\n";
                status = 1;
            }
        }
        return status;
    }

private:
    std::string m_Secret;
    std::vector<std::string> m_Files;
};

} // namespace

MIRTO_PACK_COMMAND(SignCommand, "sign", "sign files, writing <file>.sig beside each")
