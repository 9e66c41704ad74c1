/*
 * Checks that ZipEntryReader walks an archive entry by entry, delivers the data in pieces and
 * reports damage with useful messages. Ordinary archives are written to a scratch directory with
 * ZipWriter; unusual layouts are put together byte by byte by BuildZip and read from memory. A
 * test calls NextEntry to move on and Read until it returns 0, mostly through ReadAll or
 * ReadEvery. Several layouts are read both with and without the central directory, since the
 * reader must then get by on the local headers. The helpers compute sizes and offsets from the zip
 * format, so a change to BuildZip's layout also affects the tests that cut or patch its output.
 */
#include "engine/assets/ZipEntryReader.h"

#include "support/ScratchDir.h"
#include "support/TestFiles.h"
#include "support/ZipWriter.h"
#include "tools/zip/ZipArchiveWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace engine;
using testsupport::ZipMethod;
using testsupport::ZipNames;
using testsupport::ZipWriter;
namespace fs = std::filesystem;

namespace {

class ZipEntryReaderTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (m_Dir / name).string(); }

    // Declared before m_Dir, which is initialised from it; members are built in declaration order.
    testsupport::ScratchDir m_Scratch{"zipreader"};
    fs::path m_Dir = m_Scratch.Path();
};

// Compressible but not trivial, so deflate produces several blocks.
std::string Text(size_t size) {
    std::string out;
    out.reserve(size);
    for (uint32_t i = 0; out.size() < size; ++i) {
        // The product wraps at 32 bits, which scatters the numbers: i = 0, 1, 2 give 0, 761, 226.
        // The text depends on nothing but the size, so a test can call Text again to get the
        // expected data.
        out += "line " + std::to_string(i * 2654435761u % 1000) + ";";
    }
    // The loop stops after a whole piece and may overshoot; this trims to the exact size.
    out.resize(size);
    return out;
}

// Takes a return value of 0 as the end of the entry, so chunk must not be 0, or the result would
// be empty for any entry. Errors from Read pass through to the caller, and what was read so far is
// dropped.
std::string ReadAll(ZipEntryReader& reader, size_t chunk) {
    std::string out;
    std::vector<char> buffer(chunk);
    while (size_t n = reader.Read(buffer.data(), buffer.size())) {
        out.append(buffer.data(), n);
    }
    return out;
}

std::string WriteText(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the path is handed to a reader.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::unique_ptr<ByteSource> Memory(const std::string& bytes, const std::string& name = "raw.zip") {
    return ByteSource::FromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), name);
}

// ---- archive layouts the tools' writer never produces, built byte by byte ----

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        // The mask 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied exactly when a one bit is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The final inversion undoes the starting value when there is no data: the CRC of an empty
    // entry is 0.
    return ~crc;
}

// Writes the lowest bytes of value, least significant first, as zip fields require. For example,
// 0x04034b50 with 4 bytes becomes 50 4b 03 04, which begins with "PK". Higher bytes are dropped
// silently.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Raw deflate data, taken from an archive of the tools' writer.
std::string Deflated(const std::string& data) {
    ZipArchiveWriter writer;
    writer.Add("x", data, ZipCompression::Deflate);
    const std::vector<uint8_t> zip = writer.Finish();
    // Offset 18 of the local header holds the compressed size. The last byte is widened to
    // unsigned before the shift, since shifting an int by 24 could reach its sign bit.
    const uint32_t size = zip[18] | (zip[19] << 8) | (zip[20] << 16) | (static_cast<uint32_t>(zip[21]) << 24);
    // The data starts at 31: a 30-byte local header plus the one-byte name "x". A longer name or
    // an extra field here would move it.
    return std::string(zip.begin() + 31, zip.begin() + 31 + size);
}

struct RawEntry {
    RawEntry(std::string n, std::string d, bool deflated = false, bool withDescriptor = false)
        : name(std::move(n)), data(std::move(d)), deflate(deflated), descriptor(withDescriptor) {}

