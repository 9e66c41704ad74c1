// The first-run extraction through the start routine: list shapes and progress, unsafe or
// missing entries, an interrupted extraction, a missing packaged record, and the Android package
// read through "jar:file://" addresses.
#include "UpdateFlowFixture.h"

#include "engine/core/LogSinks.h"
#include "support/ZipWriter.h"

using engine::LogLevel;
using namespace updatetest;

namespace {

// Packaged and served as the same text, so after a completed extraction the local record equals
// the server's.
const std::string RECORD = VersionJson(1, -1, 1);

// SetUp serves the version record and nothing more. Each test lays out its package first and then
// calls Launch, because the start reads whatever is there at that moment.
class FirstRunExtractionTest : public UpdateFlowFixture {
protected:
    void SetUp() override {
        UpdateFlowFixture::SetUp();
        ServeVersion(RECORD);
    }
};

TEST_F(FirstRunExtractionTest, ListShapesAndTheirProgress) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<FileSpec> expected;
        std::vector<float> progress;
    };
    const FileSpec a{"a.txt", "alpha"}, deep{"x/y/deep.txt", "deep"};
    // Progress starts at 0 and moves one step per distinct path, but is divided by the number of
    // listed entries. Two files give 0, 1/2, 1. A path listed twice makes three entries and two
    // steps, so the bar ends at 2/3. An empty list reports the 0 alone.
    const std::vector<Case> cases = {
        {"crlf and two folders deep", ListText({a, deep}, "\r\n"), {a, deep}, {0.0f, 0.5f, 1.0f}},
        {"path listed twice", ListText({a, deep, a}), {a, deep}, {0.0f, 1.0f / 3, 2.0f / 3}},
        {"empty list", "", {}, {0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package(c.expected, RECORD);
        // Written after Package, so that the case's exact text, with its line ends and repeats, is
        // the list the start reads.
        Spit(PackagedFolder() / "files.txt", c.list);
        Launch();
        ASSERT_TRUE(RunUntilEnded());
        EXPECT_EQ(done, 1);
        for (const auto& f : c.expected) EXPECT_EQ(Slurp(DataFolder() / f.path), f.data) << f.path;
        EXPECT_EQ(Slurp(DataFolder() / "files.txt"), c.list);
        EXPECT_EQ(Slurp(DataFolder() / "version.txt"), RECORD);
        std::vector<float> got = ExtractionProgress();
        ASSERT_EQ(got.size(), c.progress.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.progress[i]) << i;

        // The run ends before its folders go. With the data folder removed there is no local
        // record, so the next case is a first run again.
        EndRun();
        fs::remove_all(DataFolder());
        fs::remove_all(PackagedFolder());
    }
}

TEST_F(FirstRunExtractionTest, UnsafeAndMissingEntriesAreLoggedAndSkipped) {
    const fs::path sentinel = root / "persistent" / "sentinel.txt";
    Spit(sentinel, "sentinel");
    Package({{"a.txt", "alpha"}, {"b.txt", "bravo"}}, RECORD);
    const std::string list = "../sentinel.txt|" + Md5("x") + "|1\n" + sentinel.string() + "|" + Md5("x") +
                             "|1\nmissing.txt|" + Md5("m") + "|1\n" +
                             ListText({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    Spit(PackagedFolder() / "files.txt", list);
    // Gives the climbing entry a real source, so that it cannot fail merely because there is
    // nothing to copy.
    Spit(PackagedFolder() / ".." / "sentinel.txt", "packaged neighbour");

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(sentinel), "sentinel");
    EXPECT_EQ(Slurp(DataFolder() / "a.txt"), "alpha");
    EXPECT_EQ(Slurp(DataFolder() / "b.txt"), "bravo");
    // The error quotes the list line itself, so matching up to the first bar ties each message to
    // its entry.
    EXPECT_TRUE(log->Contains(LogLevel::Error, "line \"../sentinel.txt|"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "line \"" + sentinel.string() + "|"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "line \"missing.txt|"));
}

TEST_F(FirstRunExtractionTest, InterruptedExtractionStartsOverAtTheNextStart) {
    std::vector<FileSpec> files;
    for (int i = 0; i < 20; ++i) files.push_back({"f" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
    Package(files, RECORD);

    Launch();
    // Five reports are the opening 0 and four steps, so the run is cut at 4 of 20 files, well
    // before f19.txt.
    ASSERT_TRUE(engine.RunUntil([&] { return ExtractionProgress().size() == 5; }, 10.0));
    engine.DestroyAll(); // the app is closed
    RunFrames(3);
    // The record must not exist after a cut-off run: a version.txt here would make the half-filled
    // folder look complete to the next start.
    EXPECT_FALSE(fs::exists(DataFolder() / "version.txt"));
    EXPECT_FALSE(fs::exists(DataFolder() / "f19.txt"));

    // Not named in the list, so extracting over the old content would leave it there. Its absence
    // later shows that the folder was emptied first.
    Spit(DataFolder() / "junk.txt", "left by the cut-off run");
    EndRun();
    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(fs::exists(DataFolder() / "junk.txt"));
    for (const auto& f : files) EXPECT_EQ(Slurp(DataFolder() / f.path), f.data);
    EXPECT_FLOAT_EQ(ExtractionProgress().back(), 1.0f);
}

TEST_F(FirstRunExtractionTest, UnusablePackagedRecordEndsTheStartNamingTheFile) {
    struct Case {
        const char* name;
        bool localRecord;
        std::optional<std::string> packaged;
    };
    const Case cases[] = {{"missing on first run", false, std::nullopt},
                          {"not JSON on first run", false, "version one"},
                          {"missing beside a local record", true, std::nullopt}};
    const std::string packagedPath = (PackagedFolder() / "version.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package({{"a.txt", "alpha"}}, "");
        // A case without a value stands for an absent file, so the packaged record is removed
        // instead of written.
        if (c.packaged)
            Spit(packagedPath, *c.packaged);
        else
            fs::remove(packagedPath);
        if (c.localRecord) Local({}, RECORD);
        // Without this, the error of the previous case would satisfy the check below, since the
        // path is the same in each case.
        log->Clear();
        Launch();
        // Neither callback is expected, so there is no end to wait for and a fixed number of
        // frames is run instead.
        RunFrames(20);
        EXPECT_EQ(done + outdated, 0);
        EXPECT_TRUE(log->Contains(LogLevel::Error, "packaged version record \"" + packagedPath + "\""));
        EXPECT_EQ(fs::exists(DataFolder() / "version.txt"), c.localRecord);
        EXPECT_EQ(Requests("version.txt"), 0);

        EndRun();
        fs::remove_all(DataFolder());
    }
}

// On Android the packaged content lies inside the installed package, readable by web request only.
TEST_F(FirstRunExtractionTest, AndroidReadsThePackageThroughJarAddresses) {
    const fs::path apk = root / "base.apk";
    {
        // The block destroys the writer before Launch, so nothing reads the package while it is
        // still being written. The list names gone.txt, which is deliberately not added.
        testsupport::ZipWriter zip(apk.string());
        zip.File("assets/files.txt", ListText({{"a.txt", "alpha"}, {"lua/b.txt", "bravo"}, {"gone.txt", "g"}}));
        zip.File("assets/a.txt", "alpha").File("assets/lua/b.txt", "bravo").File("assets/version.txt", RECORD);
    }
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Application::SetDataPath(apk.string());

    Launch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Slurp(DataFolder() / "lua/b.txt"), "bravo");
    EXPECT_EQ(Slurp(DataFolder() / "version.txt"), RECORD);
    EXPECT_FALSE(fs::exists(DataFolder() / "gone.txt"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "line \"gone.txt|"));

    // The next start compares with the packaged record fetched from the package.
    Relaunch();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(log->Contains(LogLevel::Error, "www.text==================" + RECORD));
}

} // namespace
