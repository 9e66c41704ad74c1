/*
 * Exercises WebRequest over real transfers, mostly against the fixture's local server, which can
 * stall, cut, delay or script its answers. The usual path is to create a request, configure it,
 * hand it to Fetch and take it back finished. Tests that must look at a transfer under way call
 * Send themselves and drive frames with RunUntil or Wait. Results fall into success, connection
 * error, protocol error for HTTP error statuses, and data processing error for failures in storing
 * or accepting the answer. Configuration has to come before sending, and completion is seen on the
 * main thread during a frame.
 */
#include "NetTestFixture.h"

#include "engine/core/LogSinks.h"
#include "engine/net/ResponseHeaderLine.h"
#include "engine/net/WebRequestManager.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace engine;
using namespace nettest;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

namespace {

class WebRequestTest : public NetTest {};

// Restores the process-wide stall default even when an assertion fails.
struct StallDefault {
    // This initializer runs before the constructor body, so it reads the old default before the
    // new one replaces it.
    long saved = WebRequest::DefaultStallSeconds();
    explicit StallDefault(long seconds) { WebRequest::SetDefaultStallSeconds(seconds); }
    ~StallDefault() { WebRequest::SetDefaultStallSeconds(saved); }
};

} // namespace

TEST_F(WebRequestTest, GetKeepsBodyStatusAndHeadersInMemory) {
    Serve("/hello.txt", "héllo wörld");
    auto r = Fetch(WebRequest::Get(Url("/hello.txt")));
    EXPECT_EQ(r->Result(), WebRequestResult::Success);
    EXPECT_EQ(r->Error(), "");
    EXPECT_EQ(r->ResponseCode(), 200);
    EXPECT_EQ(r->Text(), "héllo wörld");
    // Sizes count bytes, not characters: in UTF-8 the eleven characters of this text take 13
    // bytes.
    EXPECT_EQ(r->DownloadedBytes(), r->Text().size());
    EXPECT_FLOAT_EQ(r->DownloadProgress(), 1.0f);
    // The odd capitals check that header names are looked up without regard to case, and an absent
    // header gives nullopt rather than an empty string.
    EXPECT_EQ(r->GetResponseHeader("content-LENGTH"), std::to_string(r->Text().size()));
    EXPECT_EQ(r->GetResponseHeader("X-Missing"), std::nullopt);
}

TEST_F(WebRequestTest, HeadAnnouncesTheLengthWithoutABody) {
    Serve("/big.bin", Pattern(5000));
    auto r = Fetch(WebRequest::Head(Url("/big.bin")));
    EXPECT_EQ(r->Result(), WebRequestResult::Success);
    EXPECT_EQ(r->GetResponseHeader("Content-Length"), "5000");
    EXPECT_TRUE(r->Bytes().empty());
    // The server must have seen a real HEAD; a GET whose body was thrown away would also leave
    // Bytes empty, which is why the bytes sent are checked as well.
    EXPECT_EQ(server->RequestCount("/big.bin", "HEAD"), 1);
    EXPECT_EQ(server->BodyBytesSent(), 0u);
}

TEST_F(WebRequestTest, PostSendsBodyContentTypeAndRequestHeaders) {
    server->Handle("POST", "/echo", [](const HttpRequest& req) {
        HttpResponse res;
        res.body = "got " + req.body;
        res.headers.emplace_back("X-Answer", "yes");
        return res;
    });
    auto r = WebRequest::Post(Url("/echo"), "{\"a\":1}", "application/json;charset=utf-8");
    r->SetRequestHeader("X-Token", "t1");
    r->SetRequestHeader("x-token", "t2"); // same header, case aside: replaced, not repeated
    // Fetch takes ownership for the length of the transfer and gives the same request back, so the
    // results below are read from the object configured above.
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::Success);
    EXPECT_EQ(r->Text(), "got {\"a\":1}");
    EXPECT_EQ(r->GetResponseHeader("x-answer"), "yes");
    HttpRequest seen = server->LastRequest("/echo");
    EXPECT_EQ(seen.Header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(seen.Header("X-Token"), "t2");
    // An Expect header would ask the server for an interim answer before the body is sent, so the
    // request must go out without one.
    EXPECT_EQ(seen.Header("Expect"), std::nullopt);
    // Headers are frozen once the request has been sent: a late change throws instead of being
    // silently dropped.
    EXPECT_THROW(r->SetRequestHeader("X-Late", "1"), std::runtime_error);
}

