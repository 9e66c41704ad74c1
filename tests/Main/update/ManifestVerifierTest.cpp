// Trusting a manifest: the signature over the exact bytes by the configured key, expiry and the
// serial kept in the preference store, each refused with its own reason.
#include "Main/update/ManifestVerifier.h"

#include "engine/hotcode/CodeSignature.h"
#include "engine/prefs/PlayerPrefs.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

using engine::CodeSignature;

namespace {

// Builds the smallest useful manifest, with one file entry, so that a test varies only the serial
// and the expiry time.
std::string Manifest(int64_t serial, int64_t expires) {
    ContentManifest m;
    m.serial = serial;
    m.expires = expires;
    m.files["version.txt"] = ManifestEntry::Of("{}");
    return m.ToJson();
}

// Signs the exact bytes of the text and returns the raw signature as a string, the form in which
// Accept takes it.
std::string SignText(const std::vector<uint8_t>& secret, const std::string& text) {
    auto sig = CodeSignature::Sign(secret, std::vector<uint8_t>(text.begin(), text.end()));
    return std::string(sig.begin(), sig.end());
}

} // namespace

TEST(ManifestVerifierTest, AcceptsOnlyASignedCurrentManifestNotOlderThanTheLastOne) {
    const auto keys = CodeSignature::GenerateKeyPair();
    const auto other = CodeSignature::GenerateKeyPair();
    const int64_t now = 1000;
    const std::string good = Manifest(50, 2000);
    std::string tampered = good;
    // Turns the first "50" into "90". The length and the JSON shape stay the same, so only the
    // signature check can notice the change.
    tampered[tampered.find("50")] = '9';

    // nullopt stands for a device that has not accepted a manifest yet, so there is no serial to
    // compare with.
    EXPECT_EQ(ManifestVerifier::Accept(good, SignText(keys.secretKey, good), keys.publicKey, std::nullopt, now).serial,
              50);
    EXPECT_EQ(ManifestVerifier::Accept(good, SignText(keys.secretKey, good), keys.publicKey, 50, now).serial, 50)
        << "the same release again is no rollback";

    struct Case {
        const char* label;
        std::string text, signature;
        std::vector<uint8_t> key;
        std::optional<int64_t> highest;
        std::string reason;
    };
    // Expires exactly at now, 1000, and is expected to be refused: a manifest is valid only while
    // now is below its expiry time.
    const std::string expired = Manifest(50, now);
    // Each case spoils one thing and keeps the rest valid. "signed garbage" carries a correct
    // signature over "{}", so it passes the signature check and must fail on its content.
    const std::vector<Case> cases = {
        {"another key", good, SignText(other.secretKey, good), keys.publicKey, std::nullopt, "does not verify"},
        {"changed text", tampered, SignText(keys.secretKey, good), keys.publicKey, std::nullopt, "does not verify"},
        {"short signature", good, "abc", keys.publicKey, std::nullopt, "manifest.json.sig has 3 bytes"},
        {"no key", good, SignText(keys.secretKey, good), {}, std::nullopt, "no manifest key is configured"},
        {"expired", expired, SignText(keys.secretKey, expired), keys.publicKey, std::nullopt, "expired at 1000"},
        {"rollback", good, SignText(keys.secretKey, good), keys.publicKey, 51, "serial 50 is lower than 51"},
        {"signed garbage", "{}", SignText(keys.secretKey, "{}"), keys.publicKey, std::nullopt, "manifest.json: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            (void)ManifestVerifier::Accept(c.text, c.signature, c.key, c.highest, now);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Any refusal throws a runtime_error, so the text is compared too; otherwise a case
            // could pass for the wrong reason.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(ManifestVerifierTest, TheStoredSerialOnlyGrowsAndAnUnreadableOneCountsAsAbsent) {
    testsupport::ScratchDir dir("verifier");
    engine::PlayerPrefs::Open((dir / "prefs.sqlite3").string());
    EXPECT_EQ(ManifestVerifier::HighestAcceptedSerial(), std::nullopt);
    ContentManifest m;
    // 2^32 is 4294967296, so a store that cut the serial to 32 bits would give back a different
    // number.
    m.serial = 5000000000; // beyond 32 bits
    ManifestVerifier::RecordAccepted(m);
    // Recording 7 after 5000000000 must leave the higher value in place, or an older manifest
    // would become acceptable again.
    m.serial = 7;
    ManifestVerifier::RecordAccepted(m);
    EXPECT_EQ(ManifestVerifier::HighestAcceptedSerial(), 5000000000);
    // The serial is kept as text. "12x" starts with digits, so this also shows that a partly
    // numeric value is not read as 12.
    engine::PlayerPrefs::SetString(ManifestVerifier::SERIAL_KEY, "12x");
    EXPECT_EQ(ManifestVerifier::HighestAcceptedSerial(), std::nullopt);
    // Closes the store before the scratch folder that holds its file is destroyed at the end of
    // the scope.
    engine::PlayerPrefs::Close();
}
