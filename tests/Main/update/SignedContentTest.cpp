// Signed content end to end against the test server: with RequireSignedContent on, a release is
// used only under a manifest signed by the configured key that lists the exact version record,
// lists and archive; tampering, rollback, expiry and a foreign key are each refused with nothing
// written and retried. With signing off the flow does not look for a manifest.
#include "UpdateFlowFixture.h"

#include "Main/update/ContentManifest.h"
#include "Main/update/ManifestVerifier.h"
#include "Main/update/SignedContentSettings.h"

#include "engine/core/WallClock.h"
#include "engine/hotcode/CodeSignature.h"
#include "support/ZipWriter.h"

#include <chrono>

using engine::CodeSignature;
using engine::LogLevel;
using engine::PlayerPrefs;
using namespace updatetest;

namespace {

// The two releases differ only in a.txt, so its content tells which release is in the data folder.
// lua/b.txt is the same in both.
const std::vector<FileSpec> CONTENT_V1 = {{"a.txt", "alpha one"}, {"lua/b.txt", "bravo one"}};
const std::vector<FileSpec> CONTENT_V2 = {{"a.txt", "alpha two"}, {"lua/b.txt", "bravo one"}};
const std::string LOCAL = VersionJson(1, 5, 3, {"poker"});

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(engine::WallClock::Now().time_since_epoch()).count();
}

void WriteHall(const fs::path& path, const std::vector<FileSpec>& files) {
    fs::create_directories(path.parent_path());
    testsupport::ZipWriter zip(path.string());
    for (const auto& f : files) zip.File(f.path, f.data);
}

} // namespace

// Every test here starts with signing required and the public key of a fresh pair configured. A
// test calls ServeRelease, then Sign, which digests the files as they are at that moment. Anything
// written to the server after Sign therefore disagrees with the manifest, and the tamper cases
// rely on that order.
class SignedContentTest : public UpdateFlowFixture {
protected:
    void SetUp() override {
        UpdateFlowFixture::SetUp();
        SignedContentSettings::RequireSignedContent = true;
        SignedContentSettings::SetManifestPublicKey(CodeSignature::ToHex(keys.publicKey));
        Package({}, LOCAL);
        Local(CONTENT_V1, LOCAL);
    }

    // A file update from list 3 to list 4, with its module list and archive.
    void ServeRelease(const std::string& version, const std::vector<FileSpec>& files) {
        ServeVersion(version);
        ServeList("files.txt", files);
        ServeList("poker.txt", {});
        // With this archive all four files that Sign lists are in place. Sign reads each of them,
        // so it has to come after this call.
        WriteHall(ContentFolder() / "Hall.zip", files);
    }
    // The manifest of what the server holds now, signed with secret.
    std::string Sign(int64_t serial, int64_t expires, const std::vector<uint8_t>& secret) {
        ContentManifest m;
        m.serial = serial;
        m.expires = expires;
        // Content files such as a.txt are not listed here. They are covered indirectly: the
        // manifest fixes the bytes of files.txt, and that list gives each file's digest.
        for (const char* name : {"version.txt", "files.txt", "poker.txt", "Hall.zip"})
            m.files[name] = ManifestEntry::Of(Slurp(ContentFolder() / name));
        const std::string text = m.ToJson();
        Spit(ContentFolder() / ContentManifest::FILE_NAME, text);
        // Signs exactly the text written above. Serialising the manifest a second time for the
        // signature would risk a difference in bytes.
        auto sig = CodeSignature::Sign(secret, std::vector<uint8_t>(text.begin(), text.end()));
        Spit(ContentFolder() / ContentManifest::SIGNATURE_NAME, std::string(sig.begin(), sig.end()));
        return text;
    }
    std::string Sign(int64_t serial) { return Sign(serial, Now() + 3600, keys.secretKey); }

