#include "Main/update/SignedContentGate.h"

#include "Main/update/ContentMirrors.h"
#include "Main/update/ManifestVerifier.h"
#include "Main/update/SignedContentSettings.h"

#include "Core/config/GameConfig.h"

#include "engine/core/Log.h"
#include "engine/core/WallClock.h"
#include "engine/hotcode/CodeSignature.h"
#include "engine/net/WebRequest.h"

#include <chrono>
#include <memory>

namespace {

constexpr const char* REFUSED = "content manifest refused: ";

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(engine::WallClock::Now().time_since_epoch()).count();
}

std::unique_ptr<engine::WebRequest> FetchCapped(const std::string& name, uint64_t maxBytes) {
    // From the mirror of the version record it vouches for.
    ContentMirrors& mirrors = ContentMirrors::Current();
    auto request = engine::WebRequest::Get(
        mirrors.OnMirror(GameConfig::WebUrl() + name + "?v=" + GameConfig::VersionStamp(), mirrors.ReleaseMirror()));
    request->SetMaxBodyBytes(maxBytes);
    request->Send();
    return request;
}

std::string_view Body(const engine::WebRequest& request) {
    const auto& bytes = request.Bytes();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

engine::Routine SignedContentGate::AcceptSignedManifest(std::string versionText, std::string& error) {
    m_SignedManifest.reset();
    auto manifest = FetchCapped(ContentManifest::FILE_NAME, ContentManifest::MAX_BYTES + 1);
    auto signature = FetchCapped(ContentManifest::SIGNATURE_NAME, engine::CodeSignature::SIGNATURE_SIZE + 1);
    co_await *manifest;
    co_await *signature;
    for (const auto* request : {manifest.get(), signature.get()}) {
        if (request->Result() != engine::WebRequestResult::Success) {
            error = REFUSED + request->Error();
            co_return;
        }
    }
    try {
        ContentManifest accepted =
            ManifestVerifier::Accept(Body(*manifest), Body(*signature), SignedContentSettings::ManifestPublicKey(),
                                     ManifestVerifier::HighestAcceptedSerial(), NowSeconds());
        if (auto why = accepted.Mismatch("version.txt", versionText)) throw std::runtime_error(*why);
        ManifestVerifier::RecordAccepted(accepted);
        engine::Log::Info("content manifest " + std::to_string(accepted.serial) + " accepted, " +
                          std::to_string(accepted.files.size()) + " files listed");
        m_SignedManifest = std::move(accepted);
    } catch (const std::exception& e) {
        error = std::string(REFUSED) + e.what();
    }
}

std::optional<std::string> SignedContentGate::Refuses(const std::string& name, std::string_view bytes) const {
    if (!SignedContentSettings::RequireSignedContent) return std::nullopt;
    if (!m_SignedManifest) return "\"" + name + "\" refused: no signed manifest has been accepted";
    if (auto why = m_SignedManifest->Mismatch(name, bytes)) return "refused: " + *why;
    return std::nullopt;
}

std::optional<std::string> SignedContentGate::RefusesFile(const std::string& name, const std::string& path) const {
    if (!SignedContentSettings::RequireSignedContent) return std::nullopt;
    if (!m_SignedManifest) return "\"" + name + "\" refused: no signed manifest has been accepted";
    if (auto why = m_SignedManifest->FileMismatch(name, path)) return "refused: " + *why;
    return std::nullopt;
}

std::optional<uint64_t> SignedContentGate::SignedSize(const std::string& name) const {
    if (!SignedContentSettings::RequireSignedContent || !m_SignedManifest) return std::nullopt;
    auto it = m_SignedManifest->files.find(name);
    if (it == m_SignedManifest->files.end() || it->second.size < 0) return std::nullopt;
    return static_cast<uint64_t>(it->second.size);
}