TEST_F(WebRequestTest, ErrorStatusesEndAsProtocolErrorsWithTheStatusLine) {
    struct Case {
        int status;
        std::optional<std::string> reason;
        std::string error;
    };
    // The error text is the status line. If the answer carries no phrase, one is filled in from
    // the code: 500 gets its standard wording, while 418 ends up as Unknown Status.
    const Case cases[] = {
        {404, std::nullopt, "HTTP/1.1 404 Not Found"},
        {503, std::string("Busy Right Now"), "HTTP/1.1 503 Busy Right Now"},
        {500, std::string(""), "HTTP/1.1 500 Internal Server Error"}, // no phrase sent: the standard one
        {418, std::string(""), "HTTP/1.1 418 Unknown Status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The path is built from the code, so 404 is served at /s404 and its body reads "status
        // 404 for /s404".
        std::string path = "/s" + std::to_string(c.status);
        server->SetStatus(path, c.status, c.reason);
        auto r = Fetch(WebRequest::Get(Url(path)));
        EXPECT_EQ(r->Result(), WebRequestResult::ProtocolError);
        EXPECT_EQ(r->ResponseCode(), c.status);
        EXPECT_EQ(r->Error(), c.error);
        EXPECT_EQ(r->Text(), "status " + std::to_string(c.status) + " for " + path) << "error body stays readable";
    }
}

TEST_F(WebRequestTest, FaultsWithoutAnAnswerEndAsConnectionErrors) {
    // A server is started just to obtain a port number. It is destroyed when the lambda returns,
    // after the port has been read, so the connection attempt below finds no listener.
    int closedPort = [] {
        testsupport::TestServer gone;
        return gone.Port();
    }();
    struct Case {
        std::string name;
        std::string url;
        std::string errorPart;
    };
    // Each errorPart is a fragment to look for, not the whole message. The one for ftp leaves out
    // its first letter so that it matches with either a capital or a small p.
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/x", "connect"},
        {"unparsable", "http://127.0.0.1:99999999/x", "http://127.0.0.1:99999999/x"},
        {"spaces in host", "http://bad host/x", "bad/illegal format"},
        {"no scheme handler", "ftp://127.0.0.1:1/x", "rotocol"},
        {"missing local file", "file:///nonexistent/dir/file.txt", "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = WebRequest::Get(c.url);
        r->Send();
        // Even a URL that can be rejected at once must not finish here, so callers may still
        // attach handlers after Send and have them run in a later frame.
        EXPECT_FALSE(r->IsDone()) << "ends on the main thread in a frame, never inside Send";
        ASSERT_TRUE(Wait(*r));
        EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
        EXPECT_NE(r->Error().find(c.errorPart), std::string::npos) << r->Error();
        // Without an HTTP answer there is no status, and the code stays 0.
        EXPECT_EQ(r->ResponseCode(), 0);
    }
}

TEST_F(WebRequestTest, CompletionHandlersRunOnceOnTheMainThreadOrAtOnceWhenLate) {
    Serve("/a.txt", "a");
    auto r = WebRequest::Get(Url("/a.txt"));
    int early = 0;
    std::thread::id where;
    // The request is already marked done when its handlers run, so a handler can read the result
    // directly.
    r->OnCompleted([&] {
        ++early;
        where = std::this_thread::get_id();
        EXPECT_TRUE(r->IsDone());
    });
    r->Send();
    ASSERT_TRUE(Wait(*r));
    // One more frame after completion gives a repeated call the chance to show itself; the count
    // must stay at 1.
    engine.RunFrame();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    int late = 0;
    r->OnCompleted([&] { ++late; });
    EXPECT_EQ(late, 1) << "a handler added after completion runs inside the call";
}

TEST_F(WebRequestTest, RequestsMayBeDestroyedFromTheirOwnOrAnotherRequestsHandler) {
    Serve("/a.txt", "a");
    auto first = WebRequest::Get(Url("/a.txt"));
    auto second = WebRequest::Get(Url("/a.txt"));
    bool secondRaised = false;
    // The handler destroys the request that is calling it and then a second one sent alongside, so
    // the code raising completions must not touch either request afterwards.
    first->OnCompleted([&] {
        first.reset();
        second.reset();
    });
    second->OnCompleted([&] { secondRaised = true; });
    first->Send();
    second->Send();
    // The wait ends on the pointer being empty, since asking the destroyed request whether it is
    // done is no longer possible.
    ASSERT_TRUE(engine.RunUntil([&] { return !first; }, 10));
    engine.RunFrame();
    EXPECT_FALSE(second);
    // Whether the second request completed before it was destroyed depends on which transfer ended
    // first, so the flag is reported and not asserted.
    SUCCEED() << "no use after free (checked under the sanitizers); secondRaised=" << secondRaised;
}

TEST_F(WebRequestTest, DestroyingARunningRequestCancelsItsTransfer) {
    Serve("/slow.bin", Pattern(1000));
    server->Stall("/slow.bin");
    auto r = WebRequest::Get(Url("/slow.bin"));
    bool raised = false;
    r->OnCompleted([&] { raised = true; });
    r->Send();
    auto& manager = engine.GetService<WebRequestManager>();
    // Waiting until the server has received the request makes sure that a transfer really is in
    // flight when it is destroyed.
    ASSERT_TRUE(engine.RunUntil([&] { return server->RequestCount("/slow.bin") == 1; }, 10));
    r.reset();
    // The manager must drop the transfer inside the destructor itself, before another frame runs.
    EXPECT_EQ(manager.ActiveCount(), 0u);
    engine.RunFrame();
    EXPECT_FALSE(raised);
}

TEST_F(WebRequestTest, EngineShutdownEndsRunningRequestsWithoutRaisingHandlers) {
    Serve("/slow.bin", Pattern(100));
    server->Stall("/slow.bin");
    auto r = WebRequest::Get(Url("/slow.bin"));
    bool raised = false;
    {
        // The request is declared outside this block and outlives the engine, whose destruction at
        // the closing brace has to end the transfer.
        Engine inner;
        r->OnCompleted([&] { raised = true; });
        r->Send();
        inner.RunUntil([&] { return server->RequestCount("/slow.bin") == 1; }, 10);
    }
    // This is a case where a request is done although its handlers were not called. Code that
    // waits for a handler alone would not notice the end of a request at engine shutdown.
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
    EXPECT_FALSE(raised);
}

TEST_F(WebRequestTest, SendNeedsAnEngineAndHappensOnce) {
    Serve("/a.txt", "a");
    auto r = WebRequest::Get(Url("/a.txt"));
    r->Send();
    // The refused second Send must leave the first transfer intact, which the wait below confirms.
    EXPECT_THROW(r->Send(), std::runtime_error);
    ASSERT_TRUE(Wait(*r));
}

// Plain TEST is used because the fixture would bring an engine with it. The assertion first makes
// sure that no earlier test left a current engine behind, as Send would then have one to run on.
TEST(WebRequestWithoutEngine, SendThrows) {
    ASSERT_EQ(Engine::Current(), nullptr);
    auto r = WebRequest::Get("http://127.0.0.1:1/");
    EXPECT_THROW(r->Send(), std::runtime_error);
}

TEST_F(WebRequestTest, FileHandlerReplacesOrAppends) {
    const std::string body = Pattern(300000);
    Serve("/f.bin", body);
    WriteFile(Out("replace.bin"), "old junk that is longer than nothing");
    auto r = WebRequest::Get(Url("/f.bin"));
    r->DownloadToFile(Out("replace.bin").string(), false);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::Success);
    EXPECT_EQ(ReadFile(Out("replace.bin")), body);
    EXPECT_TRUE(r->Bytes().empty()) << "a file body is never held in memory";
    EXPECT_EQ(r->DownloadedBytes(), body.size());

    // The file holds bytes 0 to 1233 and the range asks for those from 1234 on, so appending the
    // partial answer yields the whole body.
    WriteFile(Out("append.bin"), body.substr(0, 1234));
    auto a = WebRequest::Get(Url("/f.bin"));
    a->SetRequestHeader("Range", "bytes=1234-");
    a->DownloadToFile(Out("append.bin").string(), true);
    a = Fetch(std::move(a));
    EXPECT_EQ(a->ResponseCode(), 206);
    // The count covers this transfer alone, 300000 - 1234 = 298766 bytes, and leaves out what the
    // file held before.
    EXPECT_EQ(a->DownloadedBytes(), body.size() - 1234);
    EXPECT_EQ(ReadFile(Out("append.bin")), body);

    auto created = WebRequest::Get(Url("/f.bin"));
    created->DownloadToFile(Out("new.bin").string(), true);
    created = Fetch(std::move(created));
    EXPECT_EQ(ReadFile(Out("new.bin")), body) << "appending creates a missing file";
}

