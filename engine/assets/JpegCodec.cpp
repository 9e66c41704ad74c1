/*
 * Wraps the TurboJPEG C calls so that their handles are released on every path and their error
 * codes become exceptions. Both reading paths refuse oversized input, open a decompressor, and
 * take the dimensions from one header step that applies the limits; decoding then sizes its buffer
 * from those checked dimensions. Writing goes the other way, from RGBA8 to a byte vector, and
 * reports plain runtime errors because it has no picture source to name.
 */
#include "engine/assets/JpegCodec.h"

#include <turbojpeg.h>

#include <memory>

namespace engine {

namespace {

struct HandleDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// The library's text is copied into the message before the throw unwinds the caller and destroys
// the handle it comes from.
[[noreturn]] void Fail(const std::string& source, const char* what, void* handle) {
    throw ImageDecodeError(source + ": bad JPEG picture (" + what + ": " + tjGetErrorStr2(handle) + ")");
}

// Bytes beyond INT_MAX cannot be handed to the library (it takes unsigned long, but we keep to sane sizes).
void CheckInputSize(std::span<const uint8_t> bytes, const std::string& source) {
    // The bound also keeps the later casts to unsigned long lossless where that type has 32 bits.
    if (bytes.size() > (1ull << 31)) throw ImageDecodeError(source + ": JPEG data too large");
}

std::pair<int, int> Header(void* h, std::span<const uint8_t> bytes, const std::string& source,
                           const ImageLimits& limits) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(h, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                            &colorspace) != 0)
        Fail(source, "header", h);
    // A negative size is passed as 0, so it is refused as having no pixels; a direct cast would
    // turn it into a huge number.
    ImageDecoder::CheckLimits(width < 0 ? 0 : static_cast<uint64_t>(width),
                              height < 0 ? 0 : static_cast<uint64_t>(height), source, limits);
    return {width, height};
}

} // namespace

std::pair<int, int> JpegCodec::ReadSize(std::span<const uint8_t> bytes, const std::string& source,
                                        const ImageLimits& limits) {
    CheckInputSize(bytes, source);
    Handle h(tjInitDecompress());
    if (!h) throw ImageDecodeError(source + ": cannot start the JPEG reader");
    return Header(h.get(), bytes, source, limits);
}

DecodedImage JpegCodec::Decode(std::span<const uint8_t> bytes, const std::string& source, const ImageLimits& limits) {
    CheckInputSize(bytes, source);
    Handle h(tjInitDecompress());
    if (!h) throw ImageDecodeError(source + ": cannot start the JPEG reader");
    auto [width, height] = Header(h.get(), bytes, source, limits);
    DecodedImage image;
    image.width = width;
    image.height = height;
    // Four bytes a pixel, multiplied as size_t: 100x50 takes 20000 bytes. The decompressor writes
    // straight into this buffer, so it must have its full size first.
    image.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // A warning (a truncated file, say) is a failure: no half-grey pictures; progressive scans are bounded.
    int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    // Pitch 0 means tightly packed rows of width * 4 bytes, which matches the buffer's size.
    if (tjDecompress2(h.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), image.rgba.data(), width, 0,
                      height, TJPF_RGBA, flags) != 0)
        Fail(source, "pixels", h.get());
    return image;
}

std::vector<uint8_t> JpegCodec::Encode(int width, int height, std::span<const uint8_t> rgba, int quality) {
    // The signs are tested before the casts, and the size must match exactly, because the library
    // reads width * height * 4 bytes without knowing where the span ends.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        throw std::runtime_error("JPEG encode: pixel data does not match " + std::to_string(width) + "x" +
                                 std::to_string(height) + " RGBA8");
    Handle h(tjInitCompress());
    if (!h) throw std::runtime_error("JPEG encode: cannot start the writer");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // The library allocates the output itself and sets out and size. JPEG has no alpha, so that
    // channel is dropped.
    if (tjCompress2(h.get(), rgba.data(), width, 0, height, TJPF_RGBA, &out, &size, TJSAMP_420, quality, 0) != 0) {
        // The reason is copied while the handle is alive, and the library's buffer must go back
        // through tjFree on this path too.
        std::string reason = tjGetErrorStr2(h.get());
        tjFree(out);
        throw std::runtime_error("JPEG encode: " + reason);
    }
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

} // namespace engine
