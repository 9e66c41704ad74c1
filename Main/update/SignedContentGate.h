// Signed content: with RequireSignedContent on, the version check fetches the release's signed
// manifest and keeps it once trusted; the version record, every list and the package archive are
// then used only when it lists their exact digest and size. With signing off nothing is refused.
// Thread rule: main thread; the manifest routine is awaited by the version check. Lifetime: owned
// by the orchestrator; the manifest lives until the next version check.
#pragma once

#include "Main/update/ContentManifest.h"

#include "engine/routine/Routine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class SignedContentGate {
public:
    // Fetches and verifies the manifest and its signature against the version record's text;
    // leaves error empty once it is trusted, else sets it to why not.
    engine::Routine AcceptSignedManifest(std::string versionText, std::string& error);
    // Why bytes fetched as name must not be used; nullopt when they may.
    std::optional<std::string> Refuses(const std::string& name, std::string_view bytes) const;
    std::optional<std::string> RefusesFile(const std::string& name, const std::string& path) const;
    // The size the accepted manifest lists for name, when signed content is on and it lists one.
    std::optional<uint64_t> SignedSize(const std::string& name) const;

private:
    std::optional<ContentManifest> m_SignedManifest;
};