TEST_F(WebRequestTest, EmptyBodiesStillCreateOrTruncateTheFile) {
    Serve("/empty", "");
    // An empty body brings no bytes whose writing could open the file, so the successful end has
    // to truncate it. Otherwise "stale" would survive and pass for the downloaded content.
    WriteFile(Out("t.bin"), "stale");
    auto r = WebRequest::Get(Url("/empty"));
    r->DownloadToFile(Out("t.bin").string(), false);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::Success);
    EXPECT_TRUE(fs::exists(Out("t.bin")));
    EXPECT_EQ(ReadFile(Out("t.bin")), "");
}

TEST_F(WebRequestTest, ErrorBodiesStayInMemoryAndLeaveTheFileAlone) {
    server->SetStatus("/gone.bin", 404);
    WriteFile(Out("keep.bin"), "keep");
    auto r = WebRequest::Get(Url("/gone.bin"));
    // Append mode makes a mistake visible: an error page written here would end up behind "keep"
    // and corrupt a partial download.
    r->DownloadToFile(Out("keep.bin").string(), true);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(ReadFile(Out("keep.bin")), "keep");
    EXPECT_EQ(r->Text(), "status 404 for /gone.bin");

    // The same status with no file in place: the error must not leave an empty file behind either.
    auto missing = WebRequest::Get(Url("/gone.bin"));
    missing->DownloadToFile(Out("never.bin").string(), true);
    missing = Fetch(std::move(missing));
    EXPECT_FALSE(fs::exists(Out("never.bin")));
}

