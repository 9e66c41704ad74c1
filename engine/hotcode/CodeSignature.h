// Detached Ed25519 signatures over code files. A signature file "<file>.sig" holds exactly the 64
// raw signature bytes, nothing else; keys are 32 raw bytes, written to disk as 64 hex digits, a
// secret key behind the label "ed25519-secret-key:" so that it is told apart wherever it is pasted.
// Thread rule: any thread (no shared state). Lifetime: stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct CodeKeyPair {
    std::vector<uint8_t> secretKey; // 32 bytes: the Ed25519 seed
    std::vector<uint8_t> publicKey; // 32 bytes
};

class CodeSignature {
public:
    static constexpr size_t KEY_SIZE = 32;
    static constexpr size_t SIGNATURE_SIZE = 64;
    static constexpr const char* SIGNATURE_SUFFIX = ".sig";
    static constexpr std::string_view SECRET_KEY_LABEL = "ed25519-secret-key:";

    static CodeKeyPair GenerateKeyPair();
    // Derives the public key that belongs to a secret key.
    static std::vector<uint8_t> PublicKeyOf(const std::vector<uint8_t>& secretKey);
    // Throws std::invalid_argument when the secret key is not 32 bytes.
    static std::vector<uint8_t> Sign(const std::vector<uint8_t>& secretKey, const std::vector<uint8_t>& bytes);
    // False for a signature of the wrong size, one that does not match, a non-canonical signature
    // and any signature under a degenerate key (small order, non-canonical); throws
    // std::invalid_argument when the public key is not 32 bytes.
    static bool Verify(const std::vector<uint8_t>& publicKey, const std::vector<uint8_t>& bytes,
                       const std::vector<uint8_t>& signature);

    // A public key worth trusting: 32 bytes, a canonical encoding of a point of the prime-order
    // group. The identity, the all-zero encoding and the other small-order points are not.
    static bool IsUsablePublicKey(const std::vector<uint8_t>& publicKey);
    // Throws std::invalid_argument unless IsUsablePublicKey. The message quotes none of the key:
    // what was given may be a secret key.
    static void RequireUsablePublicKey(const std::vector<uint8_t>& publicKey);

    // Lowercase hex digits.
    static std::string ToHex(const std::vector<uint8_t>& bytes);
    // Accepts upper or lower case; throws std::invalid_argument on an odd length or a non-hex digit.
    static std::vector<uint8_t> FromHex(std::string_view hex);
    // The contents of a public key file: exactly 64 hex digits, surrounding whitespace (the
    // trailing line break) ignored. Throws std::invalid_argument otherwise, and for a secret key's
    // text, quoting none of it. Does not judge the key: public keys go through
    // RequireUsablePublicKey where they are trusted.
    static std::vector<uint8_t> KeyFromHexText(std::string_view text);
    // The contents of a secret key file: the label and 64 hex digits, or the digits alone (files
    // written before the label). Secret keys are any 32 bytes. Errors quote none of the text.
    static std::vector<uint8_t> SecretKeyFromText(std::string_view text);
    // What a secret key file holds: the label, the hex digits and a line break.
    static std::string SecretKeyText(const std::vector<uint8_t>& secretKey);
    // True for text that carries the secret key's label, anywhere (pasted with other text).
    static bool LooksLikeSecretKey(std::string_view text);
};

} // namespace engine
