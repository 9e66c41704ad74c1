#include "NetTestFixture.h"

#include "engine/net/FileDownloadPolicy.h"

using namespace engine;
using namespace nettest;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

namespace {
class FileDownloadPolicyTest : public NetTest {};
} // namespace

// Each case resumes a 1000-byte file of which L bytes lie on disk; the server may honour the
// range, ignore it, or answer a range that starts somewhere else.
TEST_F(FileDownloadPolicyTest, ResumedBodiesLandAtTheRightOffsetOrNowhere) {
    const std::string body = Pattern(1000);
    Serve("/f.bin", body);
    server->Handle("GET", "/shifted", [&](const HttpRequest&) {
        HttpResponse res;
        res.status = 206;
        res.headers.emplace_back("Content-Range", "bytes 500-999/1000");
        res.body = body.substr(500);
        return res;
    });
    server->Handle("GET", "/other-total", [&](const HttpRequest&) {
        HttpResponse res;
        res.status = 206;
        res.headers.emplace_back("Content-Range", "bytes 300-1199/1200");
        res.body = Pattern(1200).substr(300);
        return res;
    });
    struct Case {
        std::string name;
        std::string path;
        bool ignoreRange;
        std::string fileAfter;
        bool bodyInMemory;
    };
    const Case cases[] = {
        {"honoured range appends", "/f.bin", false, body, false},
        {"whole answer rewrites", "/f.bin", true, body, false},
        {"other offset is refused", "/shifted", false, body.substr(0, 300), true},
        {"other total is refused", "/other-total", false, body.substr(0, 300), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->IgnoreRange(c.ignoreRange);
        WriteFile(Out("f.bin"), body.substr(0, 300));
        auto r = WebRequest::Get(Url(c.path));
        r->SetRequestHeader("Range", "bytes=300-");
        r->DownloadToFile(Out("f.bin").string(), true);
        FileDownloadPolicy{300, 1000}.ApplyTo(*r);
        r = Fetch(std::move(r));
        EXPECT_EQ(r->Result(), WebRequestResult::Success);
        EXPECT_EQ(ReadFile(Out("f.bin")), c.fileAfter);
        EXPECT_EQ(r->Bytes().empty(), !c.bodyInMemory);
    }
}

TEST_F(FileDownloadPolicyTest, AServerThatSendsMoreThanTheTotalIsCutOff) {
    server->Handle("GET", "/liar", [](const HttpRequest&) {
        HttpResponse res;
        res.body = Pattern(5000);
        res.closeDelimited = true; // no length announced, so only the cap can stop it
        return res;
    });
    auto r = WebRequest::Get(Url("/liar"));
    r->DownloadToFile(Out("liar.bin").string(), true);
    FileDownloadPolicy{0, 1000}.ApplyTo(*r);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
    EXPECT_EQ(ReadFile(Out("liar.bin")), Pattern(1000));
}
