// Files that come as patches or compressed, through the whole update flow against the test
// server: each case ends with the server's content in the data folder, and the server's version
// record is written only once every file is verified, whether the patch was used or a failure on
// the way fetched the whole file instead.
#include "UpdateFlowFixture.h"

#include "Main/update/ContentFiles.h"
#include "Main/update/ContentManifest.h"
#include "Main/update/PatchIndex.h"
#include "Main/update/SignedContentSettings.h"

#include "engine/core/WallClock.h"
#include "engine/core/Zstd.h"
#include "engine/hotcode/CodeSignature.h"

#include <chrono>
#include <limits>

using namespace updatetest;

namespace {

// The two records differ only in the last number, which is what makes the server's release newer
// than the local one.
const std::string V1 = VersionJson(1, -1, 1), V2 = VersionJson(1, -1, 2);

// A view into the string's own storage, so the string must outlive the span and stay unchanged
// while it is used.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Compresses data on its own, or as a patch when a base is given. The window is sized for both
// together, so that matches can reach back to the start of the base. With a smaller window the
// distant parts of the base would be out of reach and the patch would grow.
std::string Frame(const std::string& data, const std::string& base = {}) {
    std::string out;
    engine::Zstd::Options options;
    options.windowLog = engine::Zstd::WindowLogFor(data.size() + base.size());
    EXPECT_TRUE(engine::Zstd::Compress(Bytes(data), Bytes(base), options, std::numeric_limits<uint64_t>::max(),
                                       [&](std::span<const uint8_t> p) { out.append(p.begin(), p.end()); }));
    return out;
}

// A file with a few changed places: its patch is a few KiB.
std::string Changed(const std::string& old, int seed) {
    std::string s = old;
    s.replace(10000, 3000, Pattern(3000, seed));
    s.replace(150000, 2000, Pattern(2000, seed + 1));
    return s;
}

// Missing, Damaged and WrongBase change what PublishPatches puts on the server. BaseChanged and
// Cut leave the published files intact and are arranged on the test server by the test itself.
enum class Fault { None, Missing, Damaged, WrongBase, BaseChanged, Cut, Off };

} // namespace

class PatchUpdateTest : public UpdateFlowFixture {
protected:
    PatchUpdateTest() : UpdateFlowFixture(Time::Real) {}

    void SetUp() override {
        UpdateFlowFixture::SetUp();
        Package({}, V1);
        // Together with the list below this gives one file of each sort: big.bin is changed,
        // keep.txt is current and fresh.json is absent locally.
        Local({{"big.bin", oldBig}, {"keep.txt", "kept"}}, V1);
        ServeVersion(V2);
        ServeList("files.txt", {{"big.bin", newBig}, {"keep.txt", "kept"}, {"fresh.json", fresh}});
    }
    void TearDown() override {
        // The settings object is shared by the tests in the process, and one of them turns patches
        // off. Without this the tests after it would run without patches.
        UpdateSettings::Current().UsePatches = true;
        UpdateFlowFixture::TearDown();
    }

