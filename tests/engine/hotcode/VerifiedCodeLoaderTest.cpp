/*
 * Signs a real module with a fresh key pair and checks when a loader hands out its code and when
 * it throws. The fixture writes the module and its signature side by side in a scratch directory,
 * and each test then changes the file, the signature or the key. Unusable keys are rejected by the
 * constructor with std::invalid_argument, while a missing key, a missing file or a bad signature
 * shows up on reading as std::runtime_error. A separate switch accepts unsigned code and logs a
 * warning for each load.
 */
#include "engine/hotcode/VerifiedCodeLoader.h"

#include "engine/core/LogSinks.h"
#include "engine/hotcode/CodeSignature.h"
#include "support/ScratchDir.h"
#include "support/SmallOrderKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so a shorter signature written over a longer one leaves no old bytes behind.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class VerifiedCodeLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = m_Scratch.Path();
        m_Keys = CodeSignature::GenerateKeyPair();
        m_Code = ReadBytes(HOTCODE_GOODMODULE_PATH);
        // Has to be set before SigPath is used, since the signature's path is built from it.
        m_File = m_Dir / "HotFix.dll.bytes";
        WriteBytes(m_File, m_Code);
        WriteBytes(SigPath(), CodeSignature::Sign(m_Keys.secretKey, m_Code));
    }
    // Appends to the full name, giving HotFix.dll.bytes.sig, and does not replace the last
    // extension.
    fs::path SigPath() const { return fs::path(m_File.string() + ".sig"); }

    // Returns the reason for a refusal, or an empty string if the file was accepted.
    std::string Refusal(const VerifiedCodeLoader& loader) const {
        try {
            loader.ReadVerified(m_File.string());
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    testsupport::ScratchDir m_Scratch{"verified_loader"};
    fs::path m_Dir;
    fs::path m_File;
    CodeKeyPair m_Keys;
    std::vector<uint8_t> m_Code;
};

TEST_F(VerifiedCodeLoaderTest, SignedModuleLoadsWithoutWarnings) {
    ScopedLogCapture log;
    VerifiedCodeLoader loader(m_Keys.publicKey);
    EXPECT_EQ(loader.ReadVerified(m_File.string()), m_Code);
    auto assembly = loader.LoadAssembly(m_File.string(), "HotFix.dll.bytes");
    EXPECT_NE(assembly->FindType("HotFix.Script.StartUp"), nullptr);
    EXPECT_TRUE(log->Messages(LogLevel::Warning).empty());
}

TEST_F(VerifiedCodeLoaderTest, RefusesWithTheFileAndTheReason) {
    const std::string file = m_File.string();
    const std::string sig = SigPath().string();
    const auto signature = ReadBytes(SigPath());
    std::vector<uint8_t> tampered = m_Code;
    // Flips a single bit in the middle of the module, leaving its length unchanged, so only the
    // signature check can notice.
    tampered[tampered.size() / 2] ^= 0x20;
    const CodeKeyPair foreign = CodeSignature::GenerateKeyPair();

    struct Case {
        const char* label;
        std::vector<uint8_t> key;
        std::function<void()> arrange;
        std::vector<std::string> expected;
    };
    // Each case lists text that must all appear in the error: the file's path and the reason. In
    // the hex case the 64 signature bytes become 128 digits plus a newline, hence 129 bytes.
    const std::vector<Case> cases = {
        {"missing signature",
         m_Keys.publicKey,
         [&] { fs::remove(SigPath()); },
         {file, "signature file " + sig + " is missing"}},
        {"truncated signature",
         m_Keys.publicKey,
         [&] {
             WriteBytes(SigPath(), {signature.begin(), signature.begin() + 40});
         },
         {file, "holds 40 bytes, expected 64"}},
        {"hex text instead of raw bytes",
         m_Keys.publicKey,
         [&] {
             const std::string hex = CodeSignature::ToHex(signature) + "\n";
             WriteBytes(SigPath(), {hex.begin(), hex.end()});
         },
         {file, "holds 129 bytes"}},
        {"zeroed signature",
         m_Keys.publicKey,
         [&] { WriteBytes(SigPath(), std::vector<uint8_t>(64, 0)); },
         {file, "does not match"}},
        {"tampered byte", m_Keys.publicKey, [&] { WriteBytes(m_File, tampered); }, {file, "does not match"}},
        {"signed by another key", foreign.publicKey, [] {}, {file, "does not match"}},
        {"no key configured", {}, [] {}, {file, "no public key is configured"}},
        {"missing file", m_Keys.publicKey, [&] { fs::remove(m_File); }, {file + " is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both files are restored before each case, because arrange may have deleted or
        // overwritten either one in the case before.
        WriteBytes(m_File, m_Code);
        WriteBytes(SigPath(), signature);
        c.arrange();
        // An empty key is accepted here and refused only on reading, so the case without a key
        // gets as far as the other checks.
        VerifiedCodeLoader loader(c.key);
        const std::string error = Refusal(loader);
        ASSERT_FALSE(error.empty()) << "not refused";
        for (const auto& part : c.expected) {
            EXPECT_NE(error.find(part), std::string::npos) << error;
        }
        // The two loading calls must refuse as well, so that neither is a way around the check in
        // ReadVerified.
        EXPECT_THROW(loader.LoadAssembly(file, "HotFix.dll.bytes"), std::runtime_error);
        EXPECT_THROW(loader.LoadSupplementary(file, "x.dll.bytes", SupplementaryMode::SuperSet), std::runtime_error);
    }
}

TEST_F(VerifiedCodeLoaderTest, UnsignedSwitchSkipsTheCheckAndWarnsOnEveryLoad) {
    // With the signature gone and no key given, the reads below can succeed only because of the
    // switch.
    fs::remove(SigPath());
    ScopedLogCapture log;
    VerifiedCodeLoader loader({}, true);
    EXPECT_TRUE(loader.AllowsUnsigned());
    EXPECT_EQ(loader.ReadVerified(m_File.string()), m_Code);
    auto assembly = loader.LoadAssembly(m_File.string(), "HotFix.dll.bytes");
    EXPECT_NE(assembly->FindType("HotFix.Script.StartUp"), nullptr);
    // One warning comes from ReadVerified and one from LoadAssembly, each naming the file. The
    // read of an absent file comes after this count.
    EXPECT_EQ(log->Count(LogLevel::Warning, m_File.string()), 2u);
    EXPECT_THROW(loader.ReadVerified((m_Dir / "absent").string()), std::runtime_error)
        << "a missing file is still an error";
}

TEST_F(VerifiedCodeLoaderTest, KeyOfTheWrongLengthIsAConfigurationError) {
    // Sixteen bytes is a wrong length and fails at construction, unlike an empty key, which counts
    // as none configured.
    EXPECT_THROW(VerifiedCodeLoader(std::vector<uint8_t>(16, 1)), std::invalid_argument);
}

// The forgery a degenerate key allows (R = identity, S = 0) must not get code loaded: the loader
// refuses such a key outright, so no signature is ever checked against it.
TEST_F(VerifiedCodeLoaderTest, SmallOrderAndNonCanonicalKeysAreRefusedBeforeAnyFileIsRead) {
    // Puts the forged signature beside the module, so a loader that accepted one of these keys
    // would have it at hand.
    WriteBytes(SigPath(), CodeSignature::FromHex(testsupport::IDENTITY_FORGERY_HEX));
    for (const auto& degenerate : testsupport::DEGENERATE_ED25519_KEYS) {
        SCOPED_TRACE(degenerate.label);
        EXPECT_THROW(VerifiedCodeLoader(CodeSignature::FromHex(degenerate.hex)), std::invalid_argument);
    }
    // With an ordinary key the same forged signature gets as far as the comparison and fails
    // there, so it is well formed and the refusals above are due to the keys.
    EXPECT_NE(Refusal(VerifiedCodeLoader(m_Keys.publicKey)).find("does not match"), std::string::npos);
}

} // namespace
} // namespace engine
