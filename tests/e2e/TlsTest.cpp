// The launcher against nginx over TLS with HTTP/2, its certificates made for the test by a
// throw-away authority: a whole update over https on one multiplexed connection, each refusal of
// the server ending an unattended run at once with its cause, and an attended run that keeps
// retrying until the network lets it through (a captive portal), without a proxy that reads HTTP.
#include "EndToEndFixture.h"
#include "ScopedEnv.h"
#include "TcpRelay.h"
#include "TestCertificates.h"

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

using namespace e2e;
using testsupport::NginxServer;
using testsupport::NginxTls;
using testsupport::ServerCertificate;

namespace {

ContentSource ManyFiles() {
    ContentSource s = Base();
    for (int i = 0; i < 40; ++i) s.main["GameRes/cards/c" + std::to_string(i) + ".unity3d"] = Pattern(30000 + i, i);
    return s;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class EndToEndTls : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<LauncherHarness>(Tools());
        harness->Publish(Base(), 1, -1, 1, false, true);
        harness->Publish(ManyFiles(), 1, -1, 2, true, false);
    }

    std::unique_ptr<NginxServer> Serve(const ServerCertificate& cert, const std::string& directives = {}) {
        return std::make_unique<NginxServer>(harness->ServerRoot(), directives, true,
                                             NginxTls{cert.certificate, cert.key});
    }
    std::vector<std::string> Trusting(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--ca-file", certs.CaFile().string()});
        return extra;
    }
    void ExpectDataFolderCurrent() {
        EXPECT_EQ(harness->Mismatches("files.txt"), std::vector<std::string>{});
        EXPECT_EQ(LauncherHarness::ReadFile(harness->DataFolder() / "version.txt"),
                  LauncherHarness::ReadFile(harness->ContentDir() / "version.txt"));
    }
    void ExpectRecordUntouched() {
        EXPECT_EQ(LauncherHarness::ReadFile(harness->DataFolder() / "version.txt"),
                  LauncherHarness::ReadFile(harness->AppDir() / "StreamingAssets/version.txt"));
    }

    std::unique_ptr<LauncherHarness> harness;
    testsupport::ScratchDir scratch{"e2e-tls"};
    testsupport::TestCertificates certs{scratch.Path()};
};

} // namespace

TEST_F(EndToEndTls, AWholeUpdateOverHttpsDownloadsInParallelOverOneHttp2Connection) {
    auto nginx = Serve(certs.Issue("content", "IP:127.0.0.1,DNS:localhost"));
    ASSERT_EQ(harness->RunLauncher(nginx->BaseUrl(), 60, Trusting({"--parallel-downloads", "8"})), 0)
        << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_EQ(harness->Mismatches("Poker.txt"), std::vector<std::string>{});

    // Every content request (the record, the list, a HEAD and a GET per file) went over HTTP/2,
    // all of them on the one connection the version check opened.
    std::set<uint64_t> connections;
    size_t requests = 0;
    for (const auto& e : nginx->AccessLog()) {
        if (e.path.rfind("/Download/", 0) != 0) continue;
        ++requests;
        connections.insert(e.connection);
        EXPECT_EQ(e.protocol, "HTTP/2.0") << e.uri;
    }
    EXPECT_GE(requests, 2 + 2 * 40u);
    EXPECT_EQ(connections.size(), 1u);
}

