// The fault proxy in front of a real nginx, driven by engine web requests: plain traffic passes
// unchanged, and each switch produces the failure the launcher's download code must survive.
#include "support/FaultProxy.h"
#include "support/NginxServer.h"
#include "support/TestServer.h"

#include "engine/net/WebRequest.h"
#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using engine::WebRequest;
using engine::WebRequestResult;
using testsupport::FaultProxy;
using testsupport::NginxServer;

// Far larger than the offsets used on the plain files below, the highest being 3000, so a cut or
// stall there always leaves a remainder.
constexpr size_t FILE_BYTES = 100000;

// Builds text in which a misplaced piece shows up. Since 7 and 26 share no factor, each run of 26
// bytes holds every letter once, and i / 26 moves the next run on by one letter. Byte 0 is 'a',
// byte 1 is 'h' and byte 26 is 'b'; the text repeats only after 26 * 26 = 676 bytes.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// nginx compresses on the fly only under /gz/, which makes its answers chunked.
const char* GZIP_LOCATION = "    location /gz/ { gzip on; gzip_types *; gzip_min_length 1; }\n";

class FaultProxyTest : public ::testing::Test {
protected:
    FaultProxyTest() : nginx({}, GZIP_LOCATION), proxy(nginx.BaseUrl()) {
        // The files have the same content and differ only in path, so a rule for one prefix can be
        // checked against paths it must leave alone.
        for (const char* name : {"a.bin", "big/f.bin", "other.bin", "gz/t.txt"}) {
            fs::create_directories((nginx.Root() / name).parent_path());
            std::ofstream(nginx.Root() / name, std::ios::binary) << body;
        }
        out = nginx.Dir() / "out.bin";
    }

    // Takes over the request, runs engine frames until it is done, and hands it back for
    // inspection. A timeout is recorded as a failure but does not stop the test, so the caller may
    // then receive an unfinished request.
    std::unique_ptr<WebRequest> Run(std::unique_ptr<WebRequest> r, double seconds = 10.0) {
        r->Send();
        EXPECT_TRUE(engine.RunUntil([&] { return r->IsDone(); }, seconds)) << r->Url();
        return r;
    }
    std::unique_ptr<WebRequest> Get(const std::string& path, const std::string& range = {}) {
        auto r = WebRequest::Get(proxy.Url(path));
        if (!range.empty()) r->SetRequestHeader("Range", range);
        return Run(std::move(r));
    }
    std::unique_ptr<WebRequest> GetToFile(const std::string& path, const std::string& range) {
        auto r = WebRequest::Get(proxy.Url(path));
        r->SetRequestHeader("Range", range);
        // Passing true makes the download append to the file, which lets a resumed range land
        // behind the bytes already there.
        r->DownloadToFile(out.string(), true);
        return Run(std::move(r));
    }

    const std::string body = Pattern(FILE_BYTES);
    engine::Engine engine;
    // Must stay above the proxy, which is constructed from this server's address and is destroyed
    // before it.
    NginxServer nginx;
    FaultProxy proxy;
    fs::path out;
};

