// The tools' ZIP writer, read back by the launcher's readers: the same entries give the same bytes
// in memory and in a file, each entry comes back as written, and every local header carries its
// sizes, so an archive cut before its directory still reads.
#include "tools/zip/ZipArchiveWriter.h"

#include "engine/assets/ByteSource.h"
#include "engine/assets/ZipDirectory.h"
#include "engine/assets/ZipEntryReader.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

using engine::ZipEntryType;
namespace fs = std::filesystem;

namespace {

// Bytes that deflate cannot shrink. The seed is fixed and the standard defines the sequence of
// mt19937, so each call gives the same bytes, and a shorter result is a prefix of a longer one.
std::string Noise(size_t size) {
    std::mt19937 rng(11);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

struct Item {
    std::string name;
    std::string data;
    ZipCompression compression;
    uint16_t method; // what it is stored with
};

// One item for each way to choose the method, where 8 is deflate and 0 is stored. Pattern text
// shrinks and is deflated, while noise under DeflateIfSmaller falls back to stored. Deflate keeps
// method 8 even for noise, and empty data has nothing to gain, so it is stored.
const std::vector<Item>& Items() {
    static const std::vector<Item> items = {
        {"text.txt", testsupport::Pattern(200000), ZipCompression::DeflateIfSmaller, 8},
        {"noise.bin", Noise(70000), ZipCompression::DeflateIfSmaller, 0},
        {"forced.bin", Noise(3000), ZipCompression::Deflate, 8},
        {"资源/stored.txt", testsupport::Pattern(5000, 1), ZipCompression::Store, 0},
        {"empty", "", ZipCompression::DeflateIfSmaller, 0},
    };
    return items;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ZipArchiveWriterTest : public ::testing::Test {
protected:
    // The items in memory, or in a file with each item's content streamed from a file of its own.
    std::string Write(bool toFile, ZipWriterOptions options = {}) {
        const std::string path = (m_Dir / "out.zip").string();
        ZipArchiveWriter writer = toFile ? ZipArchiveWriter(path, options) : ZipArchiveWriter(options);
        for (size_t i = 0; i < Items().size(); ++i) {
            const Item& item = Items()[i];
            if (toFile) {
                const fs::path source = m_Dir / ("source" + std::to_string(i));
                testsupport::WriteFile(source, item.data);
                writer.AddFile(item.name, source.string(), item.compression);
            } else {
                writer.Add(item.name, item.data, item.compression);
            }
        }
        // The folder and the link come after the items, so a reader that walks the archive in
        // order meets the items first, in the order of Items().
        writer.AddFolder("folder");
        writer.AddSymlink("link", "/etc/passwd");
        // The file is read back only after Finish, since the archive is complete only then; in the
        // memory case the returned bytes are the archive.
        std::vector<uint8_t> bytes = writer.Finish();
        return toFile ? testsupport::ReadFile(path) : Text(bytes);
    }

    // Must be declared before m_Dir, whose initialiser reads its path; members are initialised in
    // the order of their declaration.
    testsupport::ScratchDir m_Scratch{"zipwriter"};
    fs::path m_Dir = m_Scratch.Path();
};

std::unique_ptr<engine::ByteSource> Memory(const std::string& bytes) {
    return engine::ByteSource::FromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), "written.zip");
}

} // namespace

// Compares a repeated write as well as the file route, so neither the run nor the way content is
// supplied, whole or streamed, may show in the bytes.
TEST_F(ZipArchiveWriterTest, TheSameEntriesGiveTheSameBytesInMemoryAndInAFile) {
    const std::string memory = Write(false);
    EXPECT_EQ(Write(false), memory);
    EXPECT_EQ(Write(true), memory);
}

