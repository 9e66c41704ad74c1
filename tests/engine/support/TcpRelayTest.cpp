// The TCP relay in front of real servers, driven by engine web requests: bytes pass both ways
// unchanged (TLS included), what the client sends is held for the latency, and new connections
// follow a switched upstream.
#include "support/TcpRelay.h"
#include "support/NginxServer.h"
#include "support/ScratchDir.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"

#include "engine/net/TlsTrust.h"
#include "engine/net/WebRequest.h"
#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using engine::WebRequest;
using engine::WebRequestResult;
using testsupport::NginxServer;
using testsupport::TcpRelay;

class TcpRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(scratch / "a" / "file.bin", testsupport::Pattern(300000, 1));
        testsupport::WriteFile(scratch / "b" / "file.bin", testsupport::Pattern(1000, 2));
    }
    void TearDown() override { engine::TlsTrust::Reset(); }
    // The body, or the error; each fetch on an engine of its own, so on a connection of its own.
    static std::string Fetch(const std::string& url) {
        engine::Engine engine;
        auto request = WebRequest::Get(url);
        request->Send();
        if (!engine.RunUntil([&] { return request->IsDone(); }, 20.0)) return "timed out";
        return request->Result() == WebRequestResult::Success ? request->Text() : request->Error();
    }

    testsupport::ScratchDir scratch{"tcprelay"};
};

} // namespace

TEST_F(TcpRelayTest, CarriesTlsUnchangedAfterTheLatencyAndFollowsASwitchedUpstream) {
    testsupport::TestCertificates certs(scratch / "certs");
    const auto cert = certs.Issue("relayed", "IP:127.0.0.1");
    engine::TlsTrust::Install(engine::TlsTrust::Make(certs.CaFile().string(), {}));
    NginxServer a(scratch / "a", {}, true, testsupport::NginxTls{cert.certificate, cert.key});
    NginxServer b(scratch / "b", {}, true, testsupport::NginxTls{cert.certificate, cert.key});
    constexpr double LATENCY = 0.2;
    TcpRelay relay(a.Port(), LATENCY);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(relay.BaseUrl("https") + "/file.bin"), testsupport::Pattern(300000, 1));
    // The client's first handshake flight, and its last one with the request, each wait once.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2 * LATENCY);

    relay.SetUpstream(b.Port());
    EXPECT_EQ(Fetch(relay.BaseUrl("https") + "/file.bin"), testsupport::Pattern(1000, 2));
    EXPECT_EQ(relay.ConnectionCount(), 2);
}