    std::string name;
    std::string data;
    bool deflate = false;
    // The sizes and CRC-32 follow the data (the local header holds zeros; a stored entry keeps its
    // size there, as one common writer does).
    bool descriptor = false;
    bool descriptorSignature = true;
    // Sizes in ZIP64 extra fields (and a 64-bit descriptor).
    bool zip64 = false;
    // The high byte is the system that wrote the entry (3 is Unix), the low byte the zip version,
    // 20 for 2.0. The system decides how the attributes are read.
    uint16_t madeBy = (3 << 8) | 20;
    // For Unix the file mode sits in the upper 16 bits; 0100644 is a regular file.
    uint32_t attributes = 0100644u << 16;
    // Goes into both the local header and the directory record, after any ZIP64 field.
    std::string extra;
};

// Writes local headers and data to out while gathering the directory records separately, then
// appends these and the end record. Without the directory the result is exactly the leading part
// of the full archive, so its length tells tests where the directory begins.
std::string BuildZip(const std::vector<RawEntry>& entries, bool withDirectory = true) {
    std::string out, directory;
    for (const RawEntry& e : entries) {
        const std::string body = e.deflate ? Deflated(e.data) : e.data;
        const uint32_t crc = Crc32(e.data);
        std::string zip64Extra;
        // Field id 1, 16 bytes of content: the uncompressed size first, then the compressed one.
        // The header fields have the opposite order.
        if (e.zip64) {
            Put(zip64Extra, 1, 2);
            Put(zip64Extra, 16, 2);
            Put(zip64Extra, e.data.size(), 8);
            Put(zip64Extra, body.size(), 8);
        }
        // Taken before the header is written, because the directory points at the start of the
        // local header, not at the data.
        const uint64_t offset = out.size();
        Put(out, 0x04034b50, 4);
        Put(out, 20, 2);
        // Bit 3 of the flags (value 8) announces that the CRC and sizes follow the data.
        Put(out, (e.descriptor ? 8 : 0), 2);
        Put(out, e.deflate ? 8 : 0, 2);
        Put(out, 0, 4);
        Put(out, e.descriptor ? 0 : crc, 4);
        // All ones means that the real size is in the ZIP64 field. Otherwise a descriptor leaves
        // the compressed size at 0, and the next line does the same for the uncompressed size of
        // deflated entries. A stored "plain" with a descriptor thus gets 0 here and 5 there.
        Put(out, e.zip64 ? 0xFFFFFFFF : e.descriptor ? 0 : body.size(), 4);
        Put(out, e.zip64 ? 0xFFFFFFFF : e.descriptor && e.deflate ? 0 : e.data.size(), 4);
        Put(out, e.name.size(), 2);
        Put(out, zip64Extra.size() + e.extra.size(), 2);
        out += e.name + zip64Extra + e.extra + body;
        if (e.descriptor) {
            if (e.descriptorSignature) Put(out, 0x08074b50, 4);
            Put(out, crc, 4);
            // With ZIP64 the two sizes take 8 bytes each, so a descriptor with signature grows
            // from 16 to 24 bytes.
            Put(out, body.size(), e.zip64 ? 8 : 4);
            Put(out, e.data.size(), e.zip64 ? 8 : 4);
        }
        Put(directory, 0x02014b50, 4);
        Put(directory, e.madeBy, 2);
        Put(directory, 20, 2);
        Put(directory, e.descriptor ? 8 : 0, 2);
        Put(directory, e.deflate ? 8 : 0, 2);
        Put(directory, 0, 4);
        // The directory carries the true CRC and sizes even for entries with a descriptor, which
        // is why a reader that has the directory knows the size in advance.
        Put(directory, crc, 4);
        Put(directory, e.zip64 ? 0xFFFFFFFF : body.size(), 4);
        Put(directory, e.zip64 ? 0xFFFFFFFF : e.data.size(), 4);
        Put(directory, e.name.size(), 2);
        Put(directory, zip64Extra.size() + e.extra.size(), 2);
        Put(directory, 0, 6); // comment length, disk, internal attributes
        Put(directory, e.attributes, 4);
        Put(directory, offset, 4);
        directory += e.name + zip64Extra + e.extra;
    }
    if (!withDirectory) return out;
    const uint64_t at = out.size();
    out += directory;
    // The end record is 22 bytes long, as its comment is empty. Tests count back from the end of
    // the archive by that number.
    Put(out, 0x06054b50, 4);
    Put(out, 0, 4);
    Put(out, entries.size(), 2);
    Put(out, entries.size(), 2);
    Put(out, directory.size(), 4);
    Put(out, at, 4);
    Put(out, 0, 2);
    return out;
}