TEST_F(FaultProxyTest, GetHeadAndRangePassThroughOnOneKeptAliveConnection) {
    auto get = Get("/a.bin?v=20260101120000");
    EXPECT_EQ(get->ResponseCode(), 200);
    EXPECT_EQ(get->Text(), body);
    EXPECT_TRUE(get->GetResponseHeader("ETag").has_value());

    auto head = Run(WebRequest::Head(proxy.Url("/a.bin")));
    EXPECT_EQ(head->ResponseCode(), 200);
    EXPECT_EQ(head->GetResponseHeader("Content-Length"), std::to_string(FILE_BYTES));
    EXPECT_TRUE(head->Bytes().empty());

    auto range = Get("/a.bin", "bytes=1000-1999");
    EXPECT_EQ(range->ResponseCode(), 206);
    EXPECT_EQ(range->GetResponseHeader("Content-Range"), "bytes 1000-1999/" + std::to_string(FILE_BYTES));
    // Both ends of a byte range are included, so 1000-1999 is 1000 bytes.
    EXPECT_EQ(range->Text(), body.substr(1000, 1000));

    // The first request carried a query, yet it is counted under the bare path.
    EXPECT_EQ(proxy.RequestCount("/a.bin", "GET"), 2);
    EXPECT_EQ(proxy.RequestCount("/a.bin", "HEAD"), 1);
    // The full answer and the range add up to 101000 bytes; the HEAD answer announces a length but
    // adds no body.
    EXPECT_EQ(proxy.BodyBytes("/a.bin"), FILE_BYTES + 1000);
    EXPECT_EQ(proxy.BodyBytes(), FILE_BYTES + 1000);
    EXPECT_EQ(proxy.ConnectionCount(), 1);

    // nginx is a separate process writing its own log, so the lines have to be awaited before they
    // are read.
    ASSERT_TRUE(nginx.WaitForAccessLines(3));
    auto log = nginx.AccessLog();
    EXPECT_EQ(log[0].uri, "/a.bin?v=20260101120000");
    EXPECT_EQ(log[1].method, "HEAD");
    EXPECT_EQ(log[2].status, 206);
    EXPECT_EQ(log[2].range, "bytes=1000-1999");
    EXPECT_EQ(nginx.BodyBytes("/a.bin"), FILE_BYTES + 1000);
}

TEST_F(FaultProxyTest, CutClosesAfterTheBytesForTheFirstTimesThenARangeResumes) {
    // The last argument limits the rule to one cut, so the resuming request further down gets
    // through.
    proxy.CutAfter(3000, "/big/", 1);

    // Answers without that many body bytes, and other paths, use up nothing.
    EXPECT_EQ(Run(WebRequest::Head(proxy.Url("/big/f.bin")))->ResponseCode(), 200);
    EXPECT_EQ(Get("/other.bin")->Text(), body);

    auto cut = GetToFile("/big/f.bin", "bytes=0-");
    EXPECT_EQ(cut->Result(), WebRequestResult::ConnectionError);
    // Exactly the bytes before the cut are on disk, which makes 3000 the offset to resume from.
    EXPECT_EQ(fs::file_size(out), 3000u);

    auto resumed = GetToFile("/big/f.bin", "bytes=3000-");
    EXPECT_EQ(resumed->Result(), WebRequestResult::Success) << resumed->Error();
    EXPECT_EQ(ReadFile(out), body);
    // 3000 bytes before the cut and 97000 after it: nothing was sent twice.
    EXPECT_EQ(proxy.BodyBytes("/big/f.bin"), FILE_BYTES);
}

TEST_F(FaultProxyTest, CutInAChunkedBodyCountsContentNotFraming) {
    auto fetch = [&](const std::string& url) {
        auto r = WebRequest::Get(url);
        r->SetRequestHeader("Accept-Encoding", "gzip");
        return Run(std::move(r));
    };
    // Fetched without the proxy first, as the reference for what the compressed content should be.
    auto direct = fetch(nginx.Url("/gz/t.txt"));
    ASSERT_EQ(direct->GetResponseHeader("Transfer-Encoding"), "chunked");
    ASSERT_LT(direct->Bytes().size(), FILE_BYTES); // compressed, so surely not the file itself

    auto whole = fetch(proxy.Url("/gz/t.txt"));
    EXPECT_EQ(whole->GetResponseHeader("Transfer-Encoding"), "chunked");
    EXPECT_EQ(whole->Bytes(), direct->Bytes());
    EXPECT_EQ(proxy.BodyBytes("/gz/t.txt"), direct->Bytes().size());

    proxy.CutAfter(100, "/gz/");
    auto cut = fetch(proxy.Url("/gz/t.txt"));
    EXPECT_EQ(cut->Result(), WebRequestResult::ConnectionError);
    // The cut falls after 100 bytes of content; the chunk size lines around them are not counted.
    EXPECT_EQ(cut->DownloadedBytes(), 100u);
}