TEST_F(WebRequestTest, RangePastTheEndIsRefusedWith416) {
    Serve("/f.bin", Pattern(100));
    auto r = WebRequest::Get(Url("/f.bin"));
    // A 100-byte file has offsets 0 to 99, so a range from 100 starts one past the end. A client
    // that resumes an already complete file sends exactly this.
    r->SetRequestHeader("Range", "bytes=100-");
    r->DownloadToFile(Out("f.bin").string(), true);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(r->Error(), "HTTP/1.1 416 Range Not Satisfiable");
    // The refusal still tells the real size after the slash, which lets a caller compare it with
    // the length of its local file.
    EXPECT_EQ(r->GetResponseHeader("Content-Range"), "bytes */100");
    EXPECT_FALSE(fs::exists(Out("f.bin")));
}

TEST_F(WebRequestTest, ACutBodyKeepsTheBytesReceivedAndResumesFromThem) {
    const std::string body = Pattern(200000);
    Serve("/cut.bin", body);
    // The cut applies to one answer, after 70000 body bytes; the second request for the same path
    // is served in full.
    server->CutAfter(70000, "/cut.bin", 1);
    auto r = WebRequest::Get(Url("/cut.bin"));
    r->DownloadToFile(Out("cut.bin").string(), true);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
    EXPECT_FALSE(r->Error().empty());
    EXPECT_EQ(r->DownloadedBytes(), 70000u);
    EXPECT_EQ(ReadFile(Out("cut.bin")), body.substr(0, 70000)) << "the bytes received and no others";

    auto resume = WebRequest::Get(Url("/cut.bin"));
    // The range starts at the length of the kept file, so 70000 old and 130000 new bytes add up to
    // the 200000 of the body. A single extra or lost byte in the partial file would shift the
    // rest.
    resume->SetRequestHeader("Range", "bytes=70000-");
    resume->DownloadToFile(Out("cut.bin").string(), true);
    resume = Fetch(std::move(resume));
    EXPECT_EQ(resume->Result(), WebRequestResult::Success);
    EXPECT_EQ(ReadFile(Out("cut.bin")), body);
}

TEST_F(WebRequestTest, AGlobalCutAppliesToEveryPathUntilItsCountRunsOut) {
    Serve("/x", Pattern(1000));
    // With an empty path the cut is not tied to one resource. Its count of 2 is used up by the
    // first two fetches, and the third gets all 1000 bytes.
    server->CutAfter(10, {}, 2);
    std::vector<WebRequestResult> results;
    for (int i = 0; i < 3; ++i) results.push_back(Fetch(WebRequest::Get(Url("/x")))->Result());
    EXPECT_EQ(results, (std::vector<WebRequestResult>{WebRequestResult::ConnectionError,
                                                      WebRequestResult::ConnectionError, WebRequestResult::Success}));
}