    // Runs until the flow has refused twice (the second time after its pause), then a few frames.
    void ExpectRefusedTwice(const std::string& reason) {
        // Counts only error lines that contain the reason, so a refusal on other grounds does not
        // satisfy the wait.
        auto refusals = [&] {
            size_t n = 0;
            for (const auto& r : log->Records())
                if (r.level == LogLevel::Error && r.message.find(reason) != std::string::npos) ++n;
            return n;
        };
        ASSERT_TRUE(engine.RunUntil([&] { return refusals() >= 1; }, 20.0)) << "never refused: " << reason;
        // A refused release is tried again after a pause of a second, so moving the clock by 1.5
        // seconds brings the second attempt.
        clock->Advance(1.5);
        ASSERT_TRUE(engine.RunUntil([&] { return refusals() >= 2; }, 20.0)) << "not retried: " << reason;
        RunFrames(5);
        EXPECT_EQ(done, 0);
    }
    void ExpectNothingWritten() {
        // The local record has to stay as it was. Were it replaced, the next start would take the
        // refused release for the installed one.
        EXPECT_EQ(Slurp(DataFolder() / "version.txt"), LOCAL);
        EXPECT_NE(Slurp(DataFolder() / "a.txt"), "alpha two") << "unsigned bytes stayed in the data folder";
        EXPECT_NE(Slurp(DataFolder() / "a.txt"), "alpha EVL") << "unsigned bytes stayed in the data folder";
        EXPECT_FALSE(PlayerPrefs::HasKey("poker"));
        EXPECT_FALSE(fs::exists(TempArchive()));
    }

    // Initialised with the fixture object, before SetUp reads its public half. Each test gets its
    // own pair.
    engine::CodeKeyPair keys = CodeSignature::GenerateKeyPair();
};

TEST_F(SignedContentTest, ASignedReleaseIsUsedAndItsSerialKept) {
    // The record's second number is also 5, so no package archive is due and the update goes file
    // by file.
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeRelease(VersionJson(1, 5, 4, {"poker"}), CONTENT_V2);
    const int64_t serial = Now() + 10; // read once: the clock may pass a second while the update runs
    Sign(serial);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), VersionJson(1, 5, 4, {"poker"}));
    EXPECT_EQ(ManifestVerifier::HighestAcceptedSerial(), serial);
}

TEST_F(SignedContentTest, ASignedPackageArchiveIsExtracted) {
    ServeRelease(VersionJson(1, 6, 4, {"poker"}), CONTENT_V2); // no "ZipVersion" yet: the package
    Sign(7);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
    // The record says 6 and the stored value is 5, one less. The default of -100 keeps a key that
    // was never written from passing as a result.
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion", -100), 5);
}

enum class Tamper { ChangedList, ChangedFile, ChangedVersionRecord, Expired, AnotherKey, OlderArchive };

struct TamperCase {
    const char* name;
    Tamper tamper;
    std::string reason; // in the refusal line
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name. Without it the
// parameter would be shown as raw bytes.
void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.name; }

class SignedContentTamperTest : public SignedContentTest, public ::testing::WithParamInterface<TamperCase> {
protected:
    // Publishes the release and its manifest, then does to them what an attacker on the server could.
    void PublishTampered(Tamper tamper) {
        // Only the archive case takes the package route: its record says 6 and no "ZipVersion" is
        // stored. The others have 5 in both places, so they reach the lists and files.
        const bool package = tamper == Tamper::OlderArchive;
        if (!package) PlayerPrefs::SetInt("ZipVersion", 5);
        ServeRelease(VersionJson(1, package ? 6 : 5, 4, {"poker"}), CONTENT_V2);
        switch (tamper) {
        case Tamper::ChangedList:
            Sign(100);
            // The list is rewritten after signing, so its bytes no longer match the manifest's
            // entry for files.txt.
            ServeList("files.txt", {{"a.txt", "alpha evil"}, {"lua/b.txt", "bravo one"}});
            break;
        case Tamper::ChangedFile:
            Sign(100);
            // The same length as the listed file, so only its digest tells it apart.
            Spit(ContentFolder() / "a.txt", "alpha EVL");
            break;
        case Tamper::ChangedVersionRecord:
            Sign(100);
            // The signed record ended in 4 and this one ends in 5, so the server announces a
            // version that the manifest does not list.
            ServeVersion(VersionJson(1, 5, 5, {"poker"}));
            break;
        // Correctly signed with the configured key, but lapsed a second ago, so only the expiry
        // can cause the refusal.
        case Tamper::Expired: Sign(100, Now() - 1, keys.secretKey); break;
        // Serial, expiry and digests are all in order. Only the signing key differs from the
        // configured one.
        case Tamper::AnotherKey: Sign(100, Now() + 3600, CodeSignature::GenerateKeyPair().secretKey); break;
        case Tamper::OlderArchive:
            Sign(100);
            WriteHall(ContentFolder() / "Hall.zip", CONTENT_V1);
            break;
        }
    }
};

