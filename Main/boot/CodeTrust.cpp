#include "Main/boot/CodeTrust.h"

#include "engine/core/ProcessState.h"
#include "engine/hotcode/CodeSignature.h"

#include <optional>

#ifndef MIRTO_CODE_PUBLIC_KEY
#define MIRTO_CODE_PUBLIC_KEY ""
#endif

namespace {

std::vector<uint8_t> ParseKey(std::string_view hex) {
    if (hex.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
    std::vector<uint8_t> key = engine::CodeSignature::KeyFromHexText(hex);
    engine::CodeSignature::RequireUsablePublicKey(key);
    return key;
}

// The settings, held by the process-state owner. The key is parsed on first use so that a
// malformed build key surfaces as an error at the start that needs it, not as a crash before main.
struct CodeTrustState {
    bool AllowUnsignedCode = false;
    std::optional<std::vector<uint8_t>> key;
};

CodeTrustState& State() { return engine::ProcessState::Slot<CodeTrustState>(); }

std::optional<std::vector<uint8_t>>& Key() { return State().key; }

} // namespace

bool& CodeTrust::AllowUnsignedCode = State().AllowUnsignedCode;

void CodeTrust::SetCodePublicKey(std::string_view hex) { Key() = ParseKey(hex); }

const std::vector<uint8_t>& CodeTrust::CodePublicKey() {
    if (!Key()) Key() = ParseKey(MIRTO_CODE_PUBLIC_KEY);
    return *Key();
}

engine::VerifiedCodeLoader CodeTrust::Loader() {
    return engine::VerifiedCodeLoader(CodePublicKey(), AllowUnsignedCode);
}
