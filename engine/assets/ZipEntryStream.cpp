#include "engine/assets/ZipEntryStream.h"

#include "engine/assets/BoundedJson.h"
#include "engine/assets/ZipFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {

using namespace zipformat;

namespace {

// Large enough that big entries are read with few system calls and inflated on zlib's fast path.
constexpr size_t WINDOW_SIZE = 256 * 1024;

uint32_t UpdateCrc(uint32_t crc, const uint8_t* data, size_t size) {
    // crc32 takes uInt lengths; feed large pieces in parts.
    while (size > 0) {
        const size_t n = std::min<size_t>(size, 1u << 30);
        crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
        data += n;
        size -= n;
    }
    return crc;
}

} // namespace

// zlib's state points back at its z_stream, so it lives at one address for the stream's life.
// The windows are no larger than the entry needs: a bundle reads many small ones.
struct ZipEntryStream::Inflater {
    Inflater(uint64_t inputBytes, uint64_t outputBytes)
        : inputSize(Window(inputBytes)), outputSize(Window(outputBytes)),
          input(std::make_unique_for_overwrite<uint8_t[]>(inputSize)),
          output(std::make_unique_for_overwrite<uint8_t[]>(outputSize)) {}
    ~Inflater() { inflateEnd(&z); }
    static size_t Window(uint64_t bytes) { return static_cast<size_t>(std::clamp<uint64_t>(bytes, 1, WINDOW_SIZE)); }

    z_stream z{};
    size_t inputSize;
    size_t outputSize;
    std::unique_ptr<uint8_t[]> input;
    std::unique_ptr<uint8_t[]> output;
    size_t outputPos = 0;
    size_t outputEnd = 0;
    bool ended = false;
};

std::unique_ptr<ZipEntryStream> ZipEntryStream::Open(const ByteSource& source, const ZipDirectoryEntry& entry,
                                                     uint64_t maxBytes) {
    uint8_t local[LOCAL_SIZE];
    const bool fits = entry.localHeaderOffset <= source.Size() && source.Size() - entry.localHeaderOffset >= LOCAL_SIZE;
    if (fits) source.ReadAt(entry.localHeaderOffset, local, sizeof local);
    if (!fits || U32(local) != LOCAL_SIG)
        throw std::runtime_error(source.Name() + ": entry " + BoundedJson::Quote(entry.name) + ": bad local header");
    Layout layout;
    layout.dataOffset = entry.localHeaderOffset + LOCAL_SIZE + U16(local + 26) + U16(local + 28);
    return std::make_unique<ZipEntryStream>(source, entry, layout, maxBytes);
}

ZipEntryStream::ZipEntryStream(const ByteSource& source, const ZipDirectoryEntry& entry, const Layout& layout,
                               uint64_t maxBytes)
    : m_Source(source), m_What(source.Name() + ": entry " + BoundedJson::Quote(entry.name)), m_Method(entry.method),
      m_Layout(layout), m_ExpectedSize(entry.size), m_ExpectedCrc(entry.crc32), m_Limit(maxBytes),
      m_InputPos(layout.dataOffset), m_InputLeft(entry.compressedSize) {
    if (entry.flags & FLAG_ENCRYPTED) Fail("is encrypted");
    if (m_Method != METHOD_STORED && m_Method != METHOD_DEFLATED)
        Fail("unsupported compression method " + std::to_string(m_Method));
    const uint64_t available = layout.dataOffset > source.Size() ? 0 : source.Size() - layout.dataOffset;
    if (!layout.sizesKnown) {
        // Stored data has no end of its own: the local header's size is all there is to go by,
        // and the descriptor must confirm it. Deflate ends itself, within what the source holds.
        m_InputLeft = m_Method == METHOD_STORED ? std::max(entry.compressedSize, entry.size) : available;
        if (m_Method == METHOD_STORED && m_InputLeft > maxBytes) throw std::runtime_error(m_What + " is too large");
        // Nothing can inflate past the deflate bound of all that follows.
        if (m_Method == METHOD_DEFLATED) m_Limit = std::min(m_Limit, DeflateBound(available));
    } else {
        if (m_ExpectedSize > maxBytes) throw std::runtime_error(m_What + " is too large");
        if (m_Method == METHOD_DEFLATED && !FitsDeflateBound(m_ExpectedSize, entry.compressedSize))
            Fail("declared size does not fit its compressed data");
        if (m_Method == METHOD_STORED && entry.compressedSize != entry.size) Fail("stored sizes differ");
        m_Limit = m_ExpectedSize;
    }
    if (layout.dataOffset > source.Size() || m_InputLeft > available) Fail("data lies outside the archive");
    if (m_Method == METHOD_DEFLATED) {
        // One byte more than the limit, so that output past it shows.
        m_Inflater = std::make_unique<Inflater>(m_InputLeft, m_Limit == UINT64_MAX ? m_Limit : m_Limit + 1);
        if (inflateInit2(&m_Inflater->z, -MAX_WBITS) != Z_OK) {
            m_Inflater.reset();
            Fail("cannot start inflating");
        }
    }
}

