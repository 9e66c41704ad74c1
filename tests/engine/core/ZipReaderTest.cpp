/*
 * Builds small archives with a test writer, then reads them back through the zip reader to check
 * order, types, names, contents and errors. The reader is a forward cursor: NextEntry moves to an
 * entry and fills in its description, and Read then delivers that entry's bytes until it returns
 * 0. ReadEntry is the one-call route to a single named file. Archives are closed before a reader
 * opens them, and the damage tests then overwrite bytes in the finished archive.
 */
#include "engine/core/ZipReader.h"
#include "support/ScratchDir.h"

#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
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

class ZipReaderTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (m_Dir / name).string(); }

    // Has to come before m_Dir, which is initialized from it.
    testsupport::ScratchDir m_Scratch{"zipreader"};
    fs::path m_Dir = m_Scratch.Path();
};

// Compressible but not trivial, so deflate produces several blocks.
std::string Text(size_t size) {
    std::string out;
    out.reserve(size);
    for (uint32_t i = 0; out.size() < size; ++i) {
        // The unsigned product wraps at 32 bits, which is well defined, so a given size yields the
        // same text on each call. Tests rely on this when they call Text again to get the expected
        // contents.
        out += "line " + std::to_string(i * 2654435761u % 1000) + ";";
    }
    // The last piece usually runs past the requested size, so the surplus is cut off.
    out.resize(size);
    return out;
}

// Collects the rest of the current entry. Only the n bytes reported by Read are appended, so a
// short read does no harm, and a return of 0 ends the loop.
std::string ReadAll(ZipReader& reader, size_t chunk) {
    std::string out;
    std::vector<char> buffer(chunk);
    while (size_t n = reader.Read(buffer.data(), buffer.size())) {
        out.append(buffer.data(), n);
    }
    return out;
}

// The stream is a temporary, so the file is complete and closed before the path is returned.
std::string WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

TEST_F(ZipReaderTest, EntriesComeInStoredOrderWithTypeAndSize) {
    std::string zip = PathOf("a.zip");
    {
        ZipWriter w(zip);
        w.File("zeta.txt", "zz", ZipMethod::Store)
            .Folder("dir/")
            .File("dir/alpha.bin", Text(100000))
            .Symlink("link", "/etc/passwd")
            .File("empty", "");
        w.Close();
    }
    struct Expected {
        std::string name;
        ZipEntryType type;
        int64_t size;
    };
    // The order is that of writing, not of names. The link reports size 0, not the 11 bytes of its
    // target path.
    const std::vector<Expected> expected = {{"zeta.txt", ZipEntryType::File, 2},
                                            {"dir/", ZipEntryType::Directory, 0},
                                            {"dir/alpha.bin", ZipEntryType::File, 100000},
                                            {"link", ZipEntryType::Symlink, 0},
                                            {"empty", ZipEntryType::File, 0}};
    ZipReader reader(zip);
    ZipEntry entry;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(entry.name, e.name);
        EXPECT_EQ(entry.type, e.type);
        EXPECT_EQ(entry.size, e.size);
    }
    EXPECT_FALSE(reader.NextEntry(entry));
    // The entry object merely serves as a one-byte buffer here; past the last entry nothing is
    // delivered into it.
    EXPECT_EQ(reader.Read(&entry, 1), 0u);
}

TEST_F(ZipReaderTest, NamesAreUtf8WithOrWithoutTheUtf8FlagAndTheProcessLocaleIsLeftAlone) {
    const std::vector<std::string> names = {"字体/新.txt", "café/naïve.txt", "ascii.txt"};
    for (ZipNames style : {ZipNames::Raw, ZipNames::Utf8Flagged}) {
        SCOPED_TRACE(style == ZipNames::Raw ? "raw" : "flagged");
        std::string zip = PathOf("names.zip");
        {
            ZipWriter w(zip, style);
            for (const std::string& name : names) {
                w.File(name, name);
            }
            w.Close();
        }
        ZipReader reader(zip);
        ZipEntry entry;
        for (const std::string& name : names) {
            ASSERT_TRUE(reader.NextEntry(entry));
            EXPECT_EQ(entry.name, name);
            // Contents equal the name, so a name paired with another entry's data would be caught.
            EXPECT_EQ(ReadAll(reader, 64), name);
        }
        // A C or C++ program starts in the "C" locale, so finding it here shows that decoding the
        // names did not switch the locale of the process.
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    }
}

