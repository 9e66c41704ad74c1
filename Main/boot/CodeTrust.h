// Which code the launcher agrees to run: hot-code modules and supplementary libraries must carry
// a detached Ed25519 signature by the key set here. The key comes from the build
// (MIRTO_CODE_PUBLIC_KEY) and may be replaced at run time; unsigned code is for development only.
// Thread rule: main thread, set before the hot-code start. Lifetime: static settings, held in the
// class's slot of engine::ProcessState.
#pragma once

#include "engine/hotcode/VerifiedCodeLoader.h"

#include <cstdint>
#include <string_view>
#include <vector>

class CodeTrust {
public:
    // Skips signature checks (each load logs a warning). Never on in a released build.
    static bool& AllowUnsignedCode;

    // 64 hex digits, or empty to configure no key (every signed load is then refused).
    // Throws std::invalid_argument for anything else, leaving the current key in place.
    static void SetCodePublicKey(std::string_view hex);
    // Empty when no key is configured. Throws std::invalid_argument when the build's key is malformed.
    static const std::vector<uint8_t>& CodePublicKey();

    // A loader checking against the current key and switch.
    static engine::VerifiedCodeLoader Loader();
};
