// Requests over TLS to a real nginx with HTTP/2, its certificates made by a throw-away authority:
// what each refusal of the server reads as (its kind, and a text naming the server and the
// reason), a studio's authority and a public-key pin, the refused https -> http redirect, and
// transfers sent together sharing one multiplexed connection.
#include "support/NginxServer.h"
#include "support/ScratchDir.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"

#include "engine/net/TlsTrust.h"
#include "engine/net/WebRequest.h"
#include "engine/net/WebRequestManager.h"
#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace engine;
namespace fs = std::filesystem;
using testsupport::NginxServer;
using testsupport::NginxTls;
using testsupport::ServerCertificate;

namespace {

class TlsRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(www);
        testsupport::WriteFile(www / "hello.txt", "hello over tls");
    }
    void TearDown() override { TlsTrust::Reset(); }

    std::unique_ptr<NginxServer> Serve(const ServerCertificate& cert, const std::string& directives = {}) {
        return std::make_unique<NginxServer>(www, directives, true, NginxTls{cert.certificate, cert.key});
    }
    std::unique_ptr<WebRequest> Fetch(const std::string& url) {
        auto request = WebRequest::Get(url);
        request->Send();
        EXPECT_TRUE(engine.RunUntil([&] { return request->IsDone(); }, 20.0)) << url;
        return request;
    }
    void Trust(const std::string& pin = {}) { TlsTrust::Install(TlsTrust::Make(certs.CaFile().string(), pin)); }

    testsupport::ScratchDir scratch{"tlsrequest"};
    fs::path www = scratch / "www";
    testsupport::TestCertificates certs{scratch / "certs"};
    Engine engine;
};

} // namespace

TEST_F(TlsRequestTest, ACertificateOfTheStudiosAuthorityIsTrustedBesidesTheSystemsAndSpeaksHttp2) {
    auto nginx = Serve(certs.Issue("good", "IP:127.0.0.1,DNS:localhost"));
    Trust();
    auto request = Fetch(nginx->Url("/hello.txt"));
    EXPECT_EQ(request->Result(), WebRequestResult::Success) << request->Error();
    EXPECT_EQ(request->Text(), "hello over tls");
    EXPECT_EQ(request->TlsProblem(), TlsFailure::None);
    ASSERT_TRUE(nginx->WaitForAccessLines(1));
    EXPECT_EQ(nginx->AccessLog()[0].protocol, "HTTP/2.0");
}