TEST_F(WebRequestTest, UnwritableFilesEndAsDataProcessingErrors) {
    Serve("/f.bin", Pattern(5000));
    fs::create_directories(Out("a-folder"));
    struct Case {
        std::string name;
        std::string path;
        std::string errorPart;
    };
    // The first two paths cannot be opened as files, and missing parent folders are not created.
    // The Linux device /dev/full does open but fails writes with a full-disk error, so it covers
    // the later failure.
    const Case cases[] = {
        {"missing folder", Out("no/such/dir/f.bin").string(), "No such file or directory"},
        {"a folder in the way", Out("a-folder").string(), "Is a directory"},
        {"disk full", "/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = WebRequest::Get(Url("/f.bin"));
        r->DownloadToFile(c.path, true);
        r = Fetch(std::move(r));
        EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
        // The message has to name both the path and the system's reason, since the result value
        // alone does not tell these cases apart.
        EXPECT_NE(r->Error().find(c.path), std::string::npos) << r->Error();
        EXPECT_NE(r->Error().find(c.errorPart), std::string::npos) << r->Error();
    }
}

TEST_F(WebRequestTest, TheBodyCapStopsTheTransferAfterNBytes) {
    Serve("/f.bin", Pattern(100000));
    auto r = WebRequest::Get(Url("/f.bin"));
    r->SetMaxBodyBytes(1000);
    r->DownloadToFile(Out("capped.bin").string(), false);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
    EXPECT_NE(r->Error().find("1000 bytes"), std::string::npos) << r->Error();
    // The bytes up to the cap are kept although the request fails: exactly the first 1000, with
    // nothing beyond them written.
    EXPECT_EQ(ReadFile(Out("capped.bin")), Pattern(100000).substr(0, 1000));

    auto memory = WebRequest::Get(Url("/f.bin"));
    memory->SetMaxBodyBytes(100000);
    memory = Fetch(std::move(memory));
    EXPECT_EQ(memory->Result(), WebRequestResult::Success) << "a body of exactly the cap is fine";
}

TEST_F(WebRequestTest, TheHeaderCallbackSeesTheAnswerAndChoosesWhereTheBodyGoes) {
    const std::string body = Pattern(4000);
    Serve("/f.bin", body);
    struct Case {
        BodyDisposition disposition;
        std::string fileAfter;
        bool inMemory;
    };
    // Every case starts with a file holding "OLD". Discard keeps the body away from the file but
    // does not drop it: the bytes are collected in memory instead.
    const Case cases[] = {
        {BodyDisposition::Append, "OLD" + body, false},
        {BodyDisposition::Truncate, body, false},
        {BodyDisposition::Discard, "OLD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.disposition));
        WriteFile(Out("d.bin"), "OLD");
        auto r = WebRequest::Get(Url("/f.bin"));
        // Append is requested here for all cases, so the Truncate case shows that the callback's
        // answer overrides this flag.
        r->DownloadToFile(Out("d.bin").string(), true);
        long codeSeen = 0;
        std::optional<std::string> lengthSeen;
        // The starting value of 99 is one the callback must overwrite; a 0 afterwards proves that
        // it ran.
        uint64_t bytesBefore = 99;
        r->OnResponseHeaders([&](const WebRequest& req) {
            codeSeen = req.ResponseCode();
            lengthSeen = req.GetResponseHeader("content-length");
            bytesBefore = req.DownloadedBytes();
            return c.disposition;
        });
        r = Fetch(std::move(r));
        EXPECT_EQ(r->Result(), WebRequestResult::Success);
        EXPECT_EQ(codeSeen, 200);
        EXPECT_EQ(lengthSeen, "4000");
        EXPECT_EQ(bytesBefore, 0u) << "decided before the first body byte";
        EXPECT_EQ(ReadFile(Out("d.bin")), c.fileAfter);
        EXPECT_EQ(r->Text(), c.inMemory ? body : "");
    }
}

TEST_F(WebRequestTest, ProgressAndReceivedBytesFollowTheBodyWhileItArrives) {
    Serve("/p.bin", Pattern(4000));
    // The server sends 1000 of the 4000 bytes and then holds back the rest, so progress can be
    // checked at a steady 1000 / 4000 = 0.25.
    server->Stall("/p.bin", 1000);
    auto r = WebRequest::Get(Url("/p.bin"));
    r->DownloadToFile(Out("p.bin").string(), false);
    r->Send();
    EXPECT_FLOAT_EQ(r->DownloadProgress(), 0.0f);
    ASSERT_TRUE(engine.RunUntil([&] { return r->DownloadedBytes() == 1000; }, 10));
    EXPECT_FALSE(r->IsDone());
    EXPECT_FLOAT_EQ(r->DownloadProgress(), 0.25f);
    server->ReleaseStalls();
    ASSERT_TRUE(Wait(*r));
    EXPECT_EQ(r->DownloadedBytes(), 4000u);
    EXPECT_FLOAT_EQ(r->DownloadProgress(), 1.0f);
}

TEST_F(WebRequestTest, ProgressIsZeroWhileTheLengthIsUnknown) {
    server->Handle("GET", "/unsized", [](const HttpRequest&) {
        HttpResponse res;
        res.body = "12345";
        // The body has no announced length and ends when the server closes the connection. There
        // is no total to divide by, so progress stays at 0 even with 2 of the 5 bytes received.
        res.closeDelimited = true;
        return res;
    });
    server->Stall("/unsized", 2);
    auto r = WebRequest::Get(Url("/unsized"));
    r->Send();
    ASSERT_TRUE(engine.RunUntil([&] { return r->DownloadedBytes() == 2; }, 10));
    EXPECT_FLOAT_EQ(r->DownloadProgress(), 0.0f);
    server->ReleaseStalls();
    ASSERT_TRUE(Wait(*r));
    EXPECT_EQ(r->Result(), WebRequestResult::Success);
    EXPECT_EQ(r->Text(), "12345");
}

TEST_F(WebRequestTest, TheStallGuardAbortsATransferThatStopsSendingBytes) {
    // The limit is lowered to one second for this test, and the destructor puts the former value
    // back on leaving the scope.
    StallDefault guard(1);
    Serve("/stuck.bin", Pattern(1000));
    server->Stall("/stuck.bin");
    auto started = std::chrono::steady_clock::now();
    auto r = WebRequest::Get(Url("/stuck.bin"));
    r->DownloadToFile(Out("stuck.bin").string(), true);
    r = Fetch(std::move(r));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(r->Error().find("too slow"), std::string::npos) << r->Error();
    // The upper bound leaves slack above the one-second guard for slow machines, yet still shows
    // that the guard ended the transfer and not a longer time limit.
    EXPECT_LT(took, 5.0);
    EXPECT_FALSE(fs::exists(Out("stuck.bin"))) << "no body byte arrived, so no file was made";
}

TEST_F(WebRequestTest, HeadThenGetOfAFileReuseOneConnection) {
    Serve("/f.bin", Pattern(3000));
    Serve("/g.bin", Pattern(10));
    // Each transfer is finished before the next begins, which leaves the connection idle and free
    // to be used again; requests sent together could open several.
    auto head = Fetch(WebRequest::Head(Url("/f.bin")));
    auto get = WebRequest::Get(Url("/f.bin"));
    // This range covers the whole file but makes it a range request, which must not cost a new
    // connection.
    get->SetRequestHeader("Range", "bytes=0-");
    get = Fetch(std::move(get));
    auto other = Fetch(WebRequest::Get(Url("/g.bin")));
    EXPECT_EQ(get->Result(), WebRequestResult::Success);
    EXPECT_EQ(other->Result(), WebRequestResult::Success);
    EXPECT_EQ(server->ConnectionCount(), 1);
    for (const HttpRequest& req : server->Requests()) EXPECT_EQ(req.connection, 1) << req.method << " " << req.path;
}

TEST_F(WebRequestTest, RedirectsAreFollowedWithinLimitsAndOnlyToWebSchemes) {
    Serve("/target.txt", "arrived");
    auto redirect = [](std::string location) {
        // The location is captured by value because the returned handler is stored in the server
        // and runs after this factory call has returned.
        return [location](const HttpRequest&) {
            HttpResponse res;
            res.status = 302;
            res.headers.emplace_back("Location", location);
            return res;
        };
    };
    server->Handle("GET", "/moved", redirect("/target.txt"));
    server->Handle("GET", "/loop", redirect("/loop"));
    server->Handle("GET", "/to-file", redirect("file:///etc/hostname"));

    auto moved = Fetch(WebRequest::Get(Url("/moved")));
    EXPECT_EQ(moved->Result(), WebRequestResult::Success);
    EXPECT_EQ(moved->Text(), "arrived");
    // The Location header belonged to the 302 answer. Headers of an intermediate answer must be
    // cleared, or a caller could take them for those of the resource it got.
    EXPECT_EQ(moved->GetResponseHeader("Location"), std::nullopt) << "headers are the final answer's";

    auto loop = Fetch(WebRequest::Get(Url("/loop")));
    EXPECT_EQ(loop->Result(), WebRequestResult::ConnectionError);
    EXPECT_NE(loop->Error().find("redirect"), std::string::npos) << loop->Error();
    // The limit is five redirects, so the server sees 1 + 5 = 6 requests before the transfer is
    // given up.
    EXPECT_EQ(server->RequestCount("/loop"), 6) << "the first request and five redirects";

    // File URLs are accepted when the caller asks for them, but a web server must not be able to
    // steer a request to a local file; the target's content must not show up in the text.
    auto toFile = Fetch(WebRequest::Get(Url("/to-file")));
    EXPECT_EQ(toFile->Result(), WebRequestResult::ConnectionError);
    EXPECT_TRUE(toFile->Text().empty());
}

TEST_F(WebRequestTest, FileUrlsReadLocalFiles) {
    WriteFile(root / "local.txt", "local bytes");
    auto r = Fetch(WebRequest::Get("file://" + (root / "local.txt").string()));
    EXPECT_EQ(r->Result(), WebRequestResult::Success);
    EXPECT_EQ(r->Text(), "local bytes");
    // Reading a file involves no HTTP status, so the code is 0 even on success. Callers have to
    // judge by the result and not by the code.
    EXPECT_EQ(r->ResponseCode(), 0);
}

TEST_F(WebRequestTest, AnIdleLoopSleepsUntilTheAnswerArrives) {
    Serve("/late.txt", "late");
    server->SetDelay(0.3);
    auto r = WebRequest::Get(Url("/late.txt"));
    r->Send();
    // The count is taken after Send, so the difference covers just the frames run while waiting
    // for the delayed answer.
    int framesBefore = engine.Time().frameCount;
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.RunUntil([&] { return r->IsDone(); }, 30));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(took, 5.0) << "a finished transfer wakes the wait at once";
    // The answer is held back for 0.3 seconds; a loop that spun instead of sleeping could run far
    // more than 40 frames in that time.
    EXPECT_LT(engine.Time().frameCount - framesBefore, 40) << "no busy frames while waiting";
}

TEST_F(WebRequestTest, APostFromAnotherThreadWakesTheNetworkWait) {
    Serve("/slow", "x");
    // The stalled transfer keeps the engine waiting on the network without any traffic to wake it,
    // so the posted callback has to do that.
    server->Stall("/slow");
    auto r = WebRequest::Get(Url("/slow"));
    r->Send();
    engine.RunFrame();
    bool posted = false;
    std::thread poster([&] {
        // The pause gives the main thread time to enter its wait, so that the post arrives while
        // it sleeps and not before.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.Post([&] { posted = true; });
    });
    auto started = std::chrono::steady_clock::now();
    // The outcome is stored and checked after the join. An ASSERT here could return early and
    // destroy a joinable thread, which terminates the whole program.
    bool ok = engine.RunUntil([&] { return posted; }, 30);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    poster.join();
    EXPECT_TRUE(ok);
    EXPECT_LT(took, 5.0);
    // The held answer is let go so that the request can finish normally before the test ends.
    server->ReleaseStalls();
    ASSERT_TRUE(Wait(*r));
}

// What the transfer's callbacks run (the header decision, the download handler) may throw anything;
// it must never cross curl's C frames: the transfer aborts and its result keeps the reason.
TEST_F(WebRequestTest, AnythingThrownInsideTheTransferCallbacksEndsTheRequestWithTheReason) {
    Serve("/data.bin", Pattern(20000));
    struct Case {
        const char* label;
        std::function<BodyDisposition(const WebRequest&)> decide;
        const char* reason;
    };
    // The return types are spelled out because a lambda that just throws would be deduced to
    // return void and would not fit the decide signature. An int carries no message, hence the
    // generic reason.
    const Case cases[] = {
        {"standard exception",
         [](const WebRequest&) -> BodyDisposition { throw std::runtime_error("decision failed"); }, "decision failed"},
        {"anything else", [](const WebRequest&) -> BodyDisposition { throw 7; }, "unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = WebRequest::Get(Url("/data.bin"));
        r->DownloadToFile(Out("data.bin").string(), false);
        r->OnResponseHeaders(c.decide);
        r = Fetch(std::move(r));
        EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
        EXPECT_NE(r->Error().find(c.reason), std::string::npos) << r->Error();
    }
}

TEST_F(WebRequestTest, AnAnswerWithTooManyHeaderLinesIsRefused) {
    // The limit is 256, so the two rounds send 246 and 266 filler lines. The margin of 10 leaves
    // room for headers the server adds by itself, such as Content-Length, which would blur a test
    // at the exact limit.
    for (size_t lines : {ResponseHeaderLine::MAX_HEADERS - 10, ResponseHeaderLine::MAX_HEADERS + 10}) {
        SCOPED_TRACE(lines);
        HttpResponse answer{200, std::nullopt, {}, "body"};
        for (size_t i = 0; i < lines; ++i) answer.headers.emplace_back("X-Filler-" + std::to_string(i), "x");
        // The handler keeps its own copy of the answer because the local one is gone after this
        // round of the loop.
        server->Handle("GET", "/many", [answer](const HttpRequest&) { return answer; });
        auto r = Fetch(WebRequest::Get(Url("/many")));
        if (lines < ResponseHeaderLine::MAX_HEADERS) {
            EXPECT_EQ(r->Result(), WebRequestResult::Success);
            EXPECT_EQ(r->Text(), "body");
        } else {
            EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
            EXPECT_NE(r->Error().find("more than 256 header lines"), std::string::npos) << r->Error();
        }
    }
}

// A hostile server's error page: whatever its length, at most 64 KiB of it is kept, the cut is
// told once, and the request ends with the status as soon as the cap is reached (the server
// holds back the rest of the body, as an endless one would).
TEST_F(WebRequestTest, ErrorBodiesKeptInMemoryAreCutAt64KiBAndEndTheTransfer) {
    const uint64_t cap = WebRequest::MAX_ERROR_BODY_BYTES;
    struct Case {
        const char* name;
        int status;
        size_t bodySize;
        bool closeDelimited;
        bool toFile; // a file handler, which never receives an error body
        bool cut;
    };
    // The first two bodies are 8 MiB, far above the cap of 65536 bytes. The third is exactly as
    // long as the cap and must be kept whole, with no cut reported.
    const Case cases[] = {
        {"500 with a length", 500, 8 << 20, false, false, true},
        {"404 without a length, file request", 404, 8 << 20, true, true, true},
        {"exactly the cap", 503, static_cast<size_t>(cap), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The statuses differ between the cases, so each one gets its own path, such as
        // /hostile500, and its handler and stall do not mix with the others.
        const std::string path = "/hostile" + std::to_string(c.status);
        const std::string body = Pattern(c.bodySize);
        server->Handle("GET", path, [&c, &body](const HttpRequest&) {
            HttpResponse res;
            res.status = c.status;
            res.body = body;
            res.closeDelimited = c.closeDelimited;
            return res;
        });
        // The server stops after 1 MiB, which is past the cap but short of the 8 MiB body. A
        // client that waited for the end of the body would hang here instead of finishing with the
        // status.
        server->Stall(path, 1 << 20);
        // A fresh capture in each round keeps the warning count separate, so one case cannot be
        // credited with the warning of another.
        engine::ScopedLogCapture log;
        auto r = WebRequest::Get(Url(path));
        if (c.toFile) r->DownloadToFile(Out("never.bin").string(), false);
        r = Fetch(std::move(r));
        EXPECT_EQ(r->Result(), WebRequestResult::ProtocolError);
        EXPECT_EQ(r->ResponseCode(), c.status);
        // A position of 0 means that the error begins with the status line: neither the cut nor
        // the early end may replace it as the reason.
        EXPECT_EQ(r->Error().find("HTTP/1.1 " + std::to_string(c.status)), 0u) << r->Error();
        EXPECT_EQ(r->ErrorBodyCut(), c.cut);
        // For the third case substr returns the entire body, so one comparison serves both cut and
        // uncut pages.
        EXPECT_EQ(r->Text(), body.substr(0, static_cast<size_t>(cap)));
        EXPECT_EQ(log->Count(engine::LogLevel::Warning, "is longer than 65536 bytes"), c.cut ? 1u : 0u);
        EXPECT_FALSE(fs::exists(Out("never.bin")));
        // This lets the server send what it held back for this path before the next case starts.
        server->ReleaseStalls();
    }
}

TEST_F(WebRequestTest, ASmallerCapOfTheCallersOwnStillFailsTheStoreOfAnErrorBody) {
    server->Handle("GET", "/err", [](const HttpRequest&) {
        HttpResponse res;
        res.status = 500;
        res.body = Pattern(200000);
        return res;
    });
    auto r = WebRequest::Get(Url("/err"));
    // The caller's 1000 bytes are reached long before the built-in 65536, and the two limits act
    // differently: the built-in one trims the page and keeps the protocol error, while the
    // caller's own turns the result into a data processing error.
    r->SetMaxBodyBytes(1000);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
    // The flag reports a cut at the built-in cap, so it stays false even though just 1000 of the
    // 200000 bytes were kept.
    EXPECT_FALSE(r->ErrorBodyCut());
    EXPECT_EQ(r->Bytes().size(), 1000u);
}