struct Seen {
    std::string name;
    ZipEntryType type;
    std::string data;
};

std::vector<Seen> ReadEvery(ZipEntryReader& reader) {
    // Each entry's data is read before NextEntry is called again, since the reader holds one
    // current entry at a time.
    std::vector<Seen> seen;
    ZipEntry entry;
    while (reader.NextEntry(entry)) seen.push_back({entry.name, entry.type, ReadAll(reader, 1000)});
    return seen;
}

} // namespace

TEST_F(ZipEntryReaderTest, EntriesComeInStoredOrderWithTypeAndSize) {
    std::string zip = PathOf("a.zip");
    {
        ZipWriter w(zip);
        w.File("zeta.txt", "zz", ZipMethod::Store)
            .Folder("dir/")
            .File("dir/alpha.bin", Text(100000))
            .Symlink("link", "/etc/passwd")
            .File("empty", "");
        // Closed before the reader opens the same path, so the archive on disk is complete.
        w.Close();
    }
    struct Expected {
        std::string name;
        ZipEntryType type;
        uint64_t size;
    };
    // The data of a symlink is its target, so "link" has size 11, the length of "/etc/passwd".
    const std::vector<Expected> expected = {{"zeta.txt", ZipEntryType::File, 2},
                                            {"dir/", ZipEntryType::Directory, 0},
                                            {"dir/alpha.bin", ZipEntryType::File, 100000},
                                            {"link", ZipEntryType::Symlink, 11},
                                            {"empty", ZipEntryType::File, 0}};
    ZipEntryReader reader(zip);
    ZipEntry entry;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        // Nothing is read between the calls, so NextEntry has to step over the unread data itself,
        // including the 100000 bytes of dir/alpha.bin.
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(entry.name, e.name);
        EXPECT_EQ(entry.type, e.type);
        EXPECT_EQ(entry.size, e.size);
    }
    EXPECT_FALSE(reader.NextEntry(entry));
    // The entry merely lends a byte of memory as a buffer; past the last entry Read returns 0.
    EXPECT_EQ(reader.Read(&entry, 1), 0u);
}

TEST_F(ZipEntryReaderTest, StoredOrderIsTheOrderOfTheDataNotOfTheDirectory) {
    std::string zip = BuildZip({{"first", "1"}, {"second", "2"}});
    // Swap the two directory records: each is 46 bytes plus a name of 5 or 6.
    const size_t dir = zip.size() - 22 - (46 + 5) - (46 + 6);
    // The swapped records take up the same 103 bytes, so the end record stays valid. Each record
    // keeps its own offset, and by that offset "first" still comes first.
    const std::string a = zip.substr(dir, 46 + 5), b = zip.substr(dir + 46 + 5, 46 + 6);
    zip.replace(dir, a.size() + b.size(), b + a);
    ZipEntryReader reader(Memory(zip));
    std::vector<Seen> seen = ReadEvery(reader);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "first");
    EXPECT_EQ(seen[1].data, "2");
}

TEST_F(ZipEntryReaderTest, NamesAreTheStoredUtf8WithOrWithoutTheFlag) {
    const std::vector<std::string> names = {"字体/新.txt", "café/naïve.txt", "ascii.txt"};
    for (ZipNames style : {ZipNames::Raw, ZipNames::Utf8Flagged}) {
        SCOPED_TRACE(style == ZipNames::Raw ? "raw" : "flagged");
        std::string zip = PathOf("names.zip");
        {
            ZipWriter w(zip, style);
            for (const std::string& name : names) {
                // The name doubles as the content, so a mix-up between entries would show.
                w.File(name, name);
            }
            w.Close();
        }
        ZipEntryReader reader(zip);
        ZipEntry entry;
        for (const std::string& name : names) {
            ASSERT_TRUE(reader.NextEntry(entry));
            EXPECT_EQ(entry.name, name);
            EXPECT_EQ(ReadAll(reader, 64), name);
        }
    }
}