// Each refusal names the server and says why; the verdicts on the server's identity are told
// apart from a handshake that failed, which may pass.
TEST_F(TlsRequestTest, EachRefusalOfTheServerNamesItAndTheReason) {
    struct Case {
        const char* name;
        std::optional<ServerCertificate> cert; // none: a plain http server behind an https address
        bool trustAuthority;
        bool pinOtherKey;
        TlsFailure failure;
        const char* reason;
    };
    const ServerCertificate other = certs.Issue("other-key", "IP:127.0.0.1");
    const std::vector<Case> cases = {
        {"unknown authority", certs.IssueUntrusted("stranger-signed"), true, false, TlsFailure::Untrusted,
         "not signed by a trusted certificate authority"},
        {"no studio authority given", certs.Issue("unlisted", "IP:127.0.0.1"), false, false, TlsFailure::Untrusted,
         "captive portal"},
        {"another host name", certs.Issue("wrong-name", "DNS:mirto.invalid"), true, false, TlsFailure::HostName,
         "another host name"},
        {"expired", certs.Issue("expired", "IP:127.0.0.1", "20200101000000Z", "20200201000000Z"), true, false,
         TlsFailure::TimeValidity, "device clock"},
        {"not valid yet", certs.Issue("future", "IP:127.0.0.1", "20990101000000Z", "20990201000000Z"), true, false,
         TlsFailure::TimeValidity, "device clock"},
        {"another public key than the pinned one", certs.Issue("pinned", "IP:127.0.0.1"), true, true,
         TlsFailure::PinMismatch, "does not match the pinned public key"},
        {"plain http at an https address", std::nullopt, true, false, TlsFailure::Handshake, "TLS handshake with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTrust::Reset();
        if (c.trustAuthority) Trust(c.pinOtherKey ? other.pin : std::string());
        std::unique_ptr<NginxServer> nginx = c.cert ? Serve(*c.cert) : std::make_unique<NginxServer>(www);
        std::string url = nginx->Url("/hello.txt");
        if (!c.cert) url.replace(0, 4, "https");
        auto request = Fetch(url);
        EXPECT_EQ(request->Result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->TlsProblem(), c.failure) << request->Error();
        EXPECT_EQ(RefusesServer(request->TlsProblem()), c.failure != TlsFailure::Handshake);
        EXPECT_NE(request->Error().find("127.0.0.1:" + std::to_string(nginx->Port())), std::string::npos)
            << request->Error();
        EXPECT_NE(request->Error().find(c.reason), std::string::npos) << request->Error();
        EXPECT_EQ(nginx->RequestCount("/hello.txt"), 0) << "no request reaches a refused server";
    }
}

// The pin is the content server's: its own key passes, and a server at another address (the page,
// the analytics endpoint) is held to the authorities alone.
TEST_F(TlsRequestTest, ThePinnedServersOwnKeyPassesAndOtherServersAreNotHeldToIt) {
    const ServerCertificate cert = certs.Issue("pinned", "IP:127.0.0.1");
    const ServerCertificate spare = certs.Issue("spare", "IP:127.0.0.1");
    const ServerCertificate elsewhere = certs.Issue("elsewhere", "IP:127.0.0.1");
    auto content = Serve(cert);
    auto other = Serve(elsewhere);
    // A list holds the key in use and the next one, so a key can be changed without a new app.
    TlsTrust::Install(TlsTrust::Make(certs.CaFile().string(), spare.pin + ";" + cert.pin, content->BaseUrl()));
    for (const std::string& url : {content->Url("/hello.txt"), other->Url("/hello.txt")}) {
        SCOPED_TRACE(url);
        auto request = Fetch(url);
        EXPECT_EQ(request->Result(), WebRequestResult::Success) << request->Error();
    }
    TlsTrust::Install(TlsTrust::Make(certs.CaFile().string(), spare.pin, content->BaseUrl()));
    EXPECT_EQ(Fetch(content->Url("/hello.txt"))->TlsProblem(), TlsFailure::PinMismatch);
    EXPECT_EQ(Fetch(other->Url("/hello.txt"))->Result(), WebRequestResult::Success);
}

// A verified transfer never continues unverified; plain http may still move up to https.
TEST_F(TlsRequestTest, AnHttpsAddressRefusesARedirectToPlainHttp) {
    NginxServer plain(www);
    const std::string target = plain.Url("/hello.txt");
    auto nginx =
        Serve(certs.Issue("redirecting", "IP:127.0.0.1"), "    location = /moved { return 302 " + target + "; }\n");
    Trust();
    auto refused = Fetch(nginx->Url("/moved"));
    EXPECT_EQ(refused->Result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(refused->TlsProblem(), TlsFailure::InsecureRedirect) << refused->Error();
    EXPECT_NE(refused->Error().find("127.0.0.1:" + std::to_string(nginx->Port())), std::string::npos)
        << refused->Error();
    EXPECT_NE(refused->Error().find(target), std::string::npos) << refused->Error();
    EXPECT_EQ(plain.RequestCount("/hello.txt"), 0);

    NginxServer upward(www, "    location = /up { return 302 " + nginx->Url("/hello.txt") + "; }\n");
    auto followed = Fetch(upward.Url("/up"));
    EXPECT_EQ(followed->Result(), WebRequestResult::Success) << followed->Error();
    EXPECT_EQ(followed->Text(), "hello over tls");
}

// Transfers sent together wait for the first connection's protocol and then share it: one
// connection however many are allowed.
TEST_F(TlsRequestTest, TransfersSentTogetherShareOneHttp2Connection) {
    auto nginx = Serve(certs.Issue("shared", "IP:127.0.0.1"));
    Trust();
    engine.GetService<WebRequestManager>().SetMaxHostConnections(8);
    std::vector<std::unique_ptr<WebRequest>> requests;
    for (int i = 0; i < 8; ++i) {
        testsupport::WriteFile(www / ("f" + std::to_string(i)), testsupport::Pattern(50000, i));
        requests.push_back(WebRequest::Get(nginx->Url("/f" + std::to_string(i))));
    }
    for (auto& r : requests) r->Send();
    ASSERT_TRUE(engine.RunUntil(
        [&] { return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->IsDone(); }); }, 20.0));
    for (auto& r : requests) EXPECT_EQ(r->Result(), WebRequestResult::Success) << r->Error();
    ASSERT_TRUE(nginx->WaitForAccessLines(8));
    std::set<uint64_t> connections;
    for (const auto& e : nginx->AccessLog()) {
        connections.insert(e.connection);
        EXPECT_EQ(e.protocol, "HTTP/2.0");
    }
    EXPECT_EQ(connections.size(), 1u);
}
