/*
 * Makes and checks Ed25519 signatures with libsodium and converts keys to and from text. The
 * stored secret is the 32-byte seed; the 64-byte signing key is derived from it for each call and
 * wiped after use. Sizes are checked before a buffer reaches the library, which takes bare
 * pointers. The text readers trim whitespace, deal with the secret key label, check the length and
 * then decode the hex. Malformed keys and text throw, while a signature that does not match is
 * just a false result.
 */
#include "engine/hotcode/CodeSignature.h"

#include "engine/core/Hex.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace engine {

namespace {

void RequireSodium() {
    // sodium_init is safe to call from several threads and again after success.
    if (sodium_init() < 0) throw std::runtime_error("Ed25519: the signature library could not start");
}

void RequireKeySize(const std::vector<uint8_t>& key, const char* which) {
    if (key.size() != CodeSignature::KEY_SIZE) {
        throw std::invalid_argument(std::string("Ed25519 ") + which + " key must be 32 bytes, got " +
                                    std::to_string(key.size()));
    }
}

// The 64-byte signing key that the library derives from the 32-byte seed we store.
std::array<uint8_t, crypto_sign_SECRETKEYBYTES> ExpandSecret(const std::vector<uint8_t>& seed,
                                                             std::vector<uint8_t>* publicKey = nullptr) {
    // Must come before the derivation, which reads 32 bytes from the pointer whatever the vector
    // holds.
    RequireKeySize(seed, "secret");
    RequireSodium();
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
    if (crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data()) != 0)
        throw std::runtime_error("Ed25519: deriving the key pair failed");
    if (publicKey) publicKey->assign(pk.begin(), pk.end());
    return sk;
}

} // namespace

// The buffers here are sized by our constants but filled and read by the library, so a mismatch
// must stop the build.
static_assert(CodeSignature::KEY_SIZE == crypto_sign_SEEDBYTES &&
              CodeSignature::KEY_SIZE == crypto_sign_PUBLICKEYBYTES);
static_assert(CodeSignature::SIGNATURE_SIZE == crypto_sign_BYTES);

CodeKeyPair CodeSignature::GenerateKeyPair() {
    RequireSodium();
    CodeKeyPair pair;
    pair.secretKey.resize(KEY_SIZE);
    // Any 32 random bytes will do as a seed; the public half is then derived just as for a stored
    // key.
    randombytes_buf(pair.secretKey.data(), KEY_SIZE);
    pair.publicKey = PublicKeyOf(pair.secretKey);
    return pair;
}

std::vector<uint8_t> CodeSignature::PublicKeyOf(const std::vector<uint8_t>& secretKey) {
    std::vector<uint8_t> publicKey;
    auto sk = ExpandSecret(secretKey, &publicKey);
    // Unlike a plain memset on a buffer about to go out of scope, this wipe is not dropped by the
    // optimizer.
    sodium_memzero(sk.data(), sk.size());
    return publicKey;
}

std::vector<uint8_t> CodeSignature::Sign(const std::vector<uint8_t>& secretKey, const std::vector<uint8_t>& bytes) {
    auto sk = ExpandSecret(secretKey);
    std::vector<uint8_t> signature(SIGNATURE_SIZE);
    const int rc = crypto_sign_detached(signature.data(), nullptr, bytes.data(), bytes.size(), sk.data());
    // Wiped before the result is checked, so the throwing path does not skip it.
    sodium_memzero(sk.data(), sk.size());
    if (rc != 0) throw std::runtime_error("Ed25519 signing failed");
    return signature;
}

// A wrong length gives false rather than an exception; only a library that cannot start throws.
bool CodeSignature::IsUsablePublicKey(const std::vector<uint8_t>& publicKey) {
    if (publicKey.size() != KEY_SIZE) return false;
    RequireSodium();
    // Canonical encoding of a point on the curve, in the prime-order group, not of small order:
    // a small-order key (the identity, the all-zero encoding) lets one signature verify any file.
    return crypto_core_ed25519_is_valid_point(publicKey.data()) == 1;
}

