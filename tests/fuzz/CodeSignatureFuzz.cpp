// Key files and detached signatures: public and secret key text of any form, and a key, a
// signature and a message cut from the input, must be refused or checked, never crash; a secret
// key's text is never taken for a public key.
#include "FuzzSupport.h"

#include "engine/hotcode/CodeSignature.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using engine::CodeSignature;
    std::string_view text = fuzzsupport::Text(data, size);
    try {
        if (CodeSignature::KeyFromHexText(text).size() != CodeSignature::KEY_SIZE) std::abort();
    } catch (const std::invalid_argument&) {
    }
    try {
        const std::vector<uint8_t> secret = CodeSignature::SecretKeyFromText(text);
        if (secret.size() != CodeSignature::KEY_SIZE) std::abort();
        const std::string written = CodeSignature::SecretKeyText(secret);
        if (CodeSignature::SecretKeyFromText(written) != secret) std::abort();
        try {
            (void)CodeSignature::KeyFromHexText(written);
            std::abort();
        } catch (const std::invalid_argument&) {
        }
    } catch (const std::invalid_argument&) {
    }
    try {
        std::vector<uint8_t> bytes = CodeSignature::FromHex(text);
        if (CodeSignature::ToHex(bytes).size() != 2 * bytes.size()) std::abort();
    } catch (const std::invalid_argument&) {
    }
    if (size >= CodeSignature::KEY_SIZE) {
        std::vector<uint8_t> key(data, data + CodeSignature::KEY_SIZE);
        size_t sigLen = std::min(size - CodeSignature::KEY_SIZE, CodeSignature::SIGNATURE_SIZE);
        std::vector<uint8_t> sig(data + CodeSignature::KEY_SIZE, data + CodeSignature::KEY_SIZE + sigLen);
        std::vector<uint8_t> message(data + CodeSignature::KEY_SIZE + sigLen, data + size);
        (void)CodeSignature::Verify(key, message, sig);
    }
    return 0;
}
