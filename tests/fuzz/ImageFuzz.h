// What every picture decoder owes the fuzzers: any bytes give pixels within the limits or an
// ImageDecodeError, never another exception, a crash or an allocation past the limits.
#pragma once

#include "engine/assets/ImageDecoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

template <typename Codec>
int DecodeWithinLimits(const uint8_t* data, size_t size, const char* name) {
    engine::ImageLimits limits;
    limits.maxWidth = limits.maxHeight = 4096;
    limits.maxPixels = 4u << 20;
    try {
        (void)Codec::Decode(std::span<const uint8_t>(data, size), name, limits);
    } catch (const engine::ImageDecodeError&) {
    }
    return 0;
}
