/*
 * Builds the archive in m_Out. Add appends a local header, the name and the body straight away and
 * keeps a CentralRecord; Finish writes the central directory from those records, then the end
 * record, and hands the buffer out. After that, Add throws std::logic_error. Numbers are written
 * low byte first, as ZIP requires.
 */
#include "engine/assets/ZipArchiveWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace engine {

namespace {

// 1980-01-01 00:00, the earliest DOS time: nothing of the build machine leaks into the bytes.
constexpr uint16_t DOS_TIME = 0;
// Packed as years since 1980, month, day: 0, 1, 1 gives 33.
constexpr uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t UTF8_FLAG = 1 << 11;
// Add keeps m_Out within this bound, so its casts of sizes and offsets to uint32_t lose nothing.
constexpr uint64_t MAX_ARCHIVE = 0xFFFFFFFFull - (1u << 20);

void Put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Negative window bits give raw deflate data without the zlib header, which is what ZIP stores.
// The deflateBound buffer is large enough for a single Z_FINISH call.
std::vector<uint8_t> Deflate(std::span<const uint8_t> data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start deflating");
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Tested only after deflateEnd, so that a throw does not leak the stream.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflating failed");
    return out;
}

} // namespace

void ZipArchiveWriter::Add(const std::string& name, const std::string& text, bool deflate) {
    Add(name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), deflate);
}

void ZipArchiveWriter::Add(const std::string& name, std::span<const uint8_t> data, bool deflate) {
    if (m_Finished) throw std::logic_error("the archive is finished");
    if (name.empty() || name.size() > 0xFFFF) throw std::runtime_error("bad entry name length");
    for (auto& c : m_Central)
        if (c.name == name) throw std::runtime_error("duplicate entry " + name);
    // Must precede the CRC and Deflate, which cast the length to uInt.
    if (data.size() > MAX_ARCHIVE) throw std::runtime_error("entry " + name + " too large");
    uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
    std::vector<uint8_t> packed;
    uint16_t method = 0;
    if (deflate && !data.empty()) {
        packed = Deflate(data);
        // Deflated data is used only when strictly smaller: 100 bytes that pack to 100 are stored
        // as they are.
        if (packed.size() < data.size()) method = 8;
    }
    std::span<const uint8_t> body = method == 8 ? std::span<const uint8_t>(packed) : data;
    // 30 is the fixed size of a local header. Nothing has been written yet, so a refused entry
    // leaves the archive unchanged.
    if (m_Out.size() + 30 + name.size() + body.size() > MAX_ARCHIVE) throw std::runtime_error("archive too large");
    // The offset is taken before the header is appended, so it points at the header's first byte.
    CentralRecord rec{name,
                      method,
                      crc,
                      static_cast<uint32_t>(body.size()),
                      static_cast<uint32_t>(data.size()),
                      static_cast<uint32_t>(m_Out.size())};
    Put32(m_Out, 0x04034b50);
    Put16(m_Out, 20);
    Put16(m_Out, UTF8_FLAG);
    Put16(m_Out, method);
    Put16(m_Out, DOS_TIME);
    Put16(m_Out, DOS_DATE);
    Put32(m_Out, crc);
    Put32(m_Out, rec.compressed);
    Put32(m_Out, rec.size);
    Put16(m_Out, static_cast<uint16_t>(name.size()));
    Put16(m_Out, 0);
    m_Out.insert(m_Out.end(), name.begin(), name.end());
    m_Out.insert(m_Out.end(), body.begin(), body.end());
    m_Central.push_back(std::move(rec));
}

std::vector<uint8_t> ZipArchiveWriter::Finish() {
    if (m_Central.size() > 0xFFFF) throw std::runtime_error("too many entries for one archive");
    m_Finished = true;
    uint32_t dirOffset = static_cast<uint32_t>(m_Out.size());
    for (const CentralRecord& c : m_Central) {
        Put32(m_Out, 0x02014b50);
        Put16(m_Out, (3 << 8) | 20); // made by: Unix, 2.0
        Put16(m_Out, 20);
        Put16(m_Out, UTF8_FLAG);
        Put16(m_Out, c.method);
        Put16(m_Out, DOS_TIME);
        Put16(m_Out, DOS_DATE);
        Put32(m_Out, c.crc);
        Put32(m_Out, c.compressed);
        Put32(m_Out, c.size);
        Put16(m_Out, static_cast<uint16_t>(c.name.size()));
        // These four zeros are the extra field length, comment length, disk number and internal
        // attributes.
        Put16(m_Out, 0);
        Put16(m_Out, 0);
        Put16(m_Out, 0);
        Put16(m_Out, 0);
        Put32(m_Out, 0100644u << 16); // a plain file, rw-r--r--
        Put32(m_Out, c.offset);
        m_Out.insert(m_Out.end(), c.name.begin(), c.name.end());
    }
    uint32_t dirSize = static_cast<uint32_t>(m_Out.size() - dirOffset);
    Put32(m_Out, 0x06054b50);
    Put16(m_Out, 0);
    Put16(m_Out, 0);
    // Entries on this disk, then entries in total: equal, as there is one disk.
    Put16(m_Out, static_cast<uint16_t>(m_Central.size()));
    Put16(m_Out, static_cast<uint16_t>(m_Central.size()));
    Put32(m_Out, dirSize);
    Put32(m_Out, dirOffset);
    Put16(m_Out, 0);
    // m_Out is a member, so without the move it would be copied.
    return std::move(m_Out);
}

} // namespace engine
