/*
 * Builds a ZIP archive front to back. The adding methods wrap their input in a bytes or file
 * source and pass it to AddEntry, which writes a placeholder local header, streams the content
 * through WriteData, then overwrites the header, because CRC and sizes are known only afterwards.
 * A record of each completed entry collects in m_Central, and Finish turns those records into the
 * central directory and end record. Entries must therefore be added before Finish, which works
 * once.
 */
#include "tools/zip/ZipArchiveWriter.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace {

// 1980-01-01 00:00, the earliest DOS time: nothing of the build machine leaks into the bytes.
constexpr uint16_t DOS_TIME = 0;
// Packed as years since 1980 from bit 9, month from bit 5 and day below, so 1 January 1980 is 33.
constexpr uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t UTF8_FLAG = 1 << 11;
constexpr uint16_t VERSION = 20;
// The high byte 3 names Unix as the host, so readers take the upper half of the external
// attributes as a Unix mode; the value is 0x0314.
constexpr uint16_t MADE_BY_UNIX = (3 << 8) | VERSION;
constexpr uint32_t FILE_MODE = 0100644, FOLDER_MODE = 040755, LINK_MODE = 0120777;
constexpr uint32_t DOS_FOLDER = 0x10;
// Stays 1 MiB under the 32-bit limit, because CheckSize runs after a write and offsets are stored
// in 32 bits.
constexpr uint64_t MAX_ARCHIVE = 0xFFFFFFFFull - (1u << 20);
constexpr size_t CHUNK = 64 * 1024;

// ZIP numbers are little-endian whatever the host: 0x0314 goes out as 14 03.
void Put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Continues a running CRC, so content can be fed in pieces. The callers pass at most CHUNK bytes,
// so the cast to uInt loses nothing.
uint32_t Crc(uint32_t crc, const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

} // namespace

// An entry's content, read in pieces and from the start again when it is stored after all.
class ZipArchiveWriter::EntrySource {
public:
    virtual ~EntrySource() = default;
    // Returns how many bytes were put in out, at most size. Both writing loops take 0 as the end
    // of the content.
    virtual size_t Read(uint8_t* out, size_t size) = 0;
    virtual void Rewind() = 0;
};

namespace {

// Views the caller's bytes without copying them, so they must outlive the source; the adding
// methods keep it only for the length of their call.
class BytesSource final : public ZipArchiveWriter::EntrySource {
public:
    explicit BytesSource(std::span<const uint8_t> data) : m_Data(data) {}
    size_t Read(uint8_t* out, size_t size) override {
        const size_t n = std::min(size, m_Data.size() - m_Pos);
        std::copy_n(m_Data.data() + m_Pos, n, out);
        m_Pos += n;
        return n;
    }
    void Rewind() override { m_Pos = 0; }

private:
    std::span<const uint8_t> m_Data;
    size_t m_Pos = 0;
};

class FileSource final : public ZipArchiveWriter::EntrySource {
public:
    explicit FileSource(const std::string& path) : m_Path(path), m_In(path, std::ios::binary) {
        if (!m_In) throw std::runtime_error("cannot read " + path);
    }
    size_t Read(uint8_t* out, size_t size) override {
        // The last piece usually comes up short, which sets the end and fail bits but not bad().
        // gcount() still tells what arrived, and a further read gives 0.
        m_In.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
        if (m_In.bad()) throw std::runtime_error("cannot read " + m_Path);
        return static_cast<size_t>(m_In.gcount());
    }
    void Rewind() override {
        // Reading to the end left the fail bit set, and seekg does nothing on a failed stream, so
        // the state is cleared first.
        m_In.clear();
        m_In.seekg(0);
        if (!m_In) throw std::runtime_error("cannot read " + m_Path);
    }

private:
    std::string m_Path;
    std::ifstream m_In;
};

} // namespace

ZipArchiveWriter::ZipArchiveWriter(ZipWriterOptions options) : m_Options(options) {}

ZipArchiveWriter::ZipArchiveWriter(const std::string& path, ZipWriterOptions options)
    : m_Out(path), m_Options(options) {}

ZipArchiveWriter::~ZipArchiveWriter() = default;

