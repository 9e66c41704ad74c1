/*
 * Covers Ed25519 signing of code: key pairs, signatures over bytes, and the text forms in which
 * keys are stored. The tests keep two kinds of refusal apart: Verify returns false for a signature
 * that does not match, while a key of the wrong size or malformed key text throws
 * invalid_argument. Others require that a secret key never shows up in an error message, and that
 * degenerate keys and non-canonical signatures are turned down.
 */
#include "engine/hotcode/CodeSignature.h"
#include "support/SmallOrderKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(CodeSignatureTest, SignatureOverBytesVerifiesOnlyWithTheMatchingKeyAndUnchangedBytes) {
    const CodeKeyPair keys = CodeSignature::GenerateKeyPair();
    const CodeKeyPair other = CodeSignature::GenerateKeyPair();
    // The sizes are asserted before use because later steps index into the keys and signatures by
    // fixed positions.
    ASSERT_EQ(keys.secretKey.size(), 32u);
    ASSERT_EQ(keys.publicKey.size(), 32u);
    EXPECT_NE(keys.publicKey, other.publicKey);
    EXPECT_EQ(CodeSignature::PublicKeyOf(keys.secretKey), keys.publicKey);

    // Split in two because a hex escape takes all hex digits that follow: joined, the E of ELF
    // would become part of it.
    const std::vector<uint8_t> code = Bytes("\x7f"
                                            "ELF module bytes");
    const std::vector<uint8_t> signature = CodeSignature::Sign(keys.secretKey, code);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(CodeSignature::Verify(keys.publicKey, code, signature));

    std::vector<uint8_t> tampered = code;
    // Byte 5 is the "m" of "module"; flipping its lowest bit makes it an "l".
    tampered[5] ^= 0x01;
    std::vector<uint8_t> flippedSignature = signature;
    // The last byte belongs to the second half of the signature, the number S, stored with its
    // lowest byte first; this flips its top bit.
    flippedSignature[63] ^= 0x80;
    std::vector<uint8_t> longer = code;
    longer.push_back(0);
    const std::vector<uint8_t> truncated(signature.begin(), signature.end() - 1);
    // Holds references, so each vector used in a case needs a name and must outlive the loop; that
    // is why even the empty one is a variable.
    struct Case {
        const char* label;
        const std::vector<uint8_t>& key;
        const std::vector<uint8_t>& bytes;
        const std::vector<uint8_t>& sig;
    };
    const std::vector<uint8_t> empty;
    for (const Case& c : std::vector<Case>{
             {"tampered byte", keys.publicKey, tampered, signature},
             {"appended byte", keys.publicKey, longer, signature},
             {"foreign key", other.publicKey, code, signature},
             {"flipped signature bit", keys.publicKey, code, flippedSignature},
             {"truncated signature", keys.publicKey, code, truncated},
             {"empty signature", keys.publicKey, code, empty},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(CodeSignature::Verify(c.key, c.bytes, c.sig));
    }
}

TEST(CodeSignatureTest, EmptyInputSignsAndSignaturesAreDeterministic) {
    const CodeKeyPair keys = CodeSignature::GenerateKeyPair();
    const auto sig = CodeSignature::Sign(keys.secretKey, {});
    EXPECT_TRUE(CodeSignature::Verify(keys.publicKey, {}, sig));
    // Ed25519 derives its nonce from the key and the message and draws no random number, so
    // signing twice gives equal bytes.
    EXPECT_EQ(CodeSignature::Sign(keys.secretKey, {}), sig);
}

TEST(CodeSignatureTest, MatchesThePublishedTestVector) {
    // RFC 8032, section 7.1, test 2: a one-byte message.
    const auto secret = CodeSignature::FromHex("4cc0bbe6d2fb48242cf0f6ae9e468999c0b87fd57e9eccb90b6ea340e32da108");
    const auto expectedPublic =
        CodeSignature::FromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto expectedSig = CodeSignature::FromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                                    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_EQ(CodeSignature::PublicKeyOf(secret), expectedPublic);
    EXPECT_EQ(CodeSignature::Sign(secret, {0x72}), expectedSig);
    EXPECT_TRUE(CodeSignature::Verify(expectedPublic, {0x72}, expectedSig));
}

TEST(CodeSignatureTest, KeysOfTheWrongSizeAreRejectedNotTreatedAsMismatch) {
    // One byte short of the 32 a key needs.
    const std::vector<uint8_t> shortKey(31, 1);
    EXPECT_THROW(CodeSignature::Sign(shortKey, {1}), std::invalid_argument);
    // The signature has the right length, so the exception can come from the key alone.
    EXPECT_THROW(CodeSignature::Verify(shortKey, {1}, std::vector<uint8_t>(64)), std::invalid_argument);
    EXPECT_THROW(CodeSignature::Verify({}, {1}, std::vector<uint8_t>(64)), std::invalid_argument);
}

TEST(CodeSignatureTest, HexRoundTripsAndKeyTextIsStrict) {
    const std::vector<uint8_t> bytes = {0x00, 0x0f, 0xa5, 0xff};
    // Two lower-case digits per byte with leading zeros kept: 0x0f becomes "0f". Reading accepts
    // both cases.
    EXPECT_EQ(CodeSignature::ToHex(bytes), "000fa5ff");
    EXPECT_EQ(CodeSignature::FromHex("000FA5ff"), bytes);

    const std::string hex64(64, 'a');
    // White space around the digits is dropped, as a key file usually ends in a newline; each "aa"
    // pair gives one byte 0xaa.
    EXPECT_EQ(CodeSignature::KeyFromHexText(hex64 + "\n"), std::vector<uint8_t>(32, 0xaa));
    EXPECT_EQ(CodeSignature::KeyFromHexText("  " + hex64 + "\r\n"), std::vector<uint8_t>(32, 0xaa));
    // Nothing but white space, 31 and 33 bytes' worth of digits, a character that is not hex, and
    // a space between the digits, which is not trimmed like one at the ends.
    for (const std::string& bad : {std::string(), std::string("\n"), std::string(62, 'a'), std::string(66, 'a'),
                                   std::string(63, 'a') + "g", hex64.substr(0, 32) + " " + hex64.substr(32)}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CodeSignature::KeyFromHexText(bad), std::invalid_argument);
    }
    // An odd number of digits leaves half a byte over.
    EXPECT_THROW(CodeSignature::FromHex("abc"), std::invalid_argument);
}

