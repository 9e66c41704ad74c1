/*
 * Reads a code file whole into memory and passes it to HotCodeRuntime once CodeSignature has
 * accepted those bytes, or unchecked if unsigned code is allowed. Both load methods go through
 * ReadVerified, which throws on refusal, so the runtime is not called for a refused file. The key
 * and the switch are set at construction and only read afterwards.
 */
#include "engine/hotcode/VerifiedCodeLoader.h"

#include "engine/core/Log.h"
#include "engine/hotcode/CodeSignature.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

// Returns false when the file does not exist; throws for any other failure to read it.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Absence is reported apart from other failures so that ReadVerified can say whether the
        // code file or its signature is missing.
        if (errno == ENOENT) {
            return false;
        }
        throw std::runtime_error("cannot read code file " + path + ": " + std::strerror(errno));
    }
    out.clear();
    uint8_t buf[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A signal may interrupt the read before any byte arrives; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first because close may overwrite errno, and the message would then give the
            // wrong reason.
            const int err = errno;
            close(fd);
            throw std::runtime_error("cannot read code file " + path + ": " + std::strerror(err));
        }
        if (n == 0) {
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    close(fd);
    return true;
}

} // namespace

VerifiedCodeLoader::VerifiedCodeLoader(std::vector<uint8_t> publicKey, bool allowUnsigned)
    : m_PublicKey(std::move(publicKey)), m_AllowUnsigned(allowUnsigned) {
    // An empty key passes here, so a loader can be built without one; ReadVerified decides what
    // that means for each load.
    if (!m_PublicKey.empty() && m_PublicKey.size() != CodeSignature::KEY_SIZE) {
        throw std::invalid_argument("code signing public key must be 32 bytes, got " +
                                    std::to_string(m_PublicKey.size()));
    }
    if (!m_PublicKey.empty()) CodeSignature::RequireUsablePublicKey(m_PublicKey);
}

std::vector<uint8_t> VerifiedCodeLoader::ReadVerified(const std::string& path) const {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, bytes)) {
        throw std::runtime_error("code file " + path + " is missing");
    }
    // Tested before the key and the signature file, so with this switch on neither is needed, and
    // a configured key is not used.
    if (m_AllowUnsigned) {
        Log::Warning("loading " + path +
                     " without checking its signature: unsigned code is allowed (development only)");
        return bytes;
    }
    const std::string refused = "code file " + path + " refused: ";
    if (m_PublicKey.empty()) {
        throw std::runtime_error(refused + "no public key is configured to check its signature");
    }
    const std::string sigPath = path + CodeSignature::SIGNATURE_SUFFIX;
    std::vector<uint8_t> signature;
    if (!ReadWhole(sigPath, signature)) {
        throw std::runtime_error(refused + "signature file " + sigPath + " is missing");
    }
    // Checked before Verify so that a truncated signature file gets its own message instead of
    // being reported as a mismatch.
    if (signature.size() != CodeSignature::SIGNATURE_SIZE) {
        throw std::runtime_error(refused + "signature file " + sigPath + " holds " + std::to_string(signature.size()) +
                                 " bytes, expected " + std::to_string(CodeSignature::SIGNATURE_SIZE));
    }
    if (!CodeSignature::Verify(m_PublicKey, bytes, signature)) {
        throw std::runtime_error(refused + "signature in " + sigPath +
                                 " does not match (the file was changed or signed with another key)");
    }
    return bytes;
}

std::unique_ptr<HotAssembly> VerifiedCodeLoader::LoadAssembly(const std::string& path, const std::string& name) const {
    return HotCodeRuntime::LoadAssembly(ReadVerified(path), name);
}

int VerifiedCodeLoader::LoadSupplementary(const std::string& path, const std::string& name,
                                          SupplementaryMode mode) const {
    return HotCodeRuntime::LoadSupplementary(ReadVerified(path), name, mode);
}

} // namespace engine
