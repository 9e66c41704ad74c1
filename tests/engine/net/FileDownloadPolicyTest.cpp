/*
 * Checks that a resumed download writes only bytes that belong at the file's current end, and that
 * a download stops at its expected total. The policy is given the bytes already on disk and the
 * full size, and is applied to a request after its target file is set and before it is sent. A
 * test server then answers correctly, ignores the range, or sends a range that does not fit. The
 * last test covers the parser for Content-Range values on its own.
 */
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
    // Answers with bytes 500 to 999 whatever was asked for. Appended to a file of 300 bytes, they
    // would land 200 bytes too early.
    server->Handle("GET", "/shifted", [&](const HttpRequest&) {
        HttpResponse res;
        res.status = 206;
        res.headers.emplace_back("Content-Range", "bytes 500-999/1000");
        res.body = body.substr(500);
        return res;
    });
    // Starts at the right offset, 300, but announces 1200 bytes in total where the policy expects
    // 1000, so it belongs to a different version of the file.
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
        // Written anew for each case, since an accepted answer changes the file.
        WriteFile(Out("f.bin"), body.substr(0, 300));
        auto r = WebRequest::Get(Url(c.path));
        // The offset 300 appears three times and must agree: as the length of the file, in this
        // header and as the policy's first value.
        r->SetRequestHeader("Range", "bytes=300-");
        r->DownloadToFile(Out("f.bin").string(), true);
        FileDownloadPolicy{300, 1000}.ApplyTo(*r);
        r = Fetch(std::move(r));
        // A refused answer still counts as a success. The refusal shows only in the untouched file
        // and in the body being kept in memory.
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
    // With nothing on disk and a total of 1000, the first 1000 of the 5000 bytes are kept and the
    // request then fails.
    FileDownloadPolicy{0, 1000}.ApplyTo(*r);
    r = Fetch(std::move(r));
    EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
    EXPECT_EQ(ReadFile(Out("liar.bin")), Pattern(1000));
}

TEST(ContentRangeTest, ParsesTheFormsAndRefusesRangesPastTheAnnouncedLength) {
    struct Case {
        const char* text;
        std::optional<uint64_t> start;
        std::optional<uint64_t> total;
        bool valid;
    };
    // Positions count from 0 and the end is inclusive, so a total of 1000 allows 999 as the last
    // byte and 500-1000 is refused. A "*" leaves either the range or the total unknown, but not
    // both. Signs and extra spaces are refused as well.
    const Case cases[] = {
        {"bytes 500-999/1000", 500, 1000, true},
        {"bytes 0-0/1", 0, 1, true},
        {"bytes 5-10/*", 5, std::nullopt, true},
        {"bytes */1000", std::nullopt, 1000, true},
        {"bytes 500-1000/1000", {}, {}, false}, // ends past the last byte
        {"bytes 5-10/3", {}, {}, false},
        {"bytes 10-5/100", {}, {}, false},
        {"bytes +5-10/100", {}, {}, false},
        {"bytes  5-10/100", {}, {}, false},
        {"bytes */*", {}, {}, false},
        {"items 0-1/2", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto range = engine::ContentRange::Parse(c.text);
        // Stops the test at a wrong verdict, so the optional is read below only when it holds a
        // value.
        ASSERT_EQ(range.has_value(), c.valid);
        if (!range) continue;
        EXPECT_EQ(range->start, c.start);
        EXPECT_EQ(range->total, c.total);
    }
}
