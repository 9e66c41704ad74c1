// Screenshot comparison for render tests: a capture against a reference PNG checked in under
// tests/references/, channel by channel within a tolerance. On a mismatch the capture and a
// difference image (red where a channel is off by more than the tolerance, the reference dimmed
// elsewhere) are written next to the build for a look. MIRTO_UPDATE_REFERENCES=1 rewrites the
// reference instead (look at it before checking it in).
// Thread rule: the test's thread. Lifetime: free functions.
#pragma once

#include "engine/render/RenderService.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// allowedPixels: how many pixels may be off (text from the shared dynamic font: where earlier tests
// placed glyphs in its atlas shifts a few edge samples).
::testing::AssertionResult MatchesReference(const engine::Capture& capture, const std::string& name, int tolerance = 10,
                                            size_t allowedPixels = 0);

// The pixel at (x, y), (0, 0) top-left, as 0xRRGGBBAA.
uint32_t PixelAt(const engine::Capture& capture, int x, int y);

} // namespace testsupport