void ZipArchiveWriter::Add(const std::string& name, std::string_view text, ZipCompression compression) {
    Add(name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), compression);
}

void ZipArchiveWriter::Add(const std::string& name, std::span<const uint8_t> data, ZipCompression compression) {
    BytesSource source(data);
    AddEntry(name, source, compression, FILE_MODE);
}

void ZipArchiveWriter::AddFile(const std::string& name, const std::string& sourcePath, ZipCompression compression) {
    FileSource source(sourcePath);
    AddEntry(name, source, compression, FILE_MODE);
}

void ZipArchiveWriter::AddFolder(std::string name) {
    // The slash goes on before the duplicate check, so the folders "lib" and "lib/" count as the
    // same name.
    if (name.empty() || name.back() != '/') name += '/';
    BytesSource none({});
    AddEntry(name, none, ZipCompression::Store, FOLDER_MODE);
}

// A link's content is its target path; only LINK_MODE in the central directory marks it as a link.
void ZipArchiveWriter::AddSymlink(const std::string& name, const std::string& target) {
    BytesSource text(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(target.data()), target.size()));
    AddEntry(name, text, ZipCompression::Store, LINK_MODE);
}

void ZipArchiveWriter::CheckName(const std::string& name) {
    if (m_Finished) throw std::logic_error("the archive is finished");
    if (name.empty() || name.size() > 0xFFFF) throw std::runtime_error("bad entry name length");
    // The name is recorded even when duplicates are allowed; the option only stops a repeat from
    // being an error.
    if (!m_Names.insert(name).second && !m_Options.allowDuplicateNames)
        throw std::runtime_error("duplicate entry " + name);
    // The end record counts entries in 16 bits, so 65,535 is the most it can hold.
    if (m_Central.size() == 0xFFFF) throw std::runtime_error("too many entries for one archive");
}

uint16_t ZipArchiveWriter::Flags() const { return m_Options.utf8Names ? UTF8_FLAG : 0; }

void ZipArchiveWriter::CheckSize() const {
    if (m_Out.Position() > MAX_ARCHIVE) throw std::runtime_error("archive too large");
}

void ZipArchiveWriter::AddEntry(const std::string& name, EntrySource& source, ZipCompression compression,
                                uint32_t mode) {
    // Runs before anything is written, so a refused name leaves no bytes in the archive.
    CheckName(name);
    Record record;
    record.name = name;
    record.offset = m_Out.Position();
    record.mode = mode;
    // Written again with its sizes once the data is out.
    const std::vector<uint8_t> placeholder = LocalHeader(record);
    m_Out.Write(placeholder.data(), placeholder.size());
    const uint64_t dataStart = m_Out.Position();
    WriteData(source, compression != ZipCompression::Store, record);
    // A tie is stored too. An empty entry deflates to 2 bytes, and 2 >= 0, so it ends up stored.
    // Plain Deflate keeps its result even when it is larger.
    if (compression == ZipCompression::DeflateIfSmaller && record.compressed >= record.size) {
        // Cuts back to the end of the placeholder header, so the stored bytes replace the deflated
        // ones.
        m_Out.Truncate(dataStart);
        source.Rewind();
        WriteData(source, false, record);
    }
    const std::vector<uint8_t> header = LocalHeader(record);
    m_Out.WriteAt(record.offset, header.data(), header.size());
    // Comes last, so the central directory lists only entries whose data and header were written
    // in full.
    m_Central.push_back(std::move(record));
}

void ZipArchiveWriter::WriteData(EntrySource& source, bool deflate, Record& record) {
    // Starts the totals afresh, because a second, storing pass reuses the record of the deflating
    // one.
    record.crc = Crc(0, nullptr, 0);
    record.size = 0;
    if (deflate) {
        record.method = 8;
        Deflate(source, record);
        return;
    }
    record.method = 0;
    std::vector<uint8_t> chunk(CHUNK);
    while (size_t n = source.Read(chunk.data(), chunk.size())) {
        record.crc = Crc(record.crc, chunk.data(), n);
        record.size += n;
        m_Out.Write(chunk.data(), n);
        CheckSize();
    }
    record.compressed = record.size;
}