TEST_F(FaultProxyTest, StallHoldsTheRestOfTheBodyUntilReleased) {
    proxy.Stall(2000, "/a.bin");
    auto r = WebRequest::Get(proxy.Url("/a.bin"));
    r->Send();
    ASSERT_TRUE(engine.RunUntil([&] { return r->DownloadedBytes() >= 2000; }, 10.0));
    // Here running out of time is the expected result: for 0.3 seconds nothing beyond the 2000
    // bytes may arrive and the request may not finish.
    EXPECT_FALSE(engine.RunUntil([&] { return r->IsDone() || r->DownloadedBytes() > 2000; }, 0.3));
    EXPECT_EQ(r->DownloadedBytes(), 2000u);

    proxy.ReleaseStalls();
    ASSERT_TRUE(engine.RunUntil([&] { return r->IsDone(); }, 10.0));
    EXPECT_EQ(r->Text(), body);

    // Releasing also removed the rule.
    auto again = WebRequest::Get(proxy.Url("/a.bin"));
    EXPECT_EQ(Run(std::move(again), 5.0)->Text(), body);
}

TEST_F(FaultProxyTest, DropRangeMakesUpstreamAnswerTheWholeFile) {
    // This plain request supplies the ETag and is also the first entry in the proxy's record, used
    // for comparison below.
    std::string etag = *Get("/a.bin")->GetResponseHeader("ETag");
    auto ask = [&] {
        auto r = WebRequest::Get(proxy.Url("/a.bin"));
        r->SetRequestHeader("Range", "bytes=500-");
        r->SetRequestHeader("If-Range", etag);
        return Run(std::move(r));
    };

    proxy.DropRange(true);
    auto dropped = ask();
    EXPECT_EQ(dropped->ResponseCode(), 200);
    EXPECT_EQ(dropped->Text(), body);
    // The two extra headers are Range and If-Range. They are in the record even though the proxy
    // did not pass them on.
    EXPECT_EQ(proxy.Requests().back().headers.size(), proxy.Requests().front().headers.size() + 2)
        << "the record keeps what the client sent";

    proxy.DropRange(false);
    auto kept = ask();
    EXPECT_EQ(kept->ResponseCode(), 206);
    EXPECT_EQ(kept->Text(), body.substr(500));

    ASSERT_TRUE(nginx.WaitForAccessLines(3));
    auto log = nginx.AccessLog();
    // Entry 0 is the plain request that fetched the ETag, so the dropped range is entry 1 and the
    // kept one entry 2.
    EXPECT_EQ(log[1].range, "");
    EXPECT_EQ(log[1].ifRange, "");
    EXPECT_EQ(log[2].range, "bytes=500-");
    EXPECT_EQ(log[2].ifRange, etag);
}

TEST_F(FaultProxyTest, StatusIsAnsweredWithoutAskingUpstream) {
    proxy.SetStatus("/gone/", 503, "busy");

    auto get = Get("/gone/x.bin");
    EXPECT_EQ(get->ResponseCode(), 503);
    // An HTTP error status is a ProtocolError, unlike a broken connection, which gives
    // ConnectionError.
    EXPECT_EQ(get->Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(get->Text(), "busy");
    auto head = Run(WebRequest::Head(proxy.Url("/gone/x.bin")));
    EXPECT_EQ(head->ResponseCode(), 503);
    // The rule has a body, but an answer to HEAD must not carry one, or the next answer on the
    // connection would be misread.
    EXPECT_TRUE(head->Bytes().empty());
    // The connection stays usable for paths outside the prefix.
    EXPECT_EQ(Get("/a.bin")->Text(), body);
    EXPECT_EQ(proxy.RequestCount("/gone/x.bin", "GET"), 1);
    EXPECT_FALSE(proxy.Requests().front().forwarded);

    proxy.ClearStatus("/gone/");
    // With the rule gone the request reaches nginx, which has no such file and answers 404.
    EXPECT_EQ(Get("/gone/x.bin")->ResponseCode(), 404);

    ASSERT_TRUE(nginx.WaitForAccessLines(2));
    auto log = nginx.AccessLog();
    // Four requests were made, but the two answered by the rule never reached nginx.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/a.bin");
    EXPECT_EQ(log[1].status, 404);
}

TEST_F(FaultProxyTest, LatencyDelaysEveryRequest) {
    proxy.SetLatency(0.25);
    // Two rounds, so that the delay is shown to apply to later requests and not just to the first.
    for (int i = 0; i < 2; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get("/a.bin")->ResponseCode(), 200);
        // Only the lower bound is checked, since the time on top of the delay depends on the
        // machine. The steady clock is not affected by changes to the system time.
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.25);
    }
}

