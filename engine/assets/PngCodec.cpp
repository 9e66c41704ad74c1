/*
 * Turns PNG bytes into RGBA8 pixels and back through libspng. Both readers open a bounded context
 * and check the header first; the size query stops there, while decoding goes on to size and fill
 * the pixel buffer. Failures are thrown as exceptions, which name the source when reading. Each
 * call makes and frees its own context, so calls share no mutable state.
 */
#include "engine/assets/PngCodec.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace engine {

namespace {

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

// Ancillary chunks are bounded too, so a picture cannot make the reader cache megabytes of text.
constexpr size_t CHUNK_LIMIT = 16u << 20;
constexpr size_t CHUNK_CACHE_LIMIT = 32u << 20;

[[noreturn]] void Fail(const std::string& source, const char* what, int err) {
    throw ImageDecodeError(source + ": bad PNG picture (" + what + ": " + spng_strerror(err) + ")");
}

// The context reads straight from the caller's bytes without copying them, so they must outlive
// it. The limits go in before the header is read, because that is when libspng compares the size
// with them.
Ctx OpenForReading(std::span<const uint8_t> bytes, const std::string& source, const ImageLimits& limits) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) throw ImageDecodeError(source + ": out of memory for the PNG reader");
    spng_set_image_limits(ctx.get(), limits.maxWidth, limits.maxHeight);
    spng_set_chunk_limits(ctx.get(), CHUNK_LIMIT, CHUNK_CACHE_LIMIT);
    if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) Fail(source, "input", err);
    return ctx;
}

spng_ihdr ReadHeader(spng_ctx* ctx, const std::string& source, const ImageLimits& limits) {
    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx, &ihdr)) {
        // These two codes mean the limits set on opening were exceeded, so the message says too
        // large instead of calling the file bad.
        if (err == SPNG_EUSER_WIDTH || err == SPNG_EUSER_HEIGHT)
            throw ImageDecodeError(source + ": the picture is too large (" + spng_strerror(err) + ")");
        Fail(source, "header", err);
    }
    ImageDecoder::CheckLimits(ihdr.width, ihdr.height, source, limits);
    return ihdr;
}

} // namespace

std::pair<int, int> PngCodec::ReadSize(std::span<const uint8_t> bytes, const std::string& source,
                                       const ImageLimits& limits) {
    Ctx ctx = OpenForReading(bytes, source, limits);
    spng_ihdr ihdr = ReadHeader(ctx.get(), source, limits);
    return {static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)};
}

DecodedImage PngCodec::Decode(std::span<const uint8_t> bytes, const std::string& source, const ImageLimits& limits) {
    Ctx ctx = OpenForReading(bytes, source, limits);
    spng_ihdr ihdr = ReadHeader(ctx.get(), source, limits);
    size_t size = 0;
    // Four bytes per pixel whatever the file's own depth: 4000x4000 gives 64,000,000, and a 1100th
    // of that is 58,181, so the check below wants at least 54,085 bytes of file. Up to about 4.5
    // million raw bytes, the 4096 allowance lets any file length pass.
    if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) Fail(source, "size", err);
    // Even a single-colour picture needs about one compressed byte per thousand raw bytes: a header
    // that claims far more than its data can hold is refused before its pixels are allocated.
    if (size / 1100 > bytes.size() + 4096)
        throw ImageDecodeError(source + ": bad PNG picture (its data is far too short for " +
                               std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) + " pixels)");
    DecodedImage image;
    image.width = static_cast<int>(ihdr.width);
    image.height = static_cast<int>(ihdr.height);
    image.rgba.resize(size);
    // Without SPNG_DECODE_TRNS, transparency kept in a tRNS chunk would be dropped and those
    // pixels would come out opaque.
    if (int err = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        Fail(source, "pixels", err);
    return image;
}

std::vector<uint8_t> PngCodec::Encode(int width, int height, std::span<const uint8_t> rgba) {
    // The sign tests run before the casts, and the product is taken in size_t: 30000x30000x4 is
    // 3,600,000,000, too big for a 32-bit int.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        throw std::runtime_error("PNG encode: pixel data does not match " + std::to_string(width) + "x" +
                                 std::to_string(height) + " RGBA8");
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw std::runtime_error("PNG encode: out of memory");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(width);
    ihdr.height = static_cast<uint32_t>(height);
    ihdr.bit_depth = 8;
    // SPNG_FMT_PNG below takes the input as laid out by this header, so depth and colour type must
    // keep describing RGBA8.
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int err = spng_set_ihdr(ctx.get(), &ihdr))
        throw std::runtime_error(std::string("PNG encode: ") + spng_strerror(err));
    if (int err = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
        throw std::runtime_error(std::string("PNG encode: ") + spng_strerror(err));
    size_t size = 0;
    int err = 0;
    // Ownership of the buffer passes to this function; it comes from the C allocator, so free
    // releases it after the copy.
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &err);
    if (!buffer) throw std::runtime_error(std::string("PNG encode: ") + spng_strerror(err));
    std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    std::free(buffer);
    return out;
}

} // namespace engine
