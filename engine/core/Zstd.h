// The one wrapper of the zstd library: one frame made from bytes, optionally against a prefix
// (the old version of a file, so the frame is a patch from it), and one frame decoded into a
// buffer that it must fill exactly. Decoding is bounded twice: by the output's size (a frame that
// would give more or fewer bytes is refused) and by a window limit (a frame asking for a larger
// window is refused before anything is decoded). No buffer of the input's or output's size is
// allocated: the caller hands in both, mapped from their files where they are large.
// Thread rule: any thread; calls share nothing. Lifetime: static functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace engine {

class Zstd {
public:
    struct Options {
        int level = 19;
        // Long-distance matching: finds what moved far within a large prefix or input.
        bool longDistance = false;
        // 0: what the level picks for the input's size.
        int windowLog = 0;
    };
    // The smallest window (as a power of two) reaching back over reach bytes, within the library's range.
    static int WindowLogFor(uint64_t reach);
    static int MaxWindowLog();

    // Compresses input (against prefix when it is not empty) into one frame that records the
    // input's size, handing it to sink piece by piece. The same bytes and options give the same
    // frame. False (the sink may have had part of it) once the frame would be longer than
    // maxOutput bytes. Throws std::runtime_error on a library failure or what the sink throws.
    using Sink = std::function<void(std::span<const uint8_t>)>;
    static bool Compress(std::span<const uint8_t> input, std::span<const uint8_t> prefix, const Options& options,
                         uint64_t maxOutput, const Sink& sink);

    // Decodes frame, which must be exactly one zstd frame recording its content size, against
    // prefix (empty for none) into out, which it must fill exactly. Throws std::runtime_error
    // starting with what and naming the reason: not a frame, another size, a window above
    // 2^windowLogMax, damaged data, bytes after the frame.
    static void Decode(std::span<const uint8_t> frame, std::span<const uint8_t> prefix, std::span<uint8_t> out,
                       int windowLogMax, const std::string& what);
};

} // namespace engine