TEST_F(ZipReaderTest, ReadDeliversTheWholeEntryInAnyChunkSize) {
    const std::string big = Text(300000);
    std::string zip = PathOf("big.zip");
    {
        ZipWriter w(zip);
        w.File("stored", big, ZipMethod::Store).File("deflated", big, ZipMethod::Deflate);
        w.Close();
    }
    // A chunk of 7 does not divide 300000, so the entry ends inside a chunk. A chunk of 1 MiB is
    // larger than the whole entry.
    for (size_t chunk : {size_t{7}, size_t{2048}, size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        ZipReader reader(zip);
        ZipEntry entry;
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(ReadAll(reader, chunk), big);
        ASSERT_TRUE(reader.NextEntry(entry));
        EXPECT_EQ(ReadAll(reader, chunk), big);
        // Reading again after the end keeps returning 0 and does not run on into other data.
        EXPECT_EQ(reader.Read(&entry, 1), 0u);
    }
}

TEST_F(ZipReaderTest, DamagedDataRaisesNamingEntryAndArchive) {
    for (ZipMethod method : {ZipMethod::Store, ZipMethod::Deflate}) {
        SCOPED_TRACE(method == ZipMethod::Store ? "stored" : "deflated");
        std::string zip = PathOf("bad.zip");
        {
            ZipWriter w(zip);
            w.File("ok.txt", "fine").File("bad.txt", Text(50000), method);
            w.Close();
        }
        // The overwrite hits the first four data bytes and leaves the headers intact. In the
        // stored entry only the contents change, so the checksum has to reveal it; in the deflated
        // one the first byte now selects a reserved block type.
        ZipWriter::Overwrite(zip, ZipWriter::EntryDataOffset(zip, "bad.txt"), "\xff\xff\xff\xff");
        ZipReader reader(zip);
        ZipEntry entry;
        ASSERT_TRUE(reader.NextEntry(entry));
        // An intact entry ahead of the damaged one is still delivered in full.
        EXPECT_EQ(ReadAll(reader, 2048), "fine");
        ASSERT_TRUE(reader.NextEntry(entry));
        try {
            // Moving to the damaged entry succeeds above; the error is due while its data is read.
            ReadAll(reader, 2048);
            ADD_FAILURE() << "damaged data was read without an error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("'bad.txt'"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(zip), std::string::npos) << e.what();
        }
    }
}

TEST_F(ZipReaderTest, OpeningWhatIsNotAReadableArchiveRaisesNamingTheFile) {
    const std::vector<std::string> paths = {PathOf("missing.zip"), WriteText(PathOf("text.zip"), "not a zip"),
                                            WriteText(PathOf("empty.zip"), ""), m_Dir.string()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        try {
            // Opening and the first NextEntry share one try block, so the error may come from
            // either step.
            ZipReader reader(path);
            ZipEntry entry;
            reader.NextEntry(entry);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST_F(ZipReaderTest, ReadEntryFindsFileEntriesByExactName) {
    std::string zip = PathOf("apk.zip");
    {
        ZipWriter w(zip);
        // The folder entry follows a file inside it, and the file looked up below comes last, so
        // the search must pass over other entries.
        w.File("assets/version.txt", "1.0.0").Folder("assets/").File("assets/files.txt", Text(70000));
        w.Close();
    }
    auto files = ZipReader::ReadEntry(zip, "assets/files.txt");
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(std::string(files->begin(), files->end()), Text(70000));

    // An absent name gives an empty optional, not an exception. "assets/" does exist in the
    // archive, but as a folder, and so counts as absent; a leading slash or a bare file name does
    // not match either.
    for (const char* absent : {"assets/missing.txt", "assets/", "assets", "/assets/version.txt", "version.txt"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(ZipReader::ReadEntry(zip, absent).has_value());
    }
    EXPECT_THROW(ZipReader::ReadEntry(PathOf("missing.apk"), "assets/version.txt"), std::runtime_error);

    // Damage to the entry throws, although the same lookup succeeded above, so callers can tell it
    // from an entry that is not there.
    ZipWriter::Overwrite(zip, ZipWriter::EntryDataOffset(zip, "assets/files.txt"), "\xff\xff\xff\xff");
    EXPECT_THROW(ZipReader::ReadEntry(zip, "assets/files.txt"), std::runtime_error);
}