TEST_F(ZipEntryReaderTest, WindowsNamesAndAttributesAreReadAsTheirWritersMeantThem) {
    // A Unicode path field counts only for the name it was written beside (its CRC-32 says which).
    auto unicodePath = [](const std::string& utf8, uint32_t crc) {
        std::string field;
        Put(field, 0x7075, 2);
        // The length covers one version byte, the four CRC bytes and the name: "字.txt" is 7 bytes
        // in UTF-8, giving 12.
        Put(field, 5 + utf8.size(), 2);
        field += '\1';
        Put(field, crc, 4);
        return field + utf8;
    };
    // The stored name is not valid UTF-8, so the right result can come only from the Unicode path
    // field, whose CRC matches these bytes.
    RawEntry gbk{"\xd7\xd6.txt", "a"};
    gbk.madeBy = 20; // MS-DOS
    gbk.extra = unicodePath("字.txt", Crc32(gbk.name));
    RawEntry stale{"stale.txt", "b"};
    // The CRC belongs to a different name, as if the entry had been renamed without updating the
    // field, so "other.txt" must be ignored.
    stale.extra = unicodePath("other.txt", Crc32("something else"));
    RawEntry dosFolder{"folder", ""};
    dosFolder.madeBy = 20;
    // 0x10 is the MS-DOS directory attribute. The name has no trailing slash, so the attribute
    // alone marks the folder.
    dosFolder.attributes = 0x10;
    RawEntry special{"fifo", ""};
    // The type bits 010000 mean a named pipe, which is neither file, folder nor link.
    special.attributes = 0010644u << 16;
    RawEntry noMode{"no-mode", "e"};
    // Written as a Unix entry but without any mode bits; this counts as a plain file.
    noMode.attributes = 0;
    // Backslashes become slashes when the name contains no forward slash. In "keep/back\\slash"
    // the separator is already clear, so the backslash is part of the name.
    const std::string zip =
        BuildZip({gbk, stale, {"sub\\dir\\c.txt", "c"}, {"keep/back\\slash", "d"}, dosFolder, special, noMode});
    ZipEntryReader reader(Memory(zip));
    std::vector<Seen> seen = ReadEvery(reader);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].name, "字.txt");
    EXPECT_EQ(seen[1].name, "stale.txt");
    EXPECT_EQ(seen[2].name, "sub/dir/c.txt");
    EXPECT_EQ(seen[3].name, "keep/back\\slash");
    EXPECT_EQ(seen[4].type, ZipEntryType::Directory);
    EXPECT_EQ(seen[5].type, ZipEntryType::Other);
    EXPECT_EQ(seen[6].type, ZipEntryType::File);
}

