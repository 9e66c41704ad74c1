// What the transfers trust beyond libcurl's defaults: a studio's own certificate authorities, added
// to the system's (one bundle in memory, the system's bundle followed by the studio's file), and an
// optional pin of one server's public key in libcurl's "sha256//<base64>" form (the content
// server's: the page, the device-info service and the analytics endpoint may live elsewhere, under
// other keys). Installed once before the engine runs; every transfer started afterwards verifies
// its server with it.
// Thread rule: Install before transfers start (main thread); Installed from any thread.
// Lifetime: process-wide; a transfer keeps the bundle it started with.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class TlsTrust {
public:
    // A bundle of certificate authorities is a few hundred kilobytes; larger files are refused unread.
    static constexpr size_t MAX_CA_FILE_BYTES = 4u << 20;
    static constexpr size_t MAX_SYSTEM_BUNDLE_BYTES = 16u << 20;
    static constexpr size_t MAX_PINS = 16;

    // caFile: a PEM file of certificate authorities, or empty; pinnedPublicKey: one or more
    // "sha256//<base64>" joined by ";", or empty; pinnedServer: an https address of the server the
    // pin is for (its host and port count), or empty for every server. Throws std::runtime_error
    // naming the file, the pin or the address and what is wrong with it.
    static TlsTrust Make(const std::string& caFile, const std::string& pinnedPublicKey,
                         const std::string& pinnedServer = {});
    // Why text is not a pin list of libcurl's sha256 form; empty when it is one.
    static std::string PinProblem(std::string_view text);

    static void Install(TlsTrust trust);
    // Null until installed (libcurl's defaults then apply).
    static std::shared_ptr<const TlsTrust> Installed();
    // Back to libcurl's defaults (tests).
    static void Reset();

    // The system's authorities followed by the studio's; null when there is no file of its own.
    const std::shared_ptr<const std::string>& CaBundle() const { return m_CaBundle; }
    const std::string& CaFile() const { return m_CaFile; }
    const std::string& PinnedPublicKey() const { return m_Pin; }
    // The pin a transfer to url must meet: empty unless url names the pinned server (or every
    // server is pinned). A redirect keeps its transfer's pin.
    std::string PinFor(const std::string& url) const;

private:
    std::string m_CaFile;
    std::shared_ptr<const std::string> m_CaBundle;
    std::string m_Pin;
    std::string m_PinnedServer; // "host:port"; empty: every server
};

} // namespace engine
