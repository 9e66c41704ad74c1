/*
 * Builds small archives in a scratch folder, unpacks them through ZipUtilitys::UnzipFile and
 * checks both the files on disk and the log. Three endings are told apart: true, where single
 * entries may have been skipped with a warning; false, with an error logged; and an exception,
 * when the archive cannot be opened or the disk lacks space. A test closes its writer before
 * unpacking, and starts its log capture before the call whose messages it reads. The paths beside
 * the extraction folder serve as tripwires for entries that try to leave it.
 */
#include "Main/update/ZipUtilitys.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/LogSinks.h"
#include "support/ScratchDir.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using engine::LogLevel;
using testsupport::ZipMethod;
using testsupport::ZipWriter;
namespace fs = std::filesystem;

namespace {

// The start of the error logged when an extraction breaks off; tests look for it as a prefix and
// expect the cause after it.
const std::string ERROR_LINE = "==================+++++++++======";

// A missing file yields "<missing>" instead of an empty string, so an empty file that was
// extracted can be told from one that was not.
std::string Slurp(const fs::path& path) {
    if (!fs::is_regular_file(path)) {
        return "<missing>";
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives the same text for the same size, so a test can call it again for the expected value. The
// product wraps at 32 bits and is reduced to 0..976: the rows begin 0, 36, 5. Such text shrinks
// under deflate but not to almost nothing, which leaves room to damage it. The last row is cut to
// fit.
std::string Text(size_t size) {
    std::string out;
    for (uint32_t i = 0; out.size() < size; ++i) {
        out += "row " + std::to_string(i * 2654435761u % 977) + "\n";
    }
    out.resize(size);
    return out;
}

// A temporary folder holding the extraction folder "data", and beside it a sentinel file and
// a folder that no extraction may touch.
class ZipUtilitysTest : public ::testing::Test {
protected:
    // The extraction folder is named but not created, so a test that needs it beforehand makes it
    // itself.
    void SetUp() override {
        m_Scratch = std::make_unique<testsupport::ScratchDir>("ziputil");
        m_Root = m_Scratch->Path();
        m_Data = m_Root / "data";
        m_Sentinel = m_Root / "outside.txt";
        m_Outside = m_Root / "outside";
        Spit(m_Sentinel, "sentinel");
        fs::create_directories(m_Outside);
        m_Zip = (m_Root / "temp.zip").string();
    }
    void TearDown() override { m_Scratch.reset(); }

    // Reads m_Data at the time of the call, so a test may point it elsewhere first.
    bool Unzip() { return ZipUtilitys::UnzipFile(m_Zip, m_Data.string()); }

    void ExpectOutsideUntouched() {
        EXPECT_EQ(Slurp(m_Sentinel), "sentinel");
        EXPECT_TRUE(fs::is_empty(m_Outside));
    }

    std::unique_ptr<testsupport::ScratchDir> m_Scratch;
    fs::path m_Root, m_Data, m_Sentinel, m_Outside;
    std::string m_Zip;
};

} // namespace

TEST_F(ZipUtilitysTest, ExtractsFilesInStoredOrderCreatingOnlyTheFoldersTheyNeed) {
    // Three levels that do not exist yet, which the extraction has to create.
    m_Data = m_Root / "data" / "not" / "there";
    {
        ZipWriter w(m_Zip);
        // Rules in one archive: of two entries with one name the later wins, "x/../inside.txt"
        // lands in the root without creating x, and a folder entry alone creates nothing, so
        // "empty" must not appear.
        w.Folder("dir/")
            .File("dir/a.txt", "A")
            .File("deep/er/b.txt", "B", ZipMethod::Store)
            .File("字体/新.txt", "中文")
            .File("dup.txt", "first")
            .File("dup.txt", "second")
            .File("x/../inside.txt", "in")
            .Folder("empty/")
            .File("big.bin", Text(200000))
            .File("zero", "");
        w.Close();
    }
    engine::ScopedLogCapture log;
    EXPECT_TRUE(Unzip());

    EXPECT_EQ(Slurp(m_Data / "dir/a.txt"), "A");
    EXPECT_EQ(Slurp(m_Data / "deep/er/b.txt"), "B");
    EXPECT_EQ(Slurp(m_Data / "字体/新.txt"), "中文");
    EXPECT_EQ(Slurp(m_Data / "dup.txt"), "second");
    EXPECT_EQ(Slurp(m_Data / "inside.txt"), "in");
    EXPECT_EQ(Slurp(m_Data / "big.bin"), Text(200000));
    EXPECT_EQ(Slurp(m_Data / "zero"), "");
    EXPECT_FALSE(fs::exists(m_Data / "x"));
    EXPECT_FALSE(fs::exists(m_Data / "empty"));
    EXPECT_TRUE(log->Messages(LogLevel::Warning).empty());
    EXPECT_TRUE(log->Messages(LogLevel::Error).empty());
}

TEST_F(ZipUtilitysTest, OverwritesTheFilesItHoldsAndKeepsAllOthers) {
    // Longer than its replacement, so a file overwritten without being cut to length would keep a
    // tail of the old text.
    Spit(m_Data / "a.txt", "an older and much longer text");
    Spit(m_Data / "keep.txt", "keep");
    Spit(m_Data / "sub/keep.txt", "keep too");
    {
        ZipWriter w(m_Zip);
        w.File("a.txt", "new").File("sub/b.txt", "b");
        w.Close();
    }
    EXPECT_TRUE(Unzip());
    EXPECT_EQ(Slurp(m_Data / "a.txt"), "new");
    EXPECT_EQ(Slurp(m_Data / "sub/b.txt"), "b");
    EXPECT_EQ(Slurp(m_Data / "keep.txt"), "keep");
    EXPECT_EQ(Slurp(m_Data / "sub/keep.txt"), "keep too");
}

TEST_F(ZipUtilitysTest, NamesOutsideTheFolderOrMalformedAreSkippedWithAWarning) {
    // Not all of these leave the folder: "a//b.txt" stays inside but has an empty part.
    // "sub/../../outside.txt" steps up once more than it went down, unlike the accepted
    // "x/../inside.txt". The 20000 characters of the last name test the length of the log line.
    const std::vector<std::string> names = {
        "../outside.txt",  m_Sentinel.string(), "sub/../../outside.txt", "../outside/evil.txt",
        "..\\outside.txt", "a//b.txt",          "./../outside.txt",      "../" + std::string(20000, 'x')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::remove_all(m_Data);
        {
            ZipWriter w(m_Zip);
            // The bad entry sits between two good ones, so after.txt shows that skipping does not
            // end the extraction.
            w.File("before.txt", "1").File(name, "evil").File("after.txt", "2");
            w.Close();
        }
        engine::ScopedLogCapture log;
        EXPECT_TRUE(Unzip());
        EXPECT_EQ(Slurp(m_Data / "before.txt"), "1");
        EXPECT_EQ(Slurp(m_Data / "after.txt"), "2");
        ExpectOutsideUntouched();
        EXPECT_FALSE(fs::exists(m_Data / "a"));
        EXPECT_EQ(log->Count(LogLevel::Warning, "skipped entry"), 1u);
        for (const auto& r : log->Records())
            EXPECT_LT(r.message.size(), engine::Log::QUOTE_LIMIT + 200) << "names are quoted in bounded pieces";
    }
}

TEST_F(ZipUtilitysTest, LinksAreSkippedAndNeverWrittenThrough) {
    fs::create_directories(m_Data);
    fs::create_directory_symlink(m_Outside, m_Data / "planted");
    fs::create_symlink(m_Sentinel, m_Data / "f.txt");
    // Shares its data with the sentinel, so writing into h.txt in place would change the file
    // outside. The extraction must put a new file under that name.
    fs::create_hard_link(m_Sentinel, m_Data / "h.txt");
    {
        ZipWriter w(m_Zip);
        // The link entry is skipped, so "evil" is free when evil/x.txt comes and has to become a
        // real folder.
        w.Symlink("evil", m_Outside.string())
            .File("evil/x.txt", "through a link entry")
            .Symlink("s.txt", m_Sentinel.string())
            .File("planted/x.txt", "through a planted folder link")
            .File("f.txt", "through a planted file link")
            .File("h.txt", "replaces a hard link")
            .File("after.txt", "after");
        w.Close();
    }
    engine::ScopedLogCapture log;
    EXPECT_TRUE(Unzip());

    ExpectOutsideUntouched();
    // symlink_status looks at the entry itself; is_directory on the plain path would follow a link
    // and pass for a link to a folder too.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(m_Data / "evil")));
    EXPECT_EQ(Slurp(m_Data / "evil/x.txt"), "through a link entry");
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_Data / "s.txt")));
    EXPECT_TRUE(fs::is_symlink(m_Data / "f.txt"));
    EXPECT_EQ(Slurp(m_Data / "h.txt"), "replaces a hard link");
    EXPECT_EQ(Slurp(m_Data / "after.txt"), "after");
    // The quotes belong to the search: without them "evil" would also match a message about
    // evil/x.txt.
    for (const char* skipped : {"'evil'", "'s.txt'", "'planted/x.txt'", "'f.txt'"}) {
        EXPECT_EQ(log->Count(LogLevel::Warning, skipped), 1u) << skipped;
    }
    EXPECT_EQ(log->Messages(LogLevel::Warning).size(), 4u);
}