TEST_F(ZipEntryReaderTest, ReadDeliversTheWholeEntryInAnyChunkSize) {
    const std::string big = Text(300000);
    std::string zip = PathOf("big.zip");
    {
        ZipWriter w(zip);
        w.File("stored", big, ZipMethod::Store).File("deflated", big, ZipMethod::Deflate);
        w.Close();
    }
    // The sizes cover many tiny reads, an ordinary buffer, and one of 1048576 bytes that is larger
    // than the whole entry.
    for (size_t chunk : {size_t{7}, size_t{2048}, size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        ZipEntryReader reader(zip);
        ZipEntry entry;
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(ReadAll(reader, chunk), big);
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(ReadAll(reader, chunk), big);
        EXPECT_EQ(reader.Read(&entry, 1), 0u);
    }
}

TEST_F(ZipEntryReaderTest, DataDescriptorsAndZip64FieldsAreReadWithOrWithoutTheDirectory) {
    RawEntry deflated{"deflated.txt", Text(70000), true, true};
    RawEntry stored{"stored.txt", "plain", false, true};
    RawEntry bare{"bare.txt", Text(3000), true, true};
    // Without the signature the descriptor is 12 bytes instead of 16, and the reader has to tell
    // the two forms apart to find the next header.
    bare.descriptorSignature = false;
    RawEntry wide{"wide.txt", Text(5000), true, true};
    wide.zip64 = true;
    RawEntry big{"zip64.txt", "sixty-four"};
    big.zip64 = true;
    // The ten extra bytes of the shortened copy below hold the signature of the first directory
    // record, enough to recognise the end of the entries, while the end record is missing.
    const std::string whole = BuildZip({deflated, stored, bare, wide, big});
    // Cut inside the directory: the reader goes by the local headers and ends at the directory.
    const std::string local = whole.substr(0, BuildZip({deflated, stored, bare, wide, big}, false).size() + 10);
    for (bool withDirectory : {true, false}) {
        SCOPED_TRACE(withDirectory ? "central directory" : "local headers only");
        ZipEntryReader reader(Memory(withDirectory ? whole : local));
        ZipEntry entry;
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(entry.size.has_value(), withDirectory) << "the size follows the data";
        EXPECT_EQ(ReadAll(reader, 4096), deflated.data);
        // Skipped unread: the reader still finds where the next one begins.
        ASSERT_TRUE(reader.NextEntry(entry));
        // Steps over stored.txt onto bare.txt. Without the directory, the length of stored.txt
        // comes from the uncompressed size in its local header, since its compressed size there is
        // 0.
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(ReadAll(reader, 4096), bare.data);
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(ReadAll(reader, 4096), wide.data);
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(entry.name, "zip64.txt");
        EXPECT_EQ(ReadAll(reader, 4096), big.data);
        EXPECT_FALSE(reader.NextEntry(entry));
    }
}

TEST_F(ZipEntryReaderTest, DamagedDataRaisesNamingEntryAndArchive) {
    for (ZipMethod method : {ZipMethod::Store, ZipMethod::Deflate}) {
        SCOPED_TRACE(method == ZipMethod::Store ? "stored" : "deflated");
        std::string zip = PathOf("bad.zip");
        {
            ZipWriter w(zip);
            w.File("ok.txt", "fine").File("bad.txt", Text(50000), method);
            w.Close();
        }
        // Replaces the first four data bytes. In the stored entry the length still fits and the
        // CRC gives the damage away; in the deflated one, 0xff opens a block of a type that
        // deflate does not define.
        ZipWriter::Overwrite(zip, ZipWriter::EntryDataOffset(zip, "bad.txt"), "\xff\xff\xff\xff");
        ZipEntryReader reader(zip);
        ZipEntry entry;
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(ReadAll(reader, 2048), "fine");
        ASSERT_TRUE(reader.NextEntry(entry));
        try {
            ReadAll(reader, 2048);
            ADD_FAILURE() << "damaged data was read without an error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(zip), std::string::npos) << e.what();
        }
        // Reading again after the failure must raise again. A return value of 0 would look like a
        // normal end and pass a damaged entry off as complete.
        EXPECT_THROW(ReadAll(reader, 2048), std::runtime_error) << "a failed entry never ends cleanly";
    }
}

TEST_F(ZipEntryReaderTest, AnArchiveCutShortIsReadUpToTheDamage) {
    const std::vector<RawEntry> entries = {
        {"one.txt", Text(3000), true}, {"two.txt", "2"}, {"three.txt", Text(9000), true, true}, {"four.txt", "4"}};
    const std::string whole = BuildZip(entries);
    const std::string local = BuildZip(entries, false);
    // Just past the nine characters of the name, which is where the data starts, as this entry has
    // no extra field.
    const size_t third = local.find("three.txt") + 9;
    struct Case {
        const char* label;
        std::string bytes;
        size_t readable;
        const char* error; // empty: the reader ends cleanly
    };
    // In the garbage case, third - 9 - 30 goes back over the name and the fixed header to the
    // start of the third entry, leaving two whole entries. The cut inside the directory still
    // shows its first record, so the entries are known to be over and no error is due.
    const std::vector<Case> cases = {
        {"cut inside an entry's data", local.substr(0, third + 100), 2, "damaged compressed data (it ends early)"},
        {"cut between entries", local, 4, "without its central directory"},
        {"cut inside the directory", whole.substr(0, local.size() + 30), 4, ""},
        {"garbage after an entry", local.substr(0, third - 9 - 30) + "garbage!", 2, "no local header at offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipEntryReader reader(Memory(c.bytes));
        ZipEntry entry;
        size_t read = 0;
        try {
            while (reader.NextEntry(entry)) {
                EXPECT_EQ(ReadAll(reader, 512), entries[read].data);
                // Reached after ReadAll has returned, so an entry that fails halfway is not
                // counted.
                ++read;
            }
            EXPECT_STREQ(c.error, "");
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            // Searching for an empty string succeeds in any message, so the check above cannot
            // catch an error in the case that should end cleanly. This one does.
            EXPECT_NE(std::string(c.error), "") << e.what();
        }
        EXPECT_EQ(read, c.readable);
    }
}

TEST_F(ZipEntryReaderTest, LimitsAndLiesAreRefusedBeforeTheMemoryOrWorkTheyAskFor) {
    const std::string zeros(1 << 20, '\0');
    std::string lying = BuildZip({{"big.bin", Text(5000), true}});
    // The directory's uncompressed size of the entry: 400 MiB for a few kilobytes.
    const size_t central = lying.rfind(std::string("PK\x01\x02", 4));
    // Offset 24 of a directory record is the uncompressed size. 400 MiB is 0x19000000, written as
    // 00 00 00 19; deflate shrinks data by roughly 1000 to 1 at best, so these few kilobytes
    // cannot hold it.
    for (int i = 0; i < 4; ++i) lying[central + 24 + i] = static_cast<char>((400u << 20) >> (8 * i));
    ZipLimits small;
    // The zeros expand to 1048576 bytes, far past this limit, and the archives with three entries
    // exceed the limit of two.
    small.maxEntryBytes = 100000;
    small.maxEntries = 2;
    struct Case {
        const char* label;
        std::string bytes;
        ZipLimits limits;
        const char* error;
    };
    // With a directory the size is known and refused up front. The case without one has a
    // descriptor, so the limit can take effect only while data is being expanded. In the last
    // case, 30 bytes of header, 1 of name and 100 of data make 131, of which 80 are kept.
    const std::vector<Case> cases = {
        {"a declared size past the deflate bound", lying, {}, "declared size does not fit"},
        {"an entry larger than allowed", BuildZip({{"zeros", zeros, true}}), small, "is too large"},
        {"an unknown size expanding past the limit", BuildZip({{"zeros", zeros, true, true}}, false), small,
         "expands beyond 100000 bytes"},
        {"more entries than allowed", BuildZip({{"a", "1"}, {"b", "2"}, {"c", "3"}}), small, "too many entries"},
        {"more local headers than allowed", BuildZip({{"a", "1"}, {"b", "2"}, {"c", "3"}}, false), small,
         "too many entries"},
        {"a stored entry past the archive's end",
         BuildZip({{"a", Text(100)}}, false).substr(0, 80),
         {},
         "data lies outside the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            // The constructor is inside the try block too, as a limit may already be hit while the
            // archive is being opened.
            ZipEntryReader reader(Memory(c.bytes), c.limits);
            ReadEvery(reader);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST_F(ZipEntryReaderTest, OpeningWhatIsNotAReadableArchiveRaisesNamingTheFile) {
    // Covers a missing file, one that is not an archive, an empty one and a directory. Each must
    // fail in the constructor, before any entry is asked for.
    const std::vector<std::string> paths = {PathOf("missing.zip"), WriteText(PathOf("text.zip"), "not a zip"),
                                            WriteText(PathOf("empty.zip"), ""), m_Dir.string()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        try {
            ZipEntryReader reader(path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST_F(ZipEntryReaderTest, ReadEntryFindsFileEntriesByExactName) {
    std::string zip = PathOf("apk.zip");
    {
        ZipWriter w(zip);
        w.File("assets/version.txt", "1.0.0").Folder("assets/").File("assets/files.txt", Text(70000));
        w.Close();
    }
    auto files = ZipEntryReader::ReadEntry(zip, "assets/files.txt");
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(std::string(files->begin(), files->end()), Text(70000));

    // "assets/" is in the archive but is a folder, and the other names differ by a missing slash,
    // an extra one or a missing folder. An absent entry gives an empty result, while an archive
    // that cannot be opened raises.
    for (const char* absent : {"assets/missing.txt", "assets/", "assets", "/assets/version.txt", "version.txt"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(ZipEntryReader::ReadEntry(zip, absent).has_value());
    }
    EXPECT_THROW(ZipEntryReader::ReadEntry(PathOf("missing.apk"), "assets/version.txt"), std::runtime_error);
    // The last argument limits the entry's size: 70000 bytes do not fit into 1000, and this raises
    // instead of returning a shortened result.
    EXPECT_THROW(ZipEntryReader::ReadEntry(zip, "assets/files.txt", 1000), std::runtime_error);

    // Done last, because it damages the archive that the checks above read.
    ZipWriter::Overwrite(zip, ZipWriter::EntryDataOffset(zip, "assets/files.txt"), "\xff\xff\xff\xff");
    EXPECT_THROW(ZipEntryReader::ReadEntry(zip, "assets/files.txt"), std::runtime_error);
}
