// Content that must never be trusted: damaged and hostile archives, unsafe list paths, code with
// a missing, wrong or foreign signature, and a disk that fills up.
#include "EndToEndFixture.h"

#include "ZipWriter.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Md5.h"

#include "engine/prefs/PlayerPrefs.h"
#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

using namespace e2e;

namespace {
constexpr size_t MIB = 1024 * 1024;
}

// Version 1 goes into the app's package and version 2 only to the server, so the start has an
// update to make. The good archive is kept in memory, because the second half of the test puts it
// back to show that the failure left nothing that blocks a later start.
TEST_F(EndToEnd, ADamagedPackageIsAFailedUpdateAndTheNextStartTriesAgain) {
    harness->Publish(Base(), 1, 2, 1, false, true);
    ContentSource v2 = Base();
    v2.main["GameRes/events/winter.unity3d"] = Pattern(400000, 20);
    harness->Publish(v2, 1, 2, 2, true, false);
    const fs::path zip = harness->ContentDir() / "Hall.zip";
    std::string good = LauncherHarness::ReadFile(zip);
    uint64_t offset = testsupport::ZipWriter::EntryDataOffset(zip.string(), "GameRes/events/winter.unity3d");
    // The damage starts 10 bytes into the entry's data and replaces 64 bytes without changing the
    // length, so the archive's headers and directory still read and only the entry's content is
    // wrong.
    testsupport::ZipWriter::Overwrite(zip.string(), offset + 10, std::string(64, '\xff'));
    std::string before = LauncherHarness::ReadFile(harness->DataFolder() / "version.txt");
    EXPECT_EQ(Run(8), 5) << "a damaged archive ends the update with its cause";
    EXPECT_TRUE(LogHas("==================+++++++++======"));
    EXPECT_FALSE(fs::exists(harness->DataRoot() / "temp.zip")) << "the damaged download is not kept";
    ExpectRecordWhole();
    // The preferences are opened in the test's own process once the launcher has ended, and must
    // be closed again before the next Run() starts a launcher on the same data root.
    engine::PlayerPrefs::Open((harness->DataRoot() / "prefs.sqlite3").string());
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("ZipVersion")) << "the package is not recorded as done";
    engine::PlayerPrefs::Close();

    LauncherHarness::WriteFile(zip, good);
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
}

// Three ways out aim at the same sentinel: a path that climbs, an absolute path, and a link
// followed by a file written through it. The valid files come after them, so the run must end with
// 0 and a complete data folder in spite of the entries before.
TEST_F(EndToEnd, AHostileArchiveWritesNothingOutsideTheDataFolder) {
    harness->Publish(Base(), 1, 2, 1, false, true);
    harness->Publish(Base(), 1, 2, 2, true, false);
    const fs::path zip = harness->ContentDir() / "Hall.zip";
    std::string escape = "../../outside/sentinel.txt";
    {
        testsupport::ZipWriter w(zip.string());
        w.File(escape, "overwritten");
        w.File(sentinel.string(), "overwritten"); // absolute
        // The link has to come before "link/sentinel.txt": an extractor that created it would then
        // follow it out of the data folder when writing the next entry.
        w.Symlink("link", harness->Root().string() + "/outside");
        w.File("link/sentinel.txt", "overwritten");
        for (auto& [path, data] : Base().main) w.File(path, data);
        // Base() holds no code, so the published code file and its signature are copied in beside
        // its content.
        w.File("HotFix.dll.bytes", LauncherHarness::ReadFile(harness->ContentDir() / "HotFix.dll.bytes"));
        w.File("HotFix.dll.bytes.sig", LauncherHarness::ReadFile(harness->ContentDir() / "HotFix.dll.bytes.sig"));
        w.Close();
    }
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    EXPECT_FALSE(fs::is_symlink(harness->DataFolder() / "link"));
    EXPECT_EQ(harness->Mismatches("files.txt"), std::vector<std::string>{});
    // TearDown checks the sentinel.
}

