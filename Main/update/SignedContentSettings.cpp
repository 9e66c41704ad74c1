#include "Main/update/SignedContentSettings.h"

#include "engine/core/ProcessState.h"
#include "engine/hotcode/CodeSignature.h"

namespace {

// The settings, held by the process-state owner.
struct SignedContentState {
    bool RequireSignedContent = false;
    std::vector<uint8_t> key;
};

SignedContentState& State() { return engine::ProcessState::Slot<SignedContentState>(); }

std::vector<uint8_t>& Key() { return State().key; }

} // namespace

bool& SignedContentSettings::RequireSignedContent = State().RequireSignedContent;

void SignedContentSettings::SetManifestPublicKey(std::string_view hex) {
    // The text is converted before the assignment, so a throw leaves the old key untouched.
    Key() = hex.empty() ? std::vector<uint8_t>{} : engine::CodeSignature::KeyFromHexText(hex);
}

const std::vector<uint8_t>& SignedContentSettings::ManifestPublicKey() { return Key(); }