TEST_P(SignedContentTamperTest, IsRefusedWithNothingWrittenAndRetried) {
    const TamperCase& c = GetParam();
    PublishTampered(c.tamper);
    Launch();
    if (c.tamper == Tamper::OlderArchive) {
        // A refused archive is a failed update: nothing else in this run, the next start tries again.
        ASSERT_TRUE(engine.RunUntil([&] { return !failures.empty(); }, 20.0)) << "the archive was retried";
        EXPECT_NE(failures[0].find(c.reason), std::string::npos) << failures[0];
        // Twenty seconds of test time, far beyond the one-second pause after which the other
        // refusals are retried. A second request for the archive would show up in the count below.
        for (int i = 0; i < 20; ++i) {
            clock->Advance(1.0);
            RunFrames(2);
        }
        EXPECT_EQ(Requests("Hall.zip"), 1);
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_EQ(done, 0);
        // Storing the version would mark the package as installed, and the next start would not
        // fetch it again.
        EXPECT_FALSE(PlayerPrefs::HasKey("ZipVersion"));
        EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha one") << "the refused archive was extracted";
    } else {
        ExpectRefusedTwice(c.reason);
    }
    ExpectNothingWritten();
}

// The case name becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedContentTamperTest,
    ::testing::Values(TamperCase{"changedList", Tamper::ChangedList, "file list files.txt refused"},
                      TamperCase{"changedFile", Tamper::ChangedFile, "does not match its list: expected md5"},
                      TamperCase{"changedVersionRecord", Tamper::ChangedVersionRecord, "\"version.txt\" has"},
                      TamperCase{"expired", Tamper::Expired, "expired at"},
                      TamperCase{"anotherKey", Tamper::AnotherKey, "does not verify against the configured key"},
                      TamperCase{"olderArchive", Tamper::OlderArchive, "package Hall: archive refused: "}),
    [](const auto& tamper) { return std::string(tamper.param.name); });

TEST_F(SignedContentTest, ARefusedArchiveIsFetchedAgainOnlyAtTheNextStart) {
    ServeRelease(VersionJson(1, 6, 4, {"poker"}), CONTENT_V2);
    Sign(100);
    WriteHall(ContentFolder() / "Hall.zip", CONTENT_V1);
    Launch();
    ASSERT_TRUE(engine.RunUntil([&] { return !failures.empty(); }, 20.0));
    for (int i = 0; i < 20; ++i) {
        clock->Advance(1.0);
        RunFrames(2);
    }
    EXPECT_EQ(Requests("Hall.zip"), 1);

    // The right archive goes back first and is then signed, because the manifest takes its digest
    // from the file on disk. The serial rises with the new manifest.
    WriteHall(ContentFolder() / "Hall.zip", CONTENT_V2);
    Sign(101);
    Relaunch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    // The count runs across both starts: one request from the refused run and one from this run.
    EXPECT_EQ(Requests("Hall.zip"), 2);
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
}