TEST_F(EndToEnd, UnsafePathsInAFileListAreSkipped) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    harness->Publish(Base(), 1, -1, 2, true, false);
    const fs::path list = harness->ContentDir() / "files.txt";
    std::string text = LauncherHarness::ReadFile(list);
    // The new entries are appended directly, which relies on the list ending with a newline;
    // otherwise the first would merge with the last real entry.
    text += "../outside/sentinel.txt|00000000000000000000000000000000|9\n";
    text += "/tmp/absolute.bin|00000000000000000000000000000000|9\n";
    LauncherHarness::WriteFile(list, text);
    // A status of 0 shows that the two entries are passed over and not treated as files still
    // owed, which would keep the update from completing.
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    EXPECT_TRUE(LogHas("../outside/sentinel.txt"));
}

TEST_P(EndToEndEachRuntime, CodeWithAMissingWrongOrForeignSignatureNeverRuns) {
    struct Case {
        const char* name;
        // The harness is passed in and not captured, because each case below runs with a newly
        // built one.
        std::function<void(const fs::path& sig, LauncherHarness& h)> spoil;
    } cases[] = {
        {"missing", [](const fs::path& sig, LauncherHarness&) { fs::remove(sig); }},
        {"wrong",
         [](const fs::path& sig, LauncherHarness&) {
             std::string s = LauncherHarness::ReadFile(sig);
             // Flipping one bit of the sixth byte changes the signature whatever its value was and
             // keeps its length, so a check of the size alone would not notice.
             s[5] = static_cast<char>(s[5] ^ 0x40);
             LauncherHarness::WriteFile(sig, s);
         }},
        {"foreign",
         [](const fs::path& sig, LauncherHarness& h) {
             // Signed by a key the launcher was not told about.
             fs::path other = h.Root() / "other";
             fs::create_directories(other);
             testsupport::ChildProcess::Run(
                 {h.Tools().pack, "keygen", "--secret", (other / "s").string(), "--public", (other / "p").string()},
                 30);
             // The tool writes the signature beside its input, so a copy is signed. The result is
             // a proper signature over the very same code bytes, and only the key differs.
             fs::path copy = other / "HotFix.dll.bytes";
             fs::copy_file(h.ContentDir() / "HotFix.dll.bytes", copy);
             testsupport::ChildProcess::Run({h.Tools().pack, "sign", "--secret", (other / "s").string(), copy.string()},
                                            30);
             fs::copy_file(copy.string() + ".sig", sig, fs::copy_options::overwrite_existing);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp() once, so the loop tears down first and builds
        // anew. Each case gets its own folders and servers, the sentinel is checked between cases,
        // and the framework's final TearDown() ends the last one.
        TearDown();
        SetUp();
        harness->Publish(Base(), 1, -1, 1, false, true);
        harness->Publish(Base(), 1, -1, 2, true, false);
        fs::path sig = harness->ContentDir() / "HotFix.dll.bytes.sig";
        c.spoil(sig, *harness);
        // The sync brings the spoiled signature; the list must name its new digest to fetch it.
        std::string list = LauncherHarness::ReadFile(harness->ContentDir() / "files.txt");
        // The bar keeps the search to the whole name. The code file's own line,
        // "HotFix.dll.bytes|", does not match, as ".sig" is missing there.
        std::string line = "HotFix.dll.bytes.sig|";
        auto at = list.find(line);
        ASSERT_NE(at, std::string::npos);
        auto end = list.find('\n', at);
        std::string entry = fs::exists(sig)
                                ? line + engine::Md5File(sig.string()) + "|" + std::to_string(fs::file_size(sig))
                                : std::string();
        // The count includes the newline: with the line at 100 and its newline at 160, 61
        // characters go. A removed signature therefore loses its entry without leaving an empty
        // line, and a changed one gets exactly one line back.
        list.replace(at, end - at + 1, entry.empty() ? "" : entry + "\n");
        LauncherHarness::WriteFile(harness->ContentDir() / "files.txt", list);
        // Both releases are packed from the same module, so the packaged signature could vouch for
        // the served code. The file and its list entry are both taken out, which leaves the
        // spoiled one as the only source.
        fs::remove(harness->AppDir() / "StreamingAssets/HotFix.dll.bytes.sig");
        std::string packagedList = LauncherHarness::ReadFile(harness->AppDir() / "StreamingAssets/files.txt");
        auto p = packagedList.find(line);
        packagedList.erase(p, packagedList.find('\n', p) - p + 1);
        LauncherHarness::WriteFile(harness->AppDir() / "StreamingAssets/files.txt", packagedList);

        EXPECT_EQ(Run(), 1) << harness->LastLog();
        EXPECT_FALSE(LogHas("HotFix: started"));
        EXPECT_TRUE(LogHas("HotFix.dll.bytes")) << "the error names the file";
    }
}

// Puts the data root on a 24 MiB tmpfs, so that a 40 MiB file cannot fit. A skip in SetUp() still
// leads to TearDown(), and the flag tells it whether there is a mount to undo.
class DiskFull : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root; skipped";
        fs::path data = harness->DataRoot();
        if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=24m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); skipped";
        mounted = true;
    }
    void TearDown() override {
        // Unmounting comes before the base class drops the harness that owns the path. The lazy
        // form detaches the mount even if something still has a file open in it.
        if (mounted) ::umount2(harness->DataRoot().c_str(), MNT_DETACH);
        EndToEnd::TearDown();
    }
    // A remount changes the limit and keeps the contents, so the next start meets whatever the
    // failed one left behind.
    void Grow() { ASSERT_EQ(::mount("tmpfs", harness->DataRoot().c_str(), "tmpfs", MS_REMOUNT, "size=200m"), 0); }
    bool mounted = false;
};

