// The experimental parameters used here (stable buffers) are values of the stable setter's enum.
#define ZSTD_STATIC_LINKING_ONLY
#include "engine/core/Zstd.h"

#include "engine/core/MappedReadGuard.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <zstd.h>

namespace engine {
namespace {

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Library results mapped to messages at this one boundary.
size_t Check(size_t result, const std::string& what) {
    if (ZSTD_isError(result)) throw std::runtime_error(what + ": " + ZSTD_getErrorName(result));
    return result;
}

void Set(ZSTD_CCtx* c, ZSTD_cParameter p, int value) { Check(ZSTD_CCtx_setParameter(c, p, value), "zstd setting"); }
// One call of the decoder, as the mapped-read guard runs it (plain data: nothing to unwind).
struct DecodeStep {
    ZSTD_DCtx* d;
    ZSTD_outBuffer* out;
    ZSTD_inBuffer* in;
    size_t result;
    static void Run(void* self) {
        auto* step = static_cast<DecodeStep*>(self);
        step->result = ZSTD_decompressStream(step->d, step->out, step->in);
    }
};

void Set(ZSTD_DCtx* d, ZSTD_dParameter p, int value) { Check(ZSTD_DCtx_setParameter(d, p, value), "zstd setting"); }

} // namespace

int Zstd::MaxWindowLog() { return ZSTD_WINDOWLOG_MAX_64; }

int Zstd::WindowLogFor(uint64_t reach) {
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < MaxWindowLog() && (uint64_t{1} << log) < reach) ++log;
    return log;
}

bool Zstd::Compress(std::span<const uint8_t> input, std::span<const uint8_t> prefix, const Options& options,
                    uint64_t maxOutput, const Sink& sink) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) throw std::bad_alloc();
    ZSTD_CCtx* c = cctx.get();
    Set(c, ZSTD_c_compressionLevel, options.level);
    if (options.windowLog > 0) Set(c, ZSTD_c_windowLog, options.windowLog);
    if (options.longDistance) Set(c, ZSTD_c_enableLongDistanceMatching, 1);
    Set(c, ZSTD_c_contentSizeFlag, 1);
    // A damaged frame, or one decoded against another base, fails in the decoder with a clear reason.
    Set(c, ZSTD_c_checksumFlag, 1);
    // One thread, so the frame depends on the bytes and the options alone.
    Set(c, ZSTD_c_nbWorkers, 0);
    // The input stays where it is for the whole frame: no window-sized copy of it is made.
    Set(c, ZSTD_c_stableInBuffer, 1);
    Check(ZSTD_CCtx_setPledgedSrcSize(c, input.size()), "zstd size");
    if (!prefix.empty()) Check(ZSTD_CCtx_refPrefix(c, prefix.data(), prefix.size()), "zstd prefix");

    std::vector<uint8_t> buffer(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    uint64_t written = 0;
    while (true) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        const size_t left = Check(ZSTD_compressStream2(c, &out, &in, ZSTD_e_end), "zstd compression");
        written += out.pos;
        if (written > maxOutput) return false;
        if (out.pos > 0) sink(std::span<const uint8_t>(buffer.data(), out.pos));
        if (left == 0) return true;
    }
}

void Zstd::Decode(std::span<const uint8_t> frame, std::span<const uint8_t> prefix, std::span<uint8_t> out,
                  int windowLogMax, const std::string& what) {
    auto fail = [&](const std::string& why) { throw std::runtime_error(what + ": " + why); };
    if (frame.size() < 4 || ZSTD_isFrame(frame.data(), frame.size()) == 0) fail("not a zstd frame");
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, frame.data(), frame.size()) != 0) fail("the frame header is cut off or damaged");
    if (header.frameType != ZSTD_frame) fail("a skippable frame holds no content");
    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) fail("the frame does not record its size");
    if (header.frameContentSize != out.size())
        fail("the frame gives " + std::to_string(header.frameContentSize) + " bytes, " + std::to_string(out.size()) +
             " are expected");
    if (header.windowSize > (uint64_t{1} << std::clamp(windowLogMax, ZSTD_WINDOWLOG_MIN, MaxWindowLog())))
        fail("the frame's window of " + std::to_string(header.windowSize) + " bytes is above the limit of 2^" +
             std::to_string(windowLogMax));
    // Walks the block headers only: a frame followed by anything else is refused before decoding.
    const size_t frameSize = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    if (ZSTD_isError(frameSize))
        fail(std::string("the frame is cut off or damaged (") + ZSTD_getErrorName(frameSize) + ")");
    if (frameSize != frame.size()) fail(std::to_string(frame.size() - frameSize) + " bytes follow the frame");

    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx) throw std::bad_alloc();
    ZSTD_DCtx* d = dctx.get();
    Set(d, ZSTD_d_windowLogMax, std::clamp(windowLogMax, ZSTD_WINDOWLOG_MIN, MaxWindowLog()));
    // The output is written in place: no window buffer is allocated beside it.
    Set(d, ZSTD_d_stableOutBuffer, 1);
    if (!prefix.empty()) Check(ZSTD_DCtx_refPrefix(d, prefix.data(), prefix.size()), what);

    ZSTD_inBuffer in{frame.data(), frame.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    while (true) {
        const size_t inBefore = in.pos, outBefore = o.pos;
        // The frame and the prefix may be mapped files: one that another program shortens now faults
        // inside the decoder, which the guard turns into this error.
        DecodeStep step{d, &o, &in, 0};
        if (!MappedReadGuard::Run(&DecodeStep::Run, &step)) fail("a mapped input was cut short while it was read");
        const size_t r = step.result;
        if (ZSTD_isError(r)) fail(std::string("damaged data (") + ZSTD_getErrorName(r) + ")");
        if (r == 0) break;
        // No step forward: the frame wants more input than there is, or more room than the size it recorded.
        if (in.pos == inBefore && o.pos == outBefore) fail("the frame ends early or holds more than it records");
    }
    if (o.pos != out.size())
        fail("the frame gave " + std::to_string(o.pos) + " bytes, " + std::to_string(out.size()) + " are expected");
    if (in.pos != in.size) fail(std::to_string(in.size - in.pos) + " bytes follow the frame");
}

} // namespace engine
