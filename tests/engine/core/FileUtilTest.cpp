/*
 * Runs the file helpers on real files in a scratch folder and compares contents, lengths and
 * folder listings afterwards. Failure cases check two things: that the error names the path
 * involved, and that the files already there are left as they were. One test kills a writing
 * process at random moments to check that a replace is all or nothing. Others cover folder trees,
 * links and copies through an open folder descriptor.
 */
#include "engine/core/FileUtil.h"
#include "support/ScratchDir.h"
#include "support/TestSeed.h"

#include "KilledWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

class FileUtilTest : public ::testing::Test {
protected:
    // Joins the text without tidying it, so forms such as "folder/" or "five/below" reach the
    // tested function unchanged.
    std::string PathOf(const std::string& name) const { return m_Dir + "/" + name; }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = PathOf(name);
        // Uses a plain stream, so that setup does not lean on AtomicWriteFile. The temporary
        // stream closes at the end of the statement, and so the bytes are on file before the path
        // is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_Dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted for comparison.
        // Subfolders are listed by name but not entered.
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::ScratchDir m_Scratch{"fileutiltest"};
    std::string m_Dir = m_Scratch.Path().string();
};

// Runs one expected error; the message must name `mustName` (a path) so a log line is useful.
template <typename F>
void ExpectErrorNaming(F&& call, const std::string& mustName) {
    // Filesystem errors from the standard library also derive from std::runtime_error and are
    // accepted here; other exception types escape and fail the test.
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& ex) {
        EXPECT_NE(std::string(ex.what()).find(mustName), std::string::npos) << ex.what();
    }
}

TEST_F(FileUtilTest, AtomicWriteCreatesAndReplacesWithoutLeavingTemporaries) {
    std::string target = PathOf("record.json");
    AtomicWriteFile(target, "first version, longer than the second");
    EXPECT_EQ(ReadFileBytes(target), "first version, longer than the second");
    // The explicit length of 6 keeps the embedded zero byte, at which a plain C string would end.
    // The content is also shorter than before, so leftovers of the first version would show.
    AtomicWriteFile(target, std::string("sec\0nd", 6));
    EXPECT_EQ(ReadFileBytes(target), std::string("sec\0nd", 6));
    AtomicWriteFile(target, "");
    EXPECT_EQ(FileLength(target), 0);
    EXPECT_EQ(Entries(), std::vector<std::string>{"record.json"});
}