TEST_F(DiskFull, ADownloadTheDiskCannotHoldIsSaidNotFetchedAndTheNextStartWithSpaceCompletes) {
    harness->Publish(Base(), 1, -1, 1, false, true);
    ContentSource v2 = Base();
    v2.main["big/too-big.bin"] = Pattern(40 * MIB, 30);
    harness->Publish(v2, 1, -1, 2, true, false);
    EXPECT_EQ(Run(6), 5) << "an unattended run waits a while for space, then ends saying so";
    // Appending an empty path gives the folder a trailing separator, which is how the message
    // quotes it.
    EXPECT_TRUE(LogHas("update failed: no space left on \"" + (harness->DataFolder() / "").string() + "\": "))
        << harness->LastLog();
    EXPECT_EQ(proxy->RequestCount(ContentPath("big/too-big.bin")), 0) << "fetched while the disk could not hold it";
    ExpectRecordWhole();
    const fs::path big = harness->DataFolder() / "big/too-big.bin";
    // A file may or may not have been left. If there is one, it must be a prefix of the real
    // content: an empty file passes, while a longer one fails because substr() stops at the real
    // end.
    if (fs::exists(big)) {
        std::string part = LauncherHarness::ReadFile(big);
        EXPECT_EQ(part, v2.main["big/too-big.bin"].substr(0, part.size())) << "only bytes that arrived, in place";
    }
    Grow();
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
}

TEST_F(DiskFull, DuringThePackageExtractionThenTheNextStartWithSpaceCompletes) {
    harness->Publish(Base(), 1, 6, 1, false, true);
    ContentSource v2 = Base();
    // Compresses to almost nothing, so the archive fits and its extraction does not.
    v2.main["big/zeros.bin"] = std::string(40 * MIB, '\0');
    harness->Publish(v2, 1, 6, 2, true, false);
    EXPECT_EQ(Run(8), 5) << harness->LastLog();
    // Either message will do: space may be found short before extraction begins, or run out while
    // it is under way. In both cases the archive must be gone and the record whole.
    EXPECT_TRUE(LogHas("not enough free space for the package extraction") ||
                LogHas("==================+++++++++======"));
    EXPECT_FALSE(fs::exists(harness->DataRoot() / "temp.zip"));
    ExpectRecordWhole();
    Grow();
    ASSERT_EQ(Run(), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
}