    // Named after the local copy as it stands now, so the path depends on localBig. PublishPatches
    // sets localBig first, before it asks for the path.
    std::string PatchPath() const { return PatchIndex::PatchPath(Md5(newBig), Md5(localBig)); }
    // Publishes the patch of big.bin, the compressed form of fresh.json and their index. With a
    // wrong base the index names the local copy as the base of a patch made from another version.
    void PublishPatches(Fault fault) {
        localBig = oldBig;
        // Only the local copy changes. The index then names its digest as the base, while the
        // patch below is still made from oldBig, so the lookup succeeds and the failure comes when
        // the patch is applied.
        if (fault == Fault::WrongBase) localBig.replace(40000, 100000, Pattern(100000, 41));
        WriteFile(DataFolder() / "big.bin", localBig);
        std::string patch = Frame(newBig, oldBig);
        PatchIndex index;
        if (fault == Fault::Damaged) {
            // The index keeps the size and digest of the intact patch, and the published bytes
            // differ in one byte in the middle. The length still agrees, so only the digest can
            // show the damage.
            std::string listed = patch;
            patch[patch.size() / 2] ^= 0x21;
            index.Add({PatchIndex::Kind::Patch, Md5(newBig), Size(newBig), Md5(localBig), PatchPath(), Size(listed),
                       Md5(listed)});
        } else {
            index.Add({PatchIndex::Kind::Patch, Md5(newBig), Size(newBig), Md5(localBig), PatchPath(), Size(patch),
                       Md5(patch)});
        }
        const std::string compressed = Frame(fresh);
        index.Add({PatchIndex::Kind::Whole,
                   Md5(fresh),
                   Size(fresh),
                   {},
                   PatchIndex::WholePath(Md5(fresh)),
                   Size(compressed),
                   Md5(compressed)});
        // An earlier case may have published this same path, because the path depends only on the
        // two digests. Not publishing would leave that file in place, so it is removed.
        if (fault != Fault::Missing)
            Publish(PatchPath(), patch);
        else
            fs::remove(ContentFolder() / PatchPath());
        Publish(PatchIndex::WholePath(Md5(fresh)), compressed);
        Publish(PatchIndex::FILE_NAME, index.ToText());
        // Kept for the cut download, which needs the patch's length to place the cut and to work
        // out the expected Range.
        patchBytes = patch.size();
    }
    static int64_t Size(const std::string& s) { return static_cast<int64_t>(s.size()); }

    bool ServerContentInPlace() const {
        return Slurp(DataFolder() / "big.bin") == newBig && Slurp(DataFolder() / "fresh.json") == fresh &&
               Slurp(DataFolder() / "keep.txt") == "kept";
    }
    // Runs the flow to its end, watching that the record never stands before every file does.
    void RunFlow() {
        Launch();
        ASSERT_TRUE(RunUntil(
            [&] {
                // Looked at on every poll, and the flag stays set once raised. A record written
                // too early is therefore still reported if the missing files arrive later.
                if (Slurp(DataFolder() / "version.txt") == V2 && !ServerContentInPlace()) recordedEarly = true;
                // Any ending stops the wait, including a failure, so that the checks below report
                // what happened instead of a timeout.
                return done + outdated > 0 || !failures.empty();
            },
            60))
            << "the flow did not end";
        EXPECT_EQ(done, 1);
        // The message is streamed only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(failures.empty()) << failures.front();
        EXPECT_TRUE(ServerContentInPlace());
        EXPECT_EQ(Slurp(DataFolder() / "version.txt"), V2);
        EXPECT_FALSE(recordedEarly) << "the record was written before every file was verified";
        EXPECT_TRUE(!fs::exists(ContentFiles::PatchFolder()) || fs::is_empty(ContentFiles::PatchFolder()))
            << "nothing is left in the patch folder";
    }
    // Searches everything logged since the last Clear, so a test that runs the flow repeatedly has
    // to clear the log between runs.
    bool Logged(const std::string& text) {
        for (const auto& r : log->Records())
            if (r.message.find(text) != std::string::npos) return true;
        return false;
    }

    // newBig and localBig are initialised from this member, so it must stay declared before them.
    const std::string oldBig = Pattern(300000, 5);
    const std::string newBig = Changed(oldBig, 20);
    std::string localBig = oldBig;
    // Repetitive JSON of more than 100,000 characters, which compresses well. The lambda runs once
    // per fixture, so the text can be const.
    const std::string fresh = [] {
        std::string json = "{";
        for (int i = 0; i < 8000; ++i) json += "\"key" + std::to_string(i) + "\": " + std::to_string(i * 7) + ",";
        return json + "\"end\": 0}";
    }();
    size_t patchBytes = 0;
    bool recordedEarly = false;
};

