// Decides whether a content manifest fetched from the server is trusted: its detached Ed25519
// signature must verify against the configured key over the exact bytes received, it must not
// have expired, and its serial must not be lower than the highest one accepted before on this
// device (kept in the preference store), so an old release cannot be served again.
// Thread rule: main thread (the preference store). Lifetime: stateless.
#pragma once

#include "Main/update/ContentManifest.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class ManifestVerifier {
public:
    // Preference holding the highest accepted serial, as decimal text (it exceeds 32 bits).
    static constexpr const char* SERIAL_KEY = "ContentManifestSerial";

    // The manifest when it is trusted; otherwise throws std::runtime_error with the reason.
    static ContentManifest Accept(std::string_view manifestText, std::string_view signature,
                                  const std::vector<uint8_t>& publicKey, std::optional<int64_t> highestSerial,
                                  int64_t nowSeconds);

    // Absent before the first accepted manifest (an unreadable value is logged and counts as absent).
    static std::optional<int64_t> HighestAcceptedSerial();
    // Raises the stored serial to the manifest's; never lowers it.
    static void RecordAccepted(const ContentManifest& manifest);
};