TEST_F(ZipArchiveWriterTest, EntriesReadBackAsWrittenWithTheMethodThatPays) {
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8 flagged" : "raw names");
        const std::string zip = Write(false, ZipWriterOptions{utf8, false});
        engine::ZipDirectory directory(Memory(zip));
        for (const Item& item : Items()) {
            SCOPED_TRACE(item.name);
            const engine::ZipDirectoryEntry* entry = directory.Find(item.name);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->method, item.method);
            // Bit 11 of the ZIP flags says that the name is UTF-8. The lookup by name must work
            // with the bit clear too, including for the name that is not ASCII.
            EXPECT_EQ((entry->flags & 0x800) != 0, utf8);
            EXPECT_EQ(Text(directory.Read(*entry)), item.data);
        }
        // Added as "folder" but found with a trailing slash, which is how ZIP marks a directory.
        ASSERT_NE(directory.Find("folder/"), nullptr);
        EXPECT_EQ(directory.Find("folder/")->type, ZipEntryType::Directory);
        ASSERT_NE(directory.Find("link"), nullptr);
        EXPECT_EQ(directory.Find("link")->type, ZipEntryType::Symlink);
        // A link's target is stored as the content of its entry.
        EXPECT_EQ(Text(directory.Read(*directory.Find("link"))), "/etc/passwd");
    }
}

TEST_F(ZipArchiveWriterTest, EveryLocalHeaderCarriesItsSizesSoACutArchiveStillReads) {
    const std::string zip = Write(true);
    // Cut inside the directory (its offset is in the end record): the reader goes by the local headers.
    size_t directory = 0;
    // The end record is 22 bytes when it has no comment, and the directory offset fills its bytes
    // 16 to 19, which start 6 bytes before the end of the archive. The value is little-endian, so
    // the loop begins at the highest byte: 10 02 00 00 gives 0x210, or 528.
    for (int i = 3; i >= 0; --i) directory = directory << 8 | static_cast<uint8_t>(zip[zip.size() - 6 + i]);
    // Keeping 10 bytes of the directory leaves its first header incomplete and drops the end
    // record.
    engine::ZipEntryReader reader(Memory(zip.substr(0, directory + 10)));
    engine::ZipEntry entry;
    for (const Item& item : Items()) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(entry.size, item.data.size());
        // The spare byte lets an entry that is too long show up as a mismatch, and gives the empty
        // entry a buffer that is not of zero length.
        std::string data(item.data.size() + 1, '\0');
        size_t got = 0;
        while (size_t n = reader.Read(data.data() + got, data.size() - got)) got += n;
        EXPECT_EQ(data.substr(0, got), item.data);
    }
}

TEST_F(ZipArchiveWriterTest, RefusesWhatNoReaderShouldMeet) {
    ZipArchiveWriter writer;
    writer.Add("a", std::string_view("1"));
    EXPECT_THROW(writer.Add("a", std::string_view("2")), std::runtime_error);
    EXPECT_THROW(writer.Add("", std::string_view("2")), std::runtime_error);
    // 0x10000 is 65536, one more than the 16-bit name length field of a ZIP header can hold.
    EXPECT_THROW(writer.Add(std::string(0x10000, 'n'), std::string_view("2")), std::runtime_error);
    try {
        writer.AddFile("b", (m_Dir / "missing").string());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
    // The refused calls, including the file that could not be read, must leave no entry behind.
    EXPECT_EQ(writer.EntryCount(), 1u);
    (void)writer.Finish();
    // Adding after Finish is a misuse of the writer, so it throws logic_error, unlike the
    // runtime_error for bad input.
    EXPECT_THROW(writer.Add("c", std::string_view("3")), std::logic_error);

    // The second option lets a name occur twice, which the default writer above refuses.
    ZipArchiveWriter tests(ZipWriterOptions{true, true});
    tests.Add("twice", std::string_view("1"));
    EXPECT_NO_THROW(tests.Add("twice", std::string_view("2")));
    // The constructor itself throws, so an output path that cannot be opened is known before any
    // entry is added.
    EXPECT_THROW(ZipArchiveWriter((m_Dir / "no/such/folder/x.zip").string()), std::runtime_error);
}