TEST_F(FaultProxyTest, DownRefusesEvenAKeptAliveClientUntilUpAgain) {
    // Leaves a connection open for reuse, so going down must also end existing connections and not
    // just refuse new ones.
    EXPECT_EQ(Get("/a.bin")->ResponseCode(), 200);

    proxy.GoDown();
    auto refused = Get("/a.bin");
    EXPECT_EQ(refused->Result(), WebRequestResult::ConnectionError);
    // The refused attempt is not counted as a request.
    EXPECT_EQ(proxy.RequestCount("/a.bin"), 1);

    proxy.ComeUp();
    auto back = Get("/a.bin");
    EXPECT_EQ(back->Result(), WebRequestResult::Success) << back->Error();
    EXPECT_EQ(back->Text(), body);
    EXPECT_EQ(proxy.RequestCount("/a.bin"), 2);
    ASSERT_TRUE(nginx.WaitForAccessLines(2));
    EXPECT_EQ(nginx.RequestCount("/a.bin"), 2);
}

// nginx serves no POST; the launcher's posts go to services that an in-process server stands in for.
TEST(FaultProxyUpstreamTest, RelaysPostBodiesSmallAndLargeOnOneConnection) {
    testsupport::TestServer upstream;
    upstream.Handle("POST", "/adjust/inputText", [](const testsupport::HttpRequest& r) {
        testsupport::HttpResponse answer;
        // The length and the first eight bytes, sent back, let the client side check that the
        // whole body arrived.
        answer.body = std::to_string(r.body.size()) + ":" + r.body.substr(0, 8);
        return answer;
    });
    FaultProxy proxy(upstream.BaseUrl());
    engine::Engine engine;
    // 20 bytes, then 3 * 1048576 = 3145728 bytes.
    for (size_t size : {size_t{20}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        auto r = WebRequest::Post(proxy.Url("/adjust/inputText"), Pattern(size), "application/json");
        // The client then holds the body back until it hears "100 Continue".
        if (size > 20) r->SetRequestHeader("Expect", "100-continue");
        r->Send();
        ASSERT_TRUE(engine.RunUntil([&] { return r->IsDone(); }, 10.0));
        EXPECT_EQ(r->Text(), std::to_string(size) + ":" + Pattern(8));
    }
    // The proxy deals with the Expect header itself and does not pass it upstream.
    EXPECT_FALSE(upstream.LastRequest("/adjust/inputText").Header("Expect").has_value());
    EXPECT_EQ(upstream.LastRequest("/adjust/inputText").body, Pattern(size_t{3} << 20));
    EXPECT_EQ(upstream.ConnectionCount(), 1);
}

TEST(FaultProxyUpstreamTest, RefusesUpstreamsOutsideLoopback) {
    // Refused are private network addresses, a host name even if it is localhost, https, a missing
    // or zero port, a path after the port, and the IPv6 loopback address.
    for (const char* url :
         {"http://10.0.0.1:80", "http://192.168.1.1:8080/", "http://localhost:80", "https://127.0.0.1:443",
          "http://127.0.0.1", "http://127.0.0.1:0", "http://127.0.0.1:80/content/", "http://[::1]:80"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(FaultProxy{url}, std::invalid_argument);
    }
    EXPECT_NO_THROW(FaultProxy{"http://127.8.9.10:8080/"});
}

TEST(NginxServerTest, RefusesARootThatIsNotAFolder) {
    EXPECT_THROW(NginxServer(fs::path("/nonexistent/folder")), std::runtime_error);
}

} // namespace
