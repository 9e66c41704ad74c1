/*
 * Runs a manifest through size, signature, expiry and serial checks, and keeps the highest
 * accepted serial in the preference store. Accept does not touch that store: the caller passes in
 * what HighestAcceptedSerial returned and hands the accepted manifest to RecordAccepted. Without
 * that last call the serial check has nothing newer to compare with.
 */
#include "Main/update/ManifestVerifier.h"

#include "engine/core/Log.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/prefs/PlayerPrefs.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error(why); }

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

} // namespace

ContentManifest ManifestVerifier::Accept(std::string_view manifestText, std::string_view signature,
                                         const std::vector<uint8_t>& publicKey, std::optional<int64_t> highestSerial,
                                         int64_t nowSeconds) {
    if (publicKey.size() != engine::CodeSignature::KEY_SIZE) Refuse("no manifest key is configured");
    // Checked before the signature, so an oversized text is neither copied by Bytes nor run
    // through the verification.
    if (manifestText.size() > ContentManifest::MAX_BYTES)
        Refuse("manifest.json is larger than " + std::to_string(ContentManifest::MAX_BYTES) + " bytes");
    if (signature.size() != engine::CodeSignature::SIGNATURE_SIZE)
        Refuse("manifest.json.sig has " + std::to_string(signature.size()) + " bytes, not " +
               std::to_string(engine::CodeSignature::SIGNATURE_SIZE));
    // Nothing of the text is read before its signature holds.
    if (!engine::CodeSignature::Verify(publicKey, Bytes(manifestText), Bytes(signature)))
        Refuse("the signature of manifest.json does not verify against the configured key");
    ContentManifest manifest = ContentManifest::Parse(manifestText);
    // The expiry second itself is already too late: with expires 1000, 999 passes and 1000 is
    // refused.
    if (nowSeconds >= manifest.expires)
        Refuse("manifest " + std::to_string(manifest.serial) + " expired at " + std::to_string(manifest.expires) +
               " (now " + std::to_string(nowSeconds) + ")");
    // An equal serial passes, so the current manifest can be accepted again: after 7, only 6 and
    // below are refused. Without a stored serial the check is skipped.
    if (highestSerial && manifest.serial < *highestSerial)
        Refuse("manifest serial " + std::to_string(manifest.serial) + " is lower than " +
               std::to_string(*highestSerial) + ", accepted before (an older release)");
    return manifest;
}

std::optional<int64_t> ManifestVerifier::HighestAcceptedSerial() {
    if (!engine::PlayerPrefs::HasKey(SERIAL_KEY)) return std::nullopt;
    const std::string text = engine::PlayerPrefs::GetString(SERIAL_KEY);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" yields 12 without an
    // error; only the end pointer reveals the rest. A number beyond int64_t sets ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        engine::Log::Error(std::string("preference ") + SERIAL_KEY + " does not hold a serial: \"" +
                           text.substr(0, 40) + "\"; it counts as absent");
        return std::nullopt;
    }
    return value;
}

void ManifestVerifier::RecordAccepted(const ContentManifest& manifest) {
    auto highest = HighestAcceptedSerial();
    if (highest && *highest >= manifest.serial) return;
    engine::PlayerPrefs::SetString(SERIAL_KEY, std::to_string(manifest.serial));
}