void ZipArchiveWriter::Deflate(EntrySource& source, Record& record) {
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's header and checksum, as ZIP
    // expects; the CRC is kept in the headers instead.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start deflating");
    // Frees zlib's state on every way out, including a throw from reading or writing. It is
    // declared after the initialization succeeded, so it never ends a stream that was not started.
    struct End {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};
    std::vector<uint8_t> in(CHUNK), out(CHUNK);
    const uint64_t start = m_Out.Position();
    int flush = Z_NO_FLUSH;
    // An empty read switches to Z_FINISH for one last pass without input. 100,000 bytes in memory
    // take three passes: 65,536, 34,464 and 0.
    while (flush != Z_FINISH) {
        const size_t n = source.Read(in.data(), in.size());
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        record.crc = Crc(record.crc, in.data(), n);
        record.size += n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        int rc = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            // Z_BUF_ERROR is not a failure here: it only means a call had nothing left to do, as
            // when the previous one exactly filled the output.
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflating failed");
            m_Out.Write(out.data(), out.size() - z.avail_out);
            CheckSize();
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    record.compressed = m_Out.Position() - start;
}

std::vector<uint8_t> ZipArchiveWriter::LocalHeader(const Record& r) const {
    std::vector<uint8_t> h;
    h.reserve(30 + r.name.size());
    // Goes out as the bytes 50 4B 03 04, the "PK" mark of a local header.
    Put32(h, 0x04034b50);
    Put16(h, VERSION);
    Put16(h, Flags());
    Put16(h, r.method);
    Put16(h, DOS_TIME);
    Put16(h, DOS_DATE);
    Put32(h, r.crc);
    Put32(h, static_cast<uint32_t>(r.compressed));
    Put32(h, static_cast<uint32_t>(r.size));
    Put16(h, static_cast<uint16_t>(r.name.size()));
    Put16(h, 0);
    h.insert(h.end(), r.name.begin(), r.name.end());
    return h;
}

std::vector<uint8_t> ZipArchiveWriter::Finish() {
    if (m_Finished) throw std::logic_error("the archive is finished");
    // Set before writing, so a Finish that fails halfway cannot be repeated and append a second
    // directory.
    m_Finished = true;
    const uint64_t dirOffset = m_Out.Position();
    for (const Record& c : m_Central) {
        std::vector<uint8_t> d;
        Put32(d, 0x02014b50);
        Put16(d, MADE_BY_UNIX);
        Put16(d, VERSION);
        Put16(d, Flags());
        Put16(d, c.method);
        Put16(d, DOS_TIME);
        Put16(d, DOS_DATE);
        Put32(d, c.crc);
        Put32(d, static_cast<uint32_t>(c.compressed));
        Put32(d, static_cast<uint32_t>(c.size));
        Put16(d, static_cast<uint16_t>(c.name.size()));
        // Extra field length, comment length, disk number and internal attributes, all unused.
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, 0);
        // The Unix mode takes the upper 16 bits and the DOS attributes the low byte: a file gives
        // 0x81A40000, a folder 0x41ED0010.
        Put32(d, (c.mode << 16) | (c.mode == FOLDER_MODE ? DOS_FOLDER : 0));
        Put32(d, static_cast<uint32_t>(c.offset));
        d.insert(d.end(), c.name.begin(), c.name.end());
        m_Out.Write(d.data(), d.size());
    }
    // With "a.txt" holding 3 stored bytes as the only entry, the directory starts at 38 and takes
    // 46 + 5 = 51 bytes; the 22-byte end record brings the archive to 111.
    const uint64_t dirSize = m_Out.Position() - dirOffset;
    std::vector<uint8_t> e;
    Put32(e, 0x06054b50);
    Put16(e, 0);
    Put16(e, 0);
    Put16(e, static_cast<uint16_t>(m_Central.size()));
    Put16(e, static_cast<uint16_t>(m_Central.size()));
    Put32(e, static_cast<uint32_t>(dirSize));
    Put32(e, static_cast<uint32_t>(dirOffset));
    Put16(e, 0);
    m_Out.Write(e.data(), e.size());
    // Covers the 32-bit casts of the offsets and the directory size: if one could have been cut
    // short, this throws before the archive is handed out.
    CheckSize();
    return m_Out.Finish();
}
