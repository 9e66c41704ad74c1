/*
 * Holds the manifest key in one function-local static, built on first use.
 */
#include "Main/update/SignedContentSettings.h"

#include "engine/hotcode/CodeSignature.h"

namespace {

std::vector<uint8_t>& Key() {
    static std::vector<uint8_t> key;
    return key;
}

} // namespace

void SignedContentSettings::SetManifestPublicKey(std::string_view hex) {
    // The text is converted before the assignment, so a throw leaves the old key untouched.
    Key() = hex.empty() ? std::vector<uint8_t>{} : engine::CodeSignature::KeyFromHexText(hex);
}

const std::vector<uint8_t>& SignedContentSettings::ManifestPublicKey() { return Key(); }

void SignedContentSettings::Reset() {
    RequireSignedContent = false;
    Key().clear();
}
