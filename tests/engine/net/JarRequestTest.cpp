/*
 * Reads entries of a zip package through the same request interface as HTTP, using URLs that name
 * an archive and an entry inside it. The fixture builds one package per test, and the requests are
 * completed by running engine frames. Successful reads must look like a normal answer, with body,
 * byte count and length header, and they must also work with HEAD and with a file as target.
 * Failures are reported as connection errors whose text helps to find the archive and the entry.
 */
#include "NetTestFixture.h"

#include "support/ZipWriter.h"

using namespace engine;
using namespace nettest;

namespace {

class JarRequestTest : public NetTest {
protected:
    // The base set-up runs first, since it creates the server and folders that the tests use.
    // Close ends the chain, so the package is finished before a request opens it.
    void SetUp() override {
        NetTest::SetUp();
        apk = (root / "base.apk").string();
        testsupport::ZipWriter(apk)
            .File("assets/version.txt", "{\"v\":1}")
            .File("assets/big.bin", Pattern(200000))
            .File("assets/stored.txt", "plain", testsupport::ZipMethod::Store)
            .Folder("assets/dir/")
            .Close();
    }
    std::string Jar(const std::string& archive, const std::string& entry) const {
        return "jar:file://" + archive + "!/" + entry;
    }
    std::string apk;
};

} // namespace

TEST_F(JarRequestTest, EntriesAreReadFromThePackageOnTheNextFrame) {
    struct Case {
        std::string entry;
        std::string content;
    };
    // Covers a small entry, one of 200000 bytes, and one that is stored without compression.
    const Case cases[] = {
        {"assets/version.txt", "{\"v\":1}"},
        {"assets/big.bin", Pattern(200000)},
        {"assets/stored.txt", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        auto r = WebRequest::Get(Jar(apk, c.entry));
        r->Send();
        // Sending must not complete the request at once, even for a local file; exactly one frame
        // later it has to be done.
        EXPECT_FALSE(r->IsDone());
        engine.RunFrame();
        ASSERT_TRUE(r->IsDone());
        EXPECT_EQ(r->Result(), WebRequestResult::Success);
        EXPECT_EQ(r->Text(), c.content);
        EXPECT_EQ(r->DownloadedBytes(), c.content.size());
        // There is no server, so this header is made from the entry's size. It is asked for in
        // lower case here and in mixed case in the next test, so the lookup must ignore case.
        EXPECT_EQ(r->GetResponseHeader("content-length"), std::to_string(c.content.size()));
    }
}

TEST_F(JarRequestTest, HeadAndFileHandlerWorkOnEntries) {
    auto head = Fetch(WebRequest::Head(Jar(apk, "assets/big.bin")));
    EXPECT_EQ(head->GetResponseHeader("Content-Length"), "200000");
    EXPECT_TRUE(head->Bytes().empty());

    // The old content must be replaced: with false as the second argument the download does not
    // append to it.
    WriteFile(Out("big.bin"), "stale");
    auto file = WebRequest::Get(Jar(apk, "assets/big.bin"));
    file->DownloadToFile(Out("big.bin").string(), false);
    file = Fetch(std::move(file));
    EXPECT_EQ(file->Result(), WebRequestResult::Success);
    EXPECT_EQ(ReadFile(Out("big.bin")), Pattern(200000));
}

TEST_F(JarRequestTest, MissingEntriesAndArchivesAreConnectionErrorsNamingBoth) {
    WriteFile(root / "not-a-zip.apk", "this is not an archive");
    struct Case {
        std::string name;
        std::string url;
        std::vector<std::string> mentions;
    };
    // The folder entry does exist in the package but has no content to read, so it fails like a
    // missing one. A URL without "!/" names no entry, so its error speaks of the malformed URL
    // instead.
    const Case cases[] = {
        {"missing entry", Jar(apk, "assets/nope.txt"), {apk, "assets/nope.txt"}},
        {"folder entry", Jar(apk, "assets/dir/"), {apk, "assets/dir/"}},
        {"missing archive", Jar((root / "gone.apk").string(), "assets/a.txt"), {"gone.apk", "assets/a.txt"}},
        {"not an archive", Jar((root / "not-a-zip.apk").string(), "a.txt"), {"not-a-zip.apk", "a.txt"}},
        {"no entry part", "jar:file://" + apk, {"Malformed jar URL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Fetch(WebRequest::Get(c.url));
        EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
        for (const std::string& m : c.mentions) EXPECT_NE(r->Error().find(m), std::string::npos) << r->Error();
    }
}
