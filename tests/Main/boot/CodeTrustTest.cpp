#include "Main/boot/CodeTrust.h"

#include "engine/hotcode/CodeSignature.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

namespace {

class CodeTrustTest : public ::testing::Test {
protected:
    void TearDown() override { CodeTrust::Reset(); }
};

TEST_F(CodeTrustTest, AcceptsAKeyAsHexAndBlankClearsIt) {
    const engine::CodeKeyPair keys = engine::CodeSignature::GenerateKeyPair();
    const std::string hex = engine::CodeSignature::ToHex(keys.publicKey);

    CodeTrust::SetCodePublicKey(hex + "\n");
    EXPECT_EQ(CodeTrust::CodePublicKey(), keys.publicKey);

    CodeTrust::SetCodePublicKey(" \n");
    EXPECT_TRUE(CodeTrust::CodePublicKey().empty());
}

TEST_F(CodeTrustTest, MalformedKeyIsRefusedAndTheCurrentKeyStays) {
    const engine::CodeKeyPair keys = engine::CodeSignature::GenerateKeyPair();
    const std::string hex = engine::CodeSignature::ToHex(keys.publicKey);
    CodeTrust::SetCodePublicKey(hex);

    for (const std::string& bad : std::vector<std::string>{hex.substr(2), hex + "00", "zz" + hex.substr(2)}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CodeTrust::SetCodePublicKey(bad), std::invalid_argument);
        EXPECT_EQ(CodeTrust::CodePublicKey(), keys.publicKey);
    }
}

} // namespace