// The secret's file carries a label, so a public-key reader handed it says what it is and quotes
// none of it; the secret readers take the labelled form and the older bare digits alike.
TEST(CodeSignatureTest, SecretKeyTextIsLabelledAndNeverTakenOrQuotedAsAPublicKey) {
    const CodeKeyPair keys = CodeSignature::GenerateKeyPair();
    const std::string text = CodeSignature::SecretKeyText(keys.secretKey);
    const std::string hex = CodeSignature::ToHex(keys.secretKey);
    EXPECT_EQ(text, "ed25519-secret-key:" + hex + "\n");
    EXPECT_EQ(CodeSignature::SecretKeyFromText(text), keys.secretKey);
    EXPECT_EQ(CodeSignature::SecretKeyFromText(" " + hex + "\r\n"), keys.secretKey);
    // The second form has the label further in, so looking at the start of the text alone would
    // miss it.
    for (const std::string& pasted : {text, "key: " + text}) {
        SCOPED_TRACE(pasted);
        try {
            CodeSignature::KeyFromHexText(pasted);
            ADD_FAILURE() << "a secret key was read as a public one";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("looks like a secret key"), std::string::npos) << e.what();
            // The first eight digits stand for the whole key: finding them in the message would
            // mean that it quotes the secret.
            EXPECT_EQ(std::string(e.what()).find(hex.substr(0, 8)), std::string::npos) << e.what();
        }
    }
    // In turn: one byte too few, a label with no digits, the label twice, and a last byte that is
    // not hex.
    for (const std::string& bad :
         {std::string("ed25519-secret-key:") + hex.substr(2), std::string("ed25519-secret-key:"),
          "ed25519-secret-key:ed25519-secret-key:" + hex, hex.substr(0, 62) + "zz"}) {
        SCOPED_TRACE(bad);
        try {
            CodeSignature::SecretKeyFromText(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Searches from the third digit on, because the first case lacks the first two and a
            // quote of it would begin there.
            EXPECT_EQ(std::string(e.what()).find(hex.substr(2, 8)), std::string::npos) << e.what();
        }
    }
    // A refused public key is not quoted either: an older secret key reads as 64 hex digits too.
    try {
        CodeSignature::RequireUsablePublicKey(std::vector<uint8_t>(32, 0));
        ADD_FAILURE() << "the all-zero key was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).find("0000000000"), std::string::npos) << e.what();
    }
}

TEST(CodeSignatureTest, DegenerateKeysAreRefusedAndNothingVerifiesUnderThem) {
    const std::vector<uint8_t> forgery = CodeSignature::FromHex(testsupport::IDENTITY_FORGERY_HEX);
    const std::vector<uint8_t> anyFile = {'n', 'o', 't', ' ', 's', 'i', 'g', 'n', 'e', 'd'};
    // Each key is tried three ways: the query says no, the requirement throws, and Verify returns
    // false by itself, so a caller that skipped the other two still gets a refusal.
    for (const auto& degenerate : testsupport::DEGENERATE_ED25519_KEYS) {
        SCOPED_TRACE(degenerate.label);
        const std::vector<uint8_t> key = CodeSignature::FromHex(degenerate.hex);
        EXPECT_FALSE(CodeSignature::IsUsablePublicKey(key));
        EXPECT_THROW(CodeSignature::RequireUsablePublicKey(key), std::invalid_argument);
        EXPECT_FALSE(CodeSignature::Verify(key, anyFile, forgery));
        EXPECT_FALSE(CodeSignature::Verify(key, {}, std::vector<uint8_t>(64, 0)));
    }
    // The counterpart: a freshly made key passes both checks, so they do not simply refuse
    // everything.
    const CodeKeyPair keys = CodeSignature::GenerateKeyPair();
    EXPECT_TRUE(CodeSignature::IsUsablePublicKey(keys.publicKey));
    EXPECT_NO_THROW(CodeSignature::RequireUsablePublicKey(keys.publicKey));
}

// S + L verifies under a lax check (the group order wraps it), so a second, different signature
// for the same file would exist; only the canonical one is accepted.
TEST(CodeSignatureTest, ANonCanonicalSignatureIsRefused) {
    const CodeKeyPair keys = CodeSignature::GenerateKeyPair();
    const std::vector<uint8_t> code = {1, 2, 3};
    std::vector<uint8_t> signature = CodeSignature::Sign(keys.secretKey, code);
    // The group order L with its lowest byte first, the same layout as S in the signature.
    const std::vector<uint8_t> order =
        CodeSignature::FromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
        // Adds L to S, bytes 32 to 63 of the signature, from the lowest byte up. For example 0xf0
        // + 0xed is 0x1dd: 0xdd is stored and 1 carried on.
        const unsigned sum = signature[32 + i] + order[i] + carry;
        signature[32 + i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    // S is below L, so the sum is below 2^254 and fits into the 32 bytes. A carry left over would
    // mean the signature no longer holds S + L.
    ASSERT_EQ(carry, 0u);
    EXPECT_FALSE(CodeSignature::Verify(keys.publicKey, code, signature));
}

} // namespace
} // namespace engine