// All cases share one fixture, so each pass first rewinds what the previous one left behind, then
// publishes its own fault, starts a server and runs the flow. Whatever the fault, RunFlow demands
// the same final content. The checks after it tell which way the files came.
TEST_F(PatchUpdateTest, EveryWayAPatchCanFailEndsWithTheWholeFileAndTheServersContent) {
    struct Case {
        const char* name;
        Fault fault;
        bool patched;       // big.bin came as a patch
        const char* reason; // the line saying why it came whole
        int parallel = 1;   // downloads at once
    } cases[] = {
        {"patch used", Fault::None, true, ""},
        {"patch used, four downloads at once", Fault::None, true, "", 4},
        {"patch missing, four downloads at once", Fault::Missing, false, "the patch could not be downloaded", 4},
        {"patch missing on the server", Fault::Missing, false, "the patch could not be downloaded"},
        {"damaged patch", Fault::Damaged, false,
         "the patch could not be downloaded (the downloaded bytes do not match"},
        {"index naming a wrong base", Fault::WrongBase, false, "the patch: damaged data"},
        {"local file changed after the comparison", Fault::BaseChanged, false,
         "the local copy changed after the comparison"},
        {"cut and resumed patch download", Fault::Cut, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndRun();
        log->Clear();
        recordedEarly = false;
        // The previous case ended at V2 with every file in place. Without the old record and the
        // removal of fresh.json there would be no update left to run. PublishPatches puts big.bin
        // back.
        Spit(DataFolder() / "version.txt", V1);
        fs::remove(DataFolder() / "fresh.json");
        fs::remove_all(ContentFiles::PatchFolder());
        PublishPatches(c.fault);
        // A new server starts with no request counts and no handlers, so the exact counts below
        // belong to this case alone. Its address may differ, so the base URL is set again.
        server = std::make_unique<testsupport::TestServer>((root / "www").string());
        GameConfig::SetServerBaseUrl(server->BaseUrl());
        if (c.fault == Fault::BaseChanged) {
            const std::string patch = Slurp(ContentFolder() / PatchPath());
            const fs::path base = DataFolder() / "big.bin";
            // The patch is requested only after the comparison has chosen it, so editing big.bin
            // inside the handler places the change between comparison and use. Patch and path are
            // captured by value because the handler outlives this block.
            server->Handle("GET", ContentUrlPath(PatchPath()), [patch, base](const testsupport::HttpRequest&) {
                testsupport::WriteFile(base, "edited by someone else while the patch downloads");
                testsupport::HttpResponse r;
                r.body = patch;
                return r;
            });
        }
        // Drops the connection halfway through the patch. For a patch of 4000 bytes the first
        // answer ends after 2000, and the second request must ask for "bytes=2000-".
        if (c.fault == Fault::Cut) server->CutAfter(patchBytes / 2, ContentUrlPath(PatchPath()), 1);
        // Set in every case, so that four downloads in one case do not carry over into the next.
        UpdateSettings::Current().ParallelDownloads = c.parallel;

        RunFlow();
        // A patched file must cost no request for the whole one, and a failed patch exactly one,
        // with no repeated download.
        EXPECT_EQ(Requests("big.bin"), c.patched ? 0 : 1);
        EXPECT_EQ(Requests("fresh.json"), 0) << "the compressed form came instead";
        EXPECT_EQ(Requests("keep.txt", "HEAD"), 0);
        EXPECT_EQ(Logged("\"big.bin\" came as a patch"), c.patched);
        EXPECT_TRUE(Logged("\"fresh.json\" came as a compressed file"));
        if (!c.patched) {
            EXPECT_TRUE(Logged(std::string("\"big.bin\" is fetched whole: ") + c.reason));
        }
        if (c.fault == Fault::Cut) {
            EXPECT_EQ(Requests(PatchPath()), 2);
            EXPECT_EQ(server->LastRequest(ContentUrlPath(PatchPath())).Header("Range"),
                      "bytes=" + std::to_string(patchBytes / 2) + "-")
                << "the cut patch is resumed, not fetched again";
        }
    }
}

// The patch is much smaller than big.bin. If progress counted the bytes received, it would end
// well short of the total, so a used patch has to count as the full listed size.
TEST_F(PatchUpdateTest, APatchCountsTheFilesListedSizeAndTheViewSaysItCameAsAPatch) {
    PublishPatches(Fault::None);
    RunFlow();
    EXPECT_EQ(Requests(PatchPath()), 1);
    std::vector<float> fractions;
    bool patchCaption = false;
    for (const auto& m : messages) {
        if (m.text == "正在下载补丁:") patchCaption = true;
        // Both captions feed one list because they report the same overall progress. The last
        // value can come from either kind of download.
        if (m.text == "正在下载补丁:" || m.text == "正在下载资源:") fractions.push_back(m.fraction);
    }
    EXPECT_TRUE(patchCaption);
    ASSERT_FALSE(fractions.empty());
    EXPECT_FLOAT_EQ(fractions.back(), 1.0f) << "the listed sizes add up once every file is in place";
    for (float f : fractions) EXPECT_LE(f, 1.0f);
}

TEST_F(PatchUpdateTest, WithPatchesOffNoIndexIsAskedForAndFilesComeWhole) {
    PublishPatches(Fault::None);
    // The index and patch are already on the server, so the zero counts below come from the
    // setting and not from absent files.
    UpdateSettings::Current().UsePatches = false;
    RunFlow();
    EXPECT_EQ(Requests(PatchIndex::FILE_NAME), 0);
    EXPECT_EQ(Requests(PatchPath()), 0);
    EXPECT_EQ(Requests("big.bin"), 1);
    EXPECT_EQ(Requests("fresh.json"), 1);
}

// The manifest is made and signed over the genuine index, and only then is the index replaced.
// Refusing the index must not fail the update: RunFlow still expects the server's content, now
// fetched whole.
TEST_F(PatchUpdateTest, UnderSignedContentAForgedIndexIsRefusedAndFilesComeWhole) {
    PublishPatches(Fault::None);
    const engine::CodeKeyPair keys = engine::CodeSignature::GenerateKeyPair();
    SignedContentSettings::RequireSignedContent = true;
    SignedContentSettings::SetManifestPublicKey(engine::CodeSignature::ToHex(keys.publicKey));
    ContentManifest m;
    m.serial = 7;
    // Expiry is in seconds since the epoch, here an hour ahead, so that the manifest cannot lapse
    // during the run.
    m.expires =
        std::chrono::duration_cast<std::chrono::seconds>(engine::WallClock::Now().time_since_epoch()).count() + 3600;
    // The digests are taken from the files as published at this moment, so the index must be
    // changed only after this loop.
    for (const char* name : {"version.txt", "files.txt", PatchIndex::FILE_NAME})
        m.files[name] = ManifestEntry::Of(Slurp(ContentFolder() / name));
    const std::string text = m.ToJson();
    Publish(ContentManifest::FILE_NAME, text);
    auto sig = engine::CodeSignature::Sign(keys.secretKey, std::vector<uint8_t>(text.begin(), text.end()));
    Publish(ContentManifest::SIGNATURE_NAME, std::string(sig.begin(), sig.end()));
    // The server's index now names another patch than the signed one.
    std::string forged = Slurp(ContentFolder() / PatchIndex::FILE_NAME);
    // The added line has the seven fields of an index line and its genuine lines are untouched.
    // What gives the index away is that its bytes no longer match the manifest's entry.
    forged += "whole|" + std::string(32, 'e') + "|10|-|" + PatchIndex::WholePath(std::string(32, 'e')) + "|5|" +
              std::string(32, 'f') + "\n";
    Publish(PatchIndex::FILE_NAME, forged);

    RunFlow();
    EXPECT_TRUE(Logged("patches.idx refused: "));
    // The patch stays on the server under its usual path, yet must not be asked for, because the
    // index naming it was refused.
    EXPECT_EQ(Requests(PatchPath()), 0);
    EXPECT_EQ(Requests("big.bin"), 1);
    EXPECT_EQ(Requests("fresh.json"), 1);
}
