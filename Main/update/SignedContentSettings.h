// Whether the launcher trusts content only under a signed manifest, and the Ed25519 public key
// that manifest must be signed with. Off by default, so plain content servers keep working.
// Thread rule: main thread, set before the update flow starts. Lifetime: static settings, held in
// the class's slot of engine::ProcessState (off, no key at start).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class SignedContentSettings {
public:
    // On: the version record, every list and the package archive are accepted only when a
    // manifest signed by the key lists them with their digest and size.
    static bool& RequireSignedContent;

    // 64 hex digits, or empty for no key (every manifest is then refused).
    // Throws std::invalid_argument for anything else, leaving the current key in place.
    static void SetManifestPublicKey(std::string_view hex);
    static const std::vector<uint8_t>& ManifestPublicKey();
};
