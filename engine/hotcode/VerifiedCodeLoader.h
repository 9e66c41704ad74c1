// Loads code files from disk only after their detached signature ("<file>.sig") checks out
// against the launcher's public key. Each file is read once; the very bytes that were verified
// are the ones handed to the runtime, so a file swapped on disk afterwards changes nothing.
// Thread rule: main thread only. Lifetime: holds only the key and the switch.
#pragma once

#include "engine/hotcode/HotCodeRuntime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class VerifiedCodeLoader {
public:
    // An empty key is accepted here and refused at every load unless unsigned code is allowed;
    // a key of any other length than 32 bytes throws std::invalid_argument.
    // allowUnsigned is for development builds: verification is skipped with a warning per load.
    explicit VerifiedCodeLoader(std::vector<uint8_t> publicKey, bool allowUnsigned = false);

    // The file's bytes once verified. Throws std::runtime_error naming the file and the reason:
    // unreadable file, missing, truncated or non-matching signature, no key configured.
    std::vector<uint8_t> ReadVerified(const std::string& path) const;

    std::unique_ptr<HotAssembly> LoadAssembly(const std::string& path, const std::string& name) const;
    // Reading or verification failures throw; load failures come back as the runtime's code.
    int LoadSupplementary(const std::string& path, const std::string& name, SupplementaryMode mode) const;

    bool AllowsUnsigned() const { return m_AllowUnsigned; }

private:
    std::vector<uint8_t> m_PublicKey;
    bool m_AllowUnsigned = false;
};

} // namespace engine
