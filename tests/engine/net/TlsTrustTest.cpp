// The trust settings as a studio gives them: pins in libcurl's sha256 form, and a file of
// certificate authorities that is added to the system's.
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include "engine/net/Curl.h"
#include "engine/net/TlsTrust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using engine::TlsTrust;
namespace fs = std::filesystem;

namespace {

// 44 characters, 43 from the base64 alphabet and one '=', which is the length the 32 bytes of a
// SHA-256 digest take. Several malformed pins below are made from it.
const std::string DIGEST = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/AbCdE=";
// Only the marker lines are real; the body is a four-character stub. The tests that load it
// therefore rely on Make not parsing the certificate itself.
const std::string PEM = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

} // namespace

TEST(TlsTrustTest, PinsMustBeSha256DigestsInBase64) {
    struct Case {
        std::string pin;
        bool good;
    };
    // Each bad digest breaks one rule and keeps the others. DIGEST.substr(0, 43) + "A" still has
    // 44 characters, so a length check alone would take it, and 43 dashes with '=' have the right
    // length and padding but a character outside the standard base64 alphabet.
    const std::vector<Case> cases = {
        {"sha256//" + DIGEST, true},
        {"sha256//" + DIGEST + ";sha256//" + DIGEST, true},
        {"", false},
        {DIGEST, false},                                  // no prefix
        {"sha1//" + DIGEST, false},                       // another digest
        {"sha256//" + DIGEST.substr(1), false},           // too short
        {"sha256//" + DIGEST + "A", false},               // too long
        {"sha256//" + DIGEST.substr(0, 43) + "A", false}, // no padding
        {"sha256//" + std::string(43, '-') + "=", false}, // not base64
        {"sha256//" + DIGEST + ";", false},               // an empty second pin
        {"/etc/ssl/key.pem", false},                      // libcurl's file form is not taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(TlsTrust::PinProblem(c.pin).empty(), c.good) << TlsTrust::PinProblem(c.pin);
    }
    std::string many;
    // The <= makes MAX_PINS + 1 entries, one over the limit. The separator goes before each entry
    // but the first, because an empty pin would be refused for another reason than the count.
    for (size_t i = 0; i <= TlsTrust::MAX_PINS; ++i) many += (many.empty() ? "" : ";") + ("sha256//" + DIGEST);
    EXPECT_NE(TlsTrust::PinProblem(many).find("more than"), std::string::npos);
    EXPECT_THROW(TlsTrust::Make({}, "sha256//short"), std::runtime_error);
    // The pin is handed back with its sha256// prefix, the form libcurl's pinned-key option takes.
    EXPECT_EQ(TlsTrust::Make({}, "sha256//" + DIGEST).PinnedPublicKey(), "sha256//" + DIGEST);
}

// The pin is the content server's; on a plain http server it would guard nothing, so it is refused.
TEST(TlsTrustTest, APinHoldsForThePinnedServersHostAndPortOnly) {
    const std::string pin = "sha256//" + DIGEST;
    // The upper-case host here against the lower-case one in the requests shows that host names
    // are compared without regard to case.
    const TlsTrust trust = TlsTrust::Make({}, pin, "https://CDN.example.com");
    EXPECT_EQ(trust.PinFor("https://cdn.example.com/Download/x.bin?v=1"), pin);
    EXPECT_EQ(trust.PinFor("https://cdn.example.com:443/version.txt"), pin) << "the scheme's port is the same";
    // The pinned address names no port, so it means 443; 8443 is another server and gets the empty
    // answer, no pin.
    EXPECT_EQ(trust.PinFor("https://cdn.example.com:8443/x"), "");
    EXPECT_EQ(trust.PinFor("https://page.example.com/infoRV.html"), "");
    EXPECT_EQ(TlsTrust::Make({}, pin).PinFor("https://anything.example/"), pin) << "no server named: every one";
    EXPECT_THROW(TlsTrust::Make({}, pin, "http://cdn.example.com"), std::runtime_error);
    EXPECT_NO_THROW(TlsTrust::Make({}, {}, "http://cdn.example.com")) << "no pin, no demand";
}

TEST(TlsTrustTest, TheStudiosAuthoritiesFollowTheSystemsInOneBundle) {
    testsupport::ScratchDir scratch("tlstrust");
    const fs::path file = scratch / "studio.pem";
    testsupport::WriteFile(file, PEM);
    const TlsTrust trust = TlsTrust::Make(file.string(), {});
    ASSERT_TRUE(trust.CaBundle());
    const std::string& bundle = *trust.CaBundle();
    EXPECT_EQ(bundle.substr(bundle.size() - PEM.size()), PEM);
    const std::string system = engine::CurlSystemCaBundlePath();
    // The path may be empty or name no file on a given machine; then only the end of the bundle
    // can be checked.
    if (!system.empty() && fs::exists(system)) {
        const std::string systemText = testsupport::ReadFile(system);
        EXPECT_EQ(bundle.compare(0, systemText.size(), systemText), 0) << "the system's authorities come first";
    }
    EXPECT_FALSE(TlsTrust::Make({}, {}).CaBundle()) << "without a file libcurl's own default stays";
}

TEST(TlsTrustTest, AnAuthorityFileThatCannotServeIsRefusedNamingIt) {
    testsupport::ScratchDir scratch("tlstrust");
    testsupport::WriteFile(scratch / "key.txt", "not a certificate");
    // Starts with the same PEM block that is accepted above, so nothing but its size, PEM.size()
    // bytes over the limit, can be the reason for refusing it.
    testsupport::WriteFile(scratch / "huge.pem", PEM + std::string(TlsTrust::MAX_CA_FILE_BYTES, 'x'));
    struct Case {
        std::string file;
        const char* why;
    };
    const std::vector<Case> cases = {{(scratch / "missing.pem").string(), "No such file"},
                                     {(scratch / "key.txt").string(), "holds no PEM certificate"},
                                     {(scratch / "huge.pem").string(), "larger than"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            TlsTrust::Make(c.file, {});
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}