void CodeSignature::RequireUsablePublicKey(const std::vector<uint8_t>& publicKey) {
    // Checked first so that a wrong length gets its own message instead of the one about refused
    // points.
    RequireKeySize(publicKey, "public");
    if (!IsUsablePublicKey(publicKey)) {
        // A secret key from before the label reads as 64 hex digits too, so the key is not quoted.
        throw std::invalid_argument("the Ed25519 public key is refused: a point of small order or not a canonical "
                                    "encoding (a secret key is refused so too: pass the public key)");
    }
}

// A public key of the wrong size throws, being a caller's mistake, but a signature of the wrong
// size simply fails to verify.
bool CodeSignature::Verify(const std::vector<uint8_t>& publicKey, const std::vector<uint8_t>& bytes,
                           const std::vector<uint8_t>& signature) {
    RequireKeySize(publicKey, "public");
    if (signature.size() != SIGNATURE_SIZE) {
        return false;
    }
    RequireSodium();
    // Strict verification: refuses small-order and non-canonical keys, non-canonical signatures
    // (an S at or above the group order, a small-order or non-canonical R).
    return crypto_sign_verify_detached(signature.data(), bytes.data(), bytes.size(), publicKey.data()) == 0;
}

std::string CodeSignature::ToHex(const std::vector<uint8_t>& bytes) { return ToHexLower(bytes.data(), bytes.size()); }

std::vector<uint8_t> CodeSignature::FromHex(std::string_view hex) {
    // An even length also keeps hex[i + 1] inside the text in the loop below.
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
        // The first digit is the high half: "a7" gives 10 and 7, so 10 * 16 + 7 = 167.
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

namespace {
constexpr const char* SPACE = " \t\r\n";

// Returns a view into the caller's text, so it must not outlive that text.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(SPACE);
    // Blank text has no first character to keep; without this return, substr would get npos as its
    // start and throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}
} // namespace

// Searches the whole text, not just its start, so a label behind other characters is found too.
bool CodeSignature::LooksLikeSecretKey(std::string_view text) {
    return text.find(SECRET_KEY_LABEL) != std::string_view::npos;
}

std::vector<uint8_t> CodeSignature::SecretKeyFromText(std::string_view text) {
    text = Trimmed(text);
    // The label is optional here, so 64 bare digits are accepted. Nothing is trimmed after it, so
    // a space before the digits counts towards the length.
    if (text.starts_with(SECRET_KEY_LABEL)) text.remove_prefix(SECRET_KEY_LABEL.size());
    // Only a leading label was removed, so one still present is refused before the length check.
    if (LooksLikeSecretKey(text)) throw std::invalid_argument("secret key text holds the label twice");
    if (text.size() != KEY_SIZE * 2) {
        throw std::invalid_argument("secret key text must be 64 hex digits after \"" + std::string(SECRET_KEY_LABEL) +
                                    "\", got " + std::to_string(text.size()) + " characters");
    }
    return FromHex(text);
}

std::string CodeSignature::SecretKeyText(const std::vector<uint8_t>& secretKey) {
    RequireKeySize(secretKey, "secret");
    // The closing newline suits a text file; SecretKeyFromText trims it off again.
    return std::string(SECRET_KEY_LABEL) + ToHex(secretKey) + "\n";
}

std::vector<uint8_t> CodeSignature::KeyFromHexText(std::string_view text) {
    // Runs before the other checks so that a labelled secret gets this message rather than one
    // about its length.
    if (LooksLikeSecretKey(text)) {
        throw std::invalid_argument(std::string("this looks like a secret key (it carries \"") +
                                    std::string(SECRET_KEY_LABEL) +
                                    "\"), not a public one; none of it is shown: pass the public key, the --public "
                                    "file of mirto-pack keygen");
    }
    text = Trimmed(text);
    if (text.empty()) {
        throw std::invalid_argument("key text is empty");
    }
    if (text.size() != KEY_SIZE * 2) {
        throw std::invalid_argument("key text must be 64 hex digits, got " + std::to_string(text.size()) +
                                    " characters");
    }
    // Only length and digits are checked here; whether the bytes form an acceptable point is
    // decided by RequireUsablePublicKey.
    return FromHex(text);
}

} // namespace engine
