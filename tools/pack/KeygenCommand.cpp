// keygen: a new signing key pair. The secret never becomes readable by anyone but its owner and
// is not replaced unless asked, because losing it means re-signing and re-shipping every module.
#include "tools/pack/PackCommand.h"
#include "tools/pack/PackFiles.h"

#include "engine/hotcode/CodeSignature.h"

#include <iostream>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class KeygenCommand final : public PackCommand {
public:
    void Configure(CLI::App& command) override {
        command.add_option("--secret", m_Secret, "file for the secret key (written with mode 0600)")->required();
        command.add_option("--public", m_Public, "file for the public key (64 hex digits)")->required();
        command.add_flag("--force", m_Force, "replace an existing secret key file");
    }

    int Run() override {
        const engine::CodeKeyPair keys = engine::CodeSignature::GenerateKeyPair();
        // The secret carries its label, so a launcher or a verify handed it by mistake says so and
        // shows none of it.
        PackFiles::Write(m_Secret, Bytes(engine::CodeSignature::SecretKeyText(keys.secretKey)), 0600, m_Force);
        PackFiles::Write(m_Public, Bytes(engine::CodeSignature::ToHex(keys.publicKey) + "\n"), 0644, true);
        std::cout << "public key " << engine::CodeSignature::ToHex(keys.publicKey) << " written to " << m_Public
                  << "\n";
        return 0;
    }

private:
    std::string m_Secret;
    std::string m_Public;
    bool m_Force = false;
};

} // namespace

MIRTO_PACK_COMMAND(KeygenCommand, "keygen", "generate an Ed25519 key pair for code signatures")