ZipEntryStream::~ZipEntryStream() = default;

uint32_t ZipEntryStream::Crc32(const void* data, size_t size) {
    return UpdateCrc(0, static_cast<const uint8_t*>(data), size);
}

void ZipEntryStream::Fail(const std::string& why) const { throw std::runtime_error(m_What + ": " + why); }

size_t ZipEntryStream::Read(void* buffer, size_t size) {
    if (m_Finished || size == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t n = m_Method == METHOD_STORED ? ReadStored(out, size) : ReadDeflated(out, size);
    if (n == 0) Finish();
    return n;
}

size_t ZipEntryStream::ReadStored(uint8_t* out, size_t size) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, m_InputLeft));
    if (n == 0) return 0;
    m_Source.ReadAt(m_InputPos, out, n);
    m_InputPos += n;
    m_InputLeft -= n;
    m_Produced += n;
    m_Crc = UpdateCrc(m_Crc, out, n);
    return n;
}

size_t ZipEntryStream::ReadDeflated(uint8_t* out, size_t size) {
    Inflater& f = *m_Inflater;
    size_t copied = 0;
    while (copied < size) {
        if (f.outputPos == f.outputEnd) {
            if (f.ended) break;
            InflateWindow();
            continue;
        }
        const size_t n = std::min(size - copied, f.outputEnd - f.outputPos);
        std::memcpy(out + copied, f.output.get() + f.outputPos, n);
        f.outputPos += n;
        copied += n;
    }
    return copied;
}

// Fills the output window with the next decompressed bytes (none only at the stream's end).
void ZipEntryStream::InflateWindow() {
    Inflater& f = *m_Inflater;
    z_stream& z = f.z;
    z.next_out = f.output.get();
    z.avail_out = static_cast<uInt>(f.outputSize);
    while (z.avail_out == f.outputSize) {
        if (z.avail_in == 0 && m_InputLeft > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(f.inputSize, m_InputLeft));
            m_Source.ReadAt(m_InputPos, f.input.get(), n);
            m_InputPos += n;
            m_InputLeft -= n;
            z.next_in = f.input.get();
            z.avail_in = static_cast<uInt>(n);
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            f.ended = true;
            break;
        }
        if (rc != Z_OK)
            Fail(z.avail_in == 0 && m_InputLeft == 0 ? "damaged compressed data (it ends early)"
                                                     : "damaged compressed data");
    }
    f.outputPos = 0;
    f.outputEnd = f.outputSize - z.avail_out;
    m_Produced += f.outputEnd;
    CheckLimit();
    m_Crc = UpdateCrc(m_Crc, f.output.get(), f.outputEnd);
}

void ZipEntryStream::CheckLimit() const {
    if (m_Produced <= m_Limit) return;
    if (m_Layout.sizesKnown) Fail("damaged compressed data (more than its declared size)");
    Fail("expands beyond " + std::to_string(m_Limit) + " bytes");
}

// Runs again on every later Read while it fails, so a caller that goes on never sees a clean end.
void ZipEntryStream::Finish() {
    uint64_t compressedSize = m_InputPos - m_Layout.dataOffset;
    if (m_Inflater) compressedSize -= m_Inflater->z.avail_in;
    m_EndOffset = m_Layout.dataOffset + compressedSize;
    if (!m_Layout.sizesKnown) {
        CheckDescriptor(compressedSize);
    } else {
        if (m_Produced != m_ExpectedSize) Fail("damaged compressed data");
        if (m_Crc != m_ExpectedCrc) Fail("checksum mismatch");
    }
    m_Finished = true;
}

// The descriptor after the data: CRC-32, compressed and uncompressed size, after a signature that
// some writers leave out.
void ZipEntryStream::CheckDescriptor(uint64_t compressedSize) {
    const size_t fieldBytes = m_Layout.zip64Descriptor ? 20 : 12;
    uint8_t d[24] = {};
    const uint64_t left = m_Source.Size() - std::min(m_Source.Size(), m_EndOffset);
    const size_t have = static_cast<size_t>(std::min<uint64_t>(left, sizeof d));
    m_Source.ReadAt(m_EndOffset, d, have);
    auto matches = [&](size_t at) {
        if (have < at + fieldBytes) return false;
        const uint8_t* p = d + at;
        const uint64_t csize = m_Layout.zip64Descriptor ? U64(p + 4) : U32(p + 4);
        const uint64_t usize = m_Layout.zip64Descriptor ? U64(p + 12) : U32(p + 8);
        return U32(p) == m_Crc && csize == compressedSize && usize == m_Produced;
    };
    if (have >= 4 && U32(d) == DESCRIPTOR_SIG && matches(4)) {
        m_EndOffset += 4 + fieldBytes;
    } else if (matches(0)) {
        m_EndOffset += fieldBytes;
    } else {
        Fail("its data descriptor does not match the data (damaged data or checksum mismatch)");
    }
}

} // namespace engine
