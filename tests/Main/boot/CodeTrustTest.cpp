/*
 * Checks the process-wide public key that code signatures are held to. The key goes in through a
 * static setter as hex text and is read back as bytes. Each test makes its own key pair, so what
 * it reads back can only be what it has just set. A refused key must throw and leave the earlier
 * one in force, which is why the key is compared again after each throw.
 */
#include "Main/boot/CodeTrust.h"

#include "engine/hotcode/CodeSignature.h"
#include "support/SmallOrderKeys.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

namespace {

TEST(CodeTrustTest, AcceptsAKeyAsHexAndBlankClearsIt) {
    const engine::CodeKeyPair keys = engine::CodeSignature::GenerateKeyPair();
    const std::string hex = engine::CodeSignature::ToHex(keys.publicKey);

    CodeTrust::SetCodePublicKey(hex + "\n");
    EXPECT_EQ(CodeTrust::CodePublicKey(), keys.publicKey);

    CodeTrust::SetCodePublicKey(" \n");
    EXPECT_TRUE(CodeTrust::CodePublicKey().empty());
}

TEST(CodeTrustTest, MalformedKeyIsRefusedAndTheCurrentKeyStays) {
    const engine::CodeKeyPair keys = engine::CodeSignature::GenerateKeyPair();
    const std::string hex = engine::CodeSignature::ToHex(keys.publicKey);
    CodeTrust::SetCodePublicKey(hex);

    // One byte short, one byte long, and the right length with its first two digits outside hex:
    // length and digits are both held to.
    for (const std::string& bad : std::vector<std::string>{hex.substr(2), hex + "00", "zz" + hex.substr(2)}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CodeTrust::SetCodePublicKey(bad), std::invalid_argument);
        EXPECT_EQ(CodeTrust::CodePublicKey(), keys.publicKey);
    }
}

// The launcher's --public-key flag ends here: a degenerate key would let one crafted signature pass
// for every module, so it is refused like a malformed one.
TEST(CodeTrustTest, SmallOrderAndNonCanonicalKeysAreRefusedAndTheCurrentKeyStays) {
    const engine::CodeKeyPair keys = engine::CodeSignature::GenerateKeyPair();
    CodeTrust::SetCodePublicKey(engine::CodeSignature::ToHex(keys.publicKey));
    for (const auto& degenerate : testsupport::DEGENERATE_ED25519_KEYS) {
        SCOPED_TRACE(degenerate.label);
        EXPECT_THROW(CodeTrust::SetCodePublicKey(degenerate.hex), std::invalid_argument);
        EXPECT_EQ(CodeTrust::CodePublicKey(), keys.publicKey);
    }
}

} // namespace