TEST_F(SignedContentTest, AnArchiveWithoutALengthIsCappedAtTheManifestsSize) {
    ServeRelease(VersionJson(1, 6, 4, {"poker"}), CONTENT_V2);
    Sign(100);
    const std::string signedBytes = Slurp(ContentFolder() / "Hall.zip");
    // No length in either answer, and more bytes than the manifest lists.
    testsupport::HttpResponse unannounced;
    // The end of the body is marked by closing the connection, so the client gets no length to
    // check beforehand and has to count bytes as they arrive.
    unannounced.closeDelimited = true;
    server->Handle("HEAD", CONTENT + "Hall.zip",
                   [unannounced](const testsupport::HttpRequest&) { return unannounced; });
    // The HEAD handler already holds its own copy without a body. The GET answer starts with the
    // genuine archive and runs 200,000 bytes past it, so it crosses the cap set by the manifest's
    // size.
    unannounced.body = signedBytes + std::string(200000, 'z');
    server->Handle("GET", CONTENT + "Hall.zip", [unannounced](const testsupport::HttpRequest&) { return unannounced; });
    Launch();
    ASSERT_TRUE(engine.RunUntil([&] { return !failures.empty(); }, 20.0));
    EXPECT_NE(failures[0].find("passes the cap of " + std::to_string(signedBytes.size()) + " bytes"), std::string::npos)
        << failures[0];
    EXPECT_EQ(server->RequestCount(CONTENT + "Hall.zip", "GET"), 1);
    ExpectNothingWritten();
}

// An attacker who kept an older release and its genuine manifest serves them again.
TEST_F(SignedContentTest, AnOlderSignedReleaseIsRefusedAfterANewerOne) {
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeRelease(VersionJson(1, 5, 3, {"poker"}), CONTENT_V1);
    const fs::path old = root / "old-release";
    Sign(100);
    // Taken while the folder holds the release with its matching manifest and signature, so the
    // copy is valid in itself and only its serial is old.
    fs::copy(ContentFolder(), old, fs::copy_options::recursive);

    ServeRelease(VersionJson(1, 5, 4, {"poker"}), CONTENT_V2);
    Sign(200);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_EQ(done, 1);

    // The newer files are cleared first, so nothing of release 200 is left among the older ones.
    fs::remove_all(ContentFolder());
    fs::copy(old, ContentFolder(), fs::copy_options::recursive);
    Relaunch();
    ExpectRefusedTwice("manifest serial 100 is lower than 200");
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), VersionJson(1, 5, 4, {"poker"}));
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha two");
    // The refused manifest must not lower the stored serial, or the older release would be
    // accepted at the next attempt.
    EXPECT_EQ(ManifestVerifier::HighestAcceptedSerial(), 200);
}

TEST_F(SignedContentTest, AMissingManifestIsRetriedOncePerSecond) {
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeRelease(VersionJson(1, 5, 4, {"poker"}), CONTENT_V2);
    // Sign was not called, so the server has the release but no manifest or signature for it.
    Launch();
    ExpectRefusedTwice("content manifest refused: ");
    // One request for each of the two refusals. A higher count would mean that the flow asks again
    // without waiting.
    EXPECT_EQ(Requests("manifest.json"), 2);
    ExpectNothingWritten();
}

TEST_F(SignedContentTest, WithSigningOffNoManifestIsAskedFor) {
    // Undoes what SetUp switched on. The public key stays configured, so a key alone must not make
    // the flow look for a manifest.
    SignedContentSettings::RequireSignedContent = false;
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeRelease(VersionJson(1, 5, 4, {"poker"}), CONTENT_V2);
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Requests("manifest.json") + Requests("manifest.json.sig"), 0);
    EXPECT_FALSE(PlayerPrefs::HasKey(ManifestVerifier::SERIAL_KEY));
}

TEST_F(SignedContentTest, AnOversizedManifestIsCutOffAndRefused) {
    PlayerPrefs::SetInt("ZipVersion", 5);
    ServeRelease(VersionJson(1, 5, 4, {"poker"}), CONTENT_V2);
    Sign(100);
    // Replaces the signed manifest with blanks, 100 bytes over the maximum. The download limit is
    // MAX_BYTES + 1, so a manifest of exactly MAX_BYTES still fits, while this one is stopped
    // during the transfer.
    Spit(ContentFolder() / ContentManifest::FILE_NAME, std::string(ContentManifest::MAX_BYTES + 100, ' '));
    Launch();
    ExpectRefusedTwice("exceeds the limit of " + std::to_string(ContentManifest::MAX_BYTES + 1) + " bytes");
    ExpectNothingWritten();
}
