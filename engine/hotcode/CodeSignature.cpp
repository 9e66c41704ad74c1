#include "engine/hotcode/CodeSignature.h"

#include "engine/core/Hex.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace engine {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

[[noreturn]] void ThrowOpenSsl(const std::string& what) {
    unsigned long code = ERR_get_error();
    std::string detail = "unknown error";
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        detail = buf;
    }
    ERR_clear_error();
    throw std::runtime_error("Ed25519 " + what + " failed: " + detail);
}

void RequireKeySize(const std::vector<uint8_t>& key, const char* which) {
    if (key.size() != CodeSignature::KEY_SIZE) {
        throw std::invalid_argument(std::string("Ed25519 ") + which + " key must be 32 bytes, got " +
                                    std::to_string(key.size()));
    }
}

PkeyPtr SecretKey(const std::vector<uint8_t>& secret) {
    RequireKeySize(secret, "secret");
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()));
    if (!key) {
        ThrowOpenSsl("reading the secret key");
    }
    return key;
}

std::vector<uint8_t> RawPublic(EVP_PKEY* key) {
    std::vector<uint8_t> out(CodeSignature::KEY_SIZE);
    size_t len = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &len) != 1 || len != out.size()) {
        ThrowOpenSsl("reading the public key");
    }
    return out;
}

} // namespace

CodeKeyPair CodeSignature::GenerateKeyPair() {
    CodeKeyPair pair;
    pair.secretKey.resize(KEY_SIZE);
    if (RAND_priv_bytes(pair.secretKey.data(), static_cast<int>(KEY_SIZE)) != 1) {
        ThrowOpenSsl("key generation");
    }
    pair.publicKey = PublicKeyOf(pair.secretKey);
    return pair;
}

std::vector<uint8_t> CodeSignature::PublicKeyOf(const std::vector<uint8_t>& secretKey) {
    PkeyPtr key = SecretKey(secretKey);
    return RawPublic(key.get());
}

std::vector<uint8_t> CodeSignature::Sign(const std::vector<uint8_t>& secretKey, const std::vector<uint8_t>& bytes) {
    PkeyPtr key = SecretKey(secretKey);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        ThrowOpenSsl("signing setup");
    }
    std::vector<uint8_t> signature(SIGNATURE_SIZE);
    size_t len = signature.size();
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, bytes.data(), bytes.size()) != 1 || len != SIGNATURE_SIZE) {
        ThrowOpenSsl("signing");
    }
    return signature;
}

bool CodeSignature::Verify(const std::vector<uint8_t>& publicKey, const std::vector<uint8_t>& bytes,
                           const std::vector<uint8_t>& signature) {
    RequireKeySize(publicKey, "public");
    if (signature.size() != SIGNATURE_SIZE) {
        return false;
    }
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key) {
        ThrowOpenSsl("reading the public key");
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        ThrowOpenSsl("verification setup");
    }
    const int result = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytes.data(), bytes.size());
    // A mismatch leaves an entry on OpenSSL's thread error queue; it is not an error here.
    ERR_clear_error();
    return result == 1;
}

std::string CodeSignature::ToHex(const std::vector<uint8_t>& bytes) { return ToHexLower(bytes.data(), bytes.size()); }

std::vector<uint8_t> CodeSignature::FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("hex text has an odd number of digits");
    }
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigitValue(hex[i]);
        int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            throw std::invalid_argument("hex text holds a character that is not a hex digit");
        }
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::vector<uint8_t> CodeSignature::KeyFromHexText(std::string_view text) {
    const char* SPACE = " \t\r\n";
    const size_t first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) {
        throw std::invalid_argument("key text is empty");
    }
    text = text.substr(first, text.find_last_not_of(SPACE) - first + 1);
    if (text.size() != KEY_SIZE * 2) {
        throw std::invalid_argument("key text must be 64 hex digits, got " + std::to_string(text.size()) + " characters");
    }
    return FromHex(text);
}

} // namespace engine