TEST_F(ZipUtilitysTest, DamageInTheThirdEntryKeepsTheFirstTwoLogsTheErrorAndReportsFailure) {
    struct Case {
        const char* label;
        ZipMethod method;
        std::function<void(const std::string&, uint64_t)> damage;
    };
    // The text is plain ASCII, so 0xff bytes surely alter the stored data. At the start of deflate
    // data, 0xff sets the block type bits to 11, which the format reserves. The cut also removes
    // the central directory at the archive's end, so the first two files can come out only if
    // entries are read from the front.
    const std::vector<Case> cases = {
        {"stored data with a bad checksum", ZipMethod::Store,
         [](const std::string& zip, uint64_t at) { ZipWriter::Overwrite(zip, at + 100, "\xff\xff\xff\xff"); }},
        {"deflated data that cannot be decoded", ZipMethod::Deflate,
         [](const std::string& zip, uint64_t at) { ZipWriter::Overwrite(zip, at, "\xff\xff\xff\xff"); }},
        {"archive cut off inside the entry", ZipMethod::Deflate,
         [](const std::string& zip, uint64_t at) { fs::resize_file(zip, at + 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_Data);
        {
            ZipWriter w(m_Zip);
            w.File("first.txt", "1").File("second.txt", "2").File("third.txt", Text(60000), c.method);
            w.File("fourth.txt", "4");
            w.Close();
        }
        c.damage(m_Zip, ZipWriter::EntryDataOffset(m_Zip, "third.txt"));

        engine::ScopedLogCapture log;
        EXPECT_FALSE(Unzip());
        EXPECT_EQ(Slurp(m_Data / "first.txt"), "1");
        EXPECT_EQ(Slurp(m_Data / "second.txt"), "2");
        // Entries behind the damaged one are not attempted, even where the archive itself is still
        // whole.
        EXPECT_FALSE(fs::exists(m_Data / "fourth.txt"));
        std::vector<std::string> errors = log->Messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(ERROR_LINE, 0), 0u) << errors[0];
        EXPECT_GT(errors[0].size(), ERROR_LINE.size() + 10) << "the error's message follows the line";
    }
}

TEST_F(ZipUtilitysTest, TargetThatCannotBeWrittenEndsExtractionLikeDamage) {
    // A folder where the file goes, and a file where a folder goes.
    for (const char* name : {"taken.txt", "blocker/x.txt"}) {
        SCOPED_TRACE(name);
        fs::remove_all(m_Data);
        // Both obstacles are set up in each pass; the entry's name decides which one is hit.
        fs::create_directories(m_Data / "taken.txt");
        Spit(m_Data / "blocker", "a file");
        {
            ZipWriter w(m_Zip);
            w.File("first.txt", "1").File(name, "x").File("last.txt", "3");
            w.Close();
        }
        engine::ScopedLogCapture log;
        EXPECT_FALSE(Unzip());
        EXPECT_EQ(Slurp(m_Data / "first.txt"), "1");
        EXPECT_FALSE(fs::exists(m_Data / "last.txt"));
        EXPECT_EQ(log->Count(LogLevel::Error, ERROR_LINE), 1u);
    }
}

TEST_F(ZipUtilitysTest, ArchiveThatCannotBeOpenedRaises) {
    Spit(m_Root / "garbage.zip", "this is no archive");
    // No archive at all raises instead of returning false, and leaves no error line, so a caller
    // has to handle both ways of failing.
    for (const fs::path& zip : {m_Root / "missing.zip", m_Root / "garbage.zip"}) {
        SCOPED_TRACE(zip.string());
        engine::ScopedLogCapture log;
        EXPECT_THROW((void)ZipUtilitys::UnzipFile(zip.string(), m_Data.string()), std::runtime_error);
        EXPECT_EQ(log->Count(LogLevel::Error, ERROR_LINE), 0u);
    }
}

TEST_F(ZipUtilitysTest, AnEntryExpandingBeyondTheRatioIsRefusedBeforeAnythingIsWritten) {
    UpdateSettings::Current().maxCompressionRatio = 20;
    {
        ZipWriter w(m_Zip);
        // 4 << 20 zero bytes, 4194304, deflate to a few thousand, a ratio far above 20. first.txt
        // comes earlier and is harmless, yet must not appear: the sizes are checked for the whole
        // archive before the first write.
        w.File("first.txt", "1").File("bomb.bin", std::string(4 << 20, '\0'), ZipMethod::Deflate);
        w.Close();
    }
    engine::ScopedLogCapture log;
    EXPECT_FALSE(Unzip());
    EXPECT_FALSE(fs::exists(m_Data / "first.txt"));
    EXPECT_FALSE(fs::exists(m_Data / "bomb.bin"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "declares 4194304 bytes"));
}

TEST_F(ZipUtilitysTest, TooLittleFreeSpaceFailsBeforeTheExtractionWithBothFigures) {
    // More than any disk has free; half the maximum leaves room for adding the archive's size
    // without wrapping round to a small number.
    UpdateSettings::Current().freeSpaceMargin = UINT64_MAX / 2;
    {
        ZipWriter w(m_Zip);
        w.File("first.txt", "1");
        w.Close();
    }
    // Written as try and catch because the text of the exception is checked too, which
    // EXPECT_THROW does not offer.
    try {
        (void)Unzip();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("not enough free space for the package extraction"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(m_Data / "first.txt"));
}