TEST_F(FileUtilTest, AtomicWriteFailuresNameThePathAndLeaveTheFolderClean) {
    fs::create_directory(PathOf("taken"));
    // Makes the folder non-empty, so that a rename onto it can't succeed.
    Write("taken/inner", "x");
    const std::string cases[] = {
        PathOf("no-such-folder/file.txt"), // cannot create the temporary
        PathOf("taken"),                   // a folder is in the way of the rename
        PathOf("folder/"),                 // not a file name at all
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        ExpectErrorNaming([&] { AtomicWriteFile(path, "data"); }, path);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
    EXPECT_TRUE(DirectoryExists(PathOf("taken")));
}

// A writer killed at an arbitrary moment of a replace must leave one whole version behind, and
// never an older one than the last replace that had returned.
TEST_F(FileUtilTest, KilledWriterLeavesEitherTheOldOrTheNewContentWhole) {
    const std::string target = PathOf("state.bin");
    // The content can be rebuilt from its version number alone. Version 9 starts with "v9:", has
    // 50000 + 2 * 20000 = 90000 letters 'j', and finishes with ":end". Neighbouring versions
    // differ in length and letter, so a cut or mixed file can't match.
    auto content = [](long n) {
        std::string s = "v" + std::to_string(n) + ":";
        s.append(static_cast<size_t>(50000 + (n % 7) * 20000), static_cast<char>('a' + n % 26));
        return s + ":end";
    };
    // Version 0 makes sure that a whole file exists even if the first round's writer dies early.
    AtomicWriteFile(target, content(0));

    const testsupport::TestSeed seed;
    std::mt19937 rng(seed.Value());
    long base = 1;
    for (int round = 0; round < 8; ++round) {
        const int acksWanted = std::uniform_int_distribution<int>(1, 40)(rng);
        auto [acks, status] = testsupport::KillWriterMidWrite(rng, acksWanted, base,
                                                              [&](long n) { AtomicWriteFile(target, content(n)); });
        // A lower count means the writer stopped by itself, which would make the checks below
        // meaningless.
        ASSERT_EQ(acks, acksWanted) << "writer ended early, status " << status;

        std::string now = ReadFileBytes(target);
        ASSERT_GT(now.size(), 1u);
        // Skips the leading 'v'; parsing stops at the colon after the number.
        long n = std::strtol(now.c_str() + 1, nullptr, 10);
        EXPECT_EQ(now, content(n)) << "round " << round;
        // With base 1 and 5 acknowledged writes, versions 1 to 5 had returned, so at least 5 must
        // be there. A higher number is fine: a later replace may have finished before its
        // acknowledgement.
        EXPECT_GE(n, base + acks - 1) << "a replace that had returned was lost";
        // Starting above the version found means that an older file can't pass as a result of the
        // next round.
        base = n + 1;
    }
}

TEST_F(FileUtilTest, ReadFileBytesReturnsEveryByteAndNamesUnreadablePaths) {
    std::string bytes(300000, '\0');
    // Stepping by 7 goes through all 256 byte values, zero bytes and line ends included, so any
    // text handling would change the data.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    EXPECT_EQ(ReadFileBytes(Write("blob", bytes)), bytes);
    EXPECT_EQ(ReadFileBytes(Write("empty", "")), "");
    // A folder is tried as well as a missing path: it exists but has no bytes to read, and must
    // still give an error.
    for (const auto& path : {PathOf("missing"), m_Dir}) {
        SCOPED_TRACE(path);
        ExpectErrorNaming([&] { ReadFileBytes(path); }, path);
    }
}

TEST_F(FileUtilTest, ExistenceAndLengthTellFilesFromFoldersAndMissingPaths) {
    Write("five", "12345");
    fs::create_directory(PathOf("dir"));
    struct Case {
        std::string path;
        bool file;
        bool dir;
        int64_t length;
    };
    const Case cases[] = {
        {PathOf("five"), true, false, 5},
        {PathOf("dir"), false, true, -1},
        {PathOf("missing"), false, false, -1},
        {PathOf("five/below"), false, false, -1}, // a file used as a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.file);
        EXPECT_EQ(DirectoryExists(c.path), c.dir);
        // Folders and missing paths both give -1, which keeps them apart from an empty file with
        // length 0.
        EXPECT_EQ(FileLength(c.path), c.length);
    }
}

TEST_F(FileUtilTest, CreateAndRemoveFolderTrees) {
    const std::string deep = PathOf("a/b/c");
    CreateDirectories(deep);
    CreateDirectories(deep); // existing is fine
    EXPECT_TRUE(DirectoryExists(deep));
    Write("a/b/c/file", "x");
    Write("plain", "x");
    // A plain file in the way is an error, both as the last part of the path and as a parent.
    ExpectErrorNaming([&] { CreateDirectories(PathOf("plain")); }, PathOf("plain"));
    ExpectErrorNaming([&] { CreateDirectories(PathOf("plain/sub")); }, PathOf("plain/sub"));

    // A link into another tree is removed, never followed.
    fs::create_directory_symlink(PathOf("a/b"), PathOf("link"));
    RemoveAll(PathOf("link"));
    EXPECT_TRUE(FileExists(PathOf("a/b/c/file")));
    RemoveAll(PathOf("a"));
    EXPECT_FALSE(DirectoryExists(PathOf("a")));
    RemoveAll(PathOf("a")); // missing is fine
    RemoveAll(PathOf("plain"));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileUtilTest, CopyFileReplacesTheTargetWithTheWholeSource) {
    std::string big(3 * 1024 * 1024 + 5, '\0');
    // The low byte of i alone would repeat every 256 bytes. Mixing in i >> 9 changes the pattern
    // from one 512-byte block to the next, so a shifted or repeated block is noticed. The odd 5
    // bytes leave a partial block at the end.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i ^ (i >> 9));
    const std::string src = Write("src", big);
    const std::string dst = Write("dst", std::string(big.size() + 1000, 'z')); // longer: must shrink
    CopyFile(src, dst);
    EXPECT_EQ(ReadFileBytes(dst), big);
    CopyFile(Write("empty", ""), dst);
    EXPECT_EQ(FileLength(dst), 0);
    CopyFile(src, PathOf("new"));
    EXPECT_EQ(ReadFileBytes(PathOf("new")), big);
}

TEST_F(FileUtilTest, CopyFileErrorsNameThePathsAndNeverDestroyTheSource) {
    const std::string src = Write("src", "precious");
    fs::create_directory(PathOf("dir"));
    struct Case {
        std::string from, to;
    };
    const Case cases[] = {
        {PathOf("missing"), PathOf("out")},
        {src, PathOf("no-folder/out")},
        {src, PathOf("dir")},
        {src, src},
        {src, m_Dir + "/./src"}, // the same file under another name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        // The target must be named even when it is the source that is missing.
        ExpectErrorNaming([&] { CopyFile(c.from, c.to); }, c.to);
        // Checked after each case, above all for copying a file onto itself: opening the target
        // with truncation would empty the source.
        EXPECT_EQ(ReadFileBytes(src), "precious");
    }
    EXPECT_FALSE(FileExists(PathOf("out")));
}

// A copy into an open folder creates the file only where nothing stands: a link (dangling or
// not), a file or a folder at the name is left as it was and nothing it points at is written.
TEST_F(FileUtilTest, CopyFileToNewWritesOnlyAFileItCreated) {
    const std::string src = Write("src", "payload");
    const std::string outside = Write("outside", "untouched");
    fs::create_directory(PathOf("into"));
    fs::create_symlink(outside, PathOf("into/link"));
    fs::create_symlink(PathOf("nowhere"), PathOf("into/dangling"));
    Write("into/file", "old");
    fs::create_directory(PathOf("into/folder"));
    // The copy takes this descriptor and a bare name; the full path passed alongside is what the
    // error message must name.
    const int dir = ::open(PathOf("into").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    EXPECT_TRUE(CopyFileToNew(src, dir, "new", PathOf("into/new")));
    EXPECT_EQ(ReadFileBytes(PathOf("into/new")), "payload");
    for (const char* name : {"link", "dangling", "file", "folder"}) {
        SCOPED_TRACE(name);
        // An occupied name is an ordinary false, while a missing source, tried further down, is an
        // error.
        EXPECT_FALSE(CopyFileToNew(src, dir, name, PathOf(std::string("into/") + name)));
    }
    EXPECT_EQ(ReadFileBytes(outside), "untouched");
    // Creating the file through the dangling link would have made this one appear.
    EXPECT_FALSE(fs::exists(PathOf("nowhere")));
    EXPECT_EQ(ReadFileBytes(PathOf("into/file")), "old");
    ExpectErrorNaming([&] { CopyFileToNew(PathOf("missing"), dir, "other", PathOf("into/other")); },
                      PathOf("into/other"));
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(PathOf("into/other")));
    ::close(dir);
}

TEST_F(FileUtilTest, ParentFolderIsThePartBeforeTheLastSlash) {
    EXPECT_EQ(ParentFolder("a/b/c.txt"), "a/b");
    // Works on the text alone. A slash at the very start leaves nothing before it, so the result
    // is the same empty string as for a name without a slash.
    EXPECT_EQ(ParentFolder("/c.txt"), "");
    EXPECT_EQ(ParentFolder("c.txt"), "");
    EXPECT_EQ(ParentFolder("a/b/"), "a/b");
}

} // namespace
} // namespace engine