// Unattended (--exit-after-start, --headless), a version record refused for the server's identity
// ends the run at once with its cause: the same network would refuse it again.
TEST_F(EndToEndTls, EachRefusedServerEndsAnUnattendedRunAtOnceNamingTheServerAndTheReason) {
    NginxServer plain(harness->ServerRoot());
    const std::string versionPath = "/Download/Phone/Android_NoAdjust/StreamingAssets/version.txt";
    const ServerCertificate good = certs.Issue("good", "IP:127.0.0.1");
    struct Case {
        const char* name;
        ServerCertificate cert;
        std::vector<std::string> flags;
        std::string directives;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"an authority nobody named", good, {"--exit-after-start", "60"}, {}, "not signed by a trusted"},
        {"another host name",
         certs.Issue("named", "DNS:mirto.invalid"),
         Trusting({"--exit-after-start", "60"}),
         {},
         "another host name"},
        {"expired",
         certs.Issue("expired", "IP:127.0.0.1", "20200101000000Z", "20200201000000Z"),
         Trusting({"--exit-after-start", "60"}),
         {},
         "device clock"},
        {"another key than the pinned one",
         good,
         Trusting({"--exit-after-start", "60", "--pinned-public-key", certs.Issue("spare", "IP:127.0.0.1").pin}),
         {},
         "does not match the pinned public key"},
        {"a redirect to plain http", good, Trusting({"--exit-after-start", "60"}),
         "    location = " + versionPath + " { return 302 " + plain.Url(versionPath) + "; }\n",
         "an https address follows only https"},
        {"headless without a time limit", good, {"--headless"}, {}, "not signed by a trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto nginx = Serve(c.cert, c.directives);
        auto launcher = harness->StartLauncher(nginx->BaseUrl(), 0, c.flags);
        auto status = launcher->Wait(60);
        ASSERT_EQ(status, 5) << harness->LastLog();
        const std::string cause = "refused server 127.0.0.1:" + std::to_string(nginx->Port()) + ": ";
        const std::string output = harness->LastOutput();
        const std::string log = harness->LastLog();
        EXPECT_NE(output.find("update failed: version check: " + cause), std::string::npos) << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        EXPECT_NE(log.find(cause), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(Occurrences(log, "CheckVersion---"), 1u) << "no retry in a run nobody watches";
        EXPECT_EQ(plain.RequestCount(versionPath), 0);
        ExpectRecordUntouched();
    }
}

// Someone at the screen may get through the portal or set the clock: the check is retried, the
// cause shown each time, and the first answer from the real server goes on as usual.
TEST_F(EndToEndTls, AnAttendedRunRetriesARefusedServerUntilTheNetworkLetsItThrough) {
    testsupport::ScopedEnv noDisplay("DISPLAY", nullptr);
    testsupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    auto portal = Serve(certs.IssueUntrusted("portal"));
    auto content = Serve(certs.Issue("content", "IP:127.0.0.1"));
    testsupport::TcpRelay network(portal->Port());
    auto launcher = harness->StartLauncher(network.BaseUrl("https"), 0, Trusting());
    const std::string cause = "refused server 127.0.0.1:" + std::to_string(network.Port()) +
                              ": its certificate is not signed by a trusted certificate authority";
    auto waitFor = [&](const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60) && launcher->Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return Occurrences(harness->LastLog(), cause) >= 2; })) << harness->LastLog();
    network.SetUpstream(content->Port());
    ASSERT_TRUE(waitFor([&] { return harness->LastLog().find("game logic started") != std::string::npos; }))
        << harness->LastLog();
    launcher->Signal(SIGTERM);
    EXPECT_EQ(launcher->Wait(30), 143);
    ExpectDataFolderCurrent();
}

// Settings that cannot verify anything are a bad command line, found before any request is made.
TEST_F(EndToEndTls, AnUnusablePinOrAuthorityFileEndsTheRunBeforeAnyRequest) {
    auto nginx = Serve(certs.Issue("content", "IP:127.0.0.1"));
    LauncherHarness::WriteFile(scratch / "notes.txt", "not a certificate");
    struct Case {
        std::vector<std::string> flags;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"--pinned-public-key", "sha256//tooShort="}, "pinned public key \"sha256//tooShort=\": key 1 is not"},
        {{"--pinned-public-key", (scratch / "key.pem").string()}, "must be \"sha256//\""},
        {{"--ca-file", (scratch / "missing.pem").string()}, "missing.pem\": No such file"},
        {{"--ca-file", (scratch / "notes.txt").string()}, "notes.txt\" holds no PEM certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ASSERT_EQ(harness->RunLauncher(nginx->BaseUrl(), 30, c.flags), 64) << harness->LastOutput();
        EXPECT_NE(harness->LastOutput().find(c.said), std::string::npos) << harness->LastOutput();
    }
    EXPECT_TRUE(nginx->AccessLog().empty());

    // A pin on a plain http server would guard nothing.
    NginxServer plain(harness->ServerRoot());
    ASSERT_EQ(
        harness->RunLauncher(plain.BaseUrl(), 30, {"--pinned-public-key", certs.Issue("plain", "IP:127.0.0.1").pin}),
        64)
        << harness->LastOutput();
    EXPECT_NE(harness->LastOutput().find("a pinned public key needs an https server address"), std::string::npos)
        << harness->LastOutput();
    EXPECT_TRUE(plain.AccessLog().empty());
}
