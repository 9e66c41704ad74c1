/*
 * Checks and gathers what TLS transfers verify servers against: a list of pinned keys and a bundle
 * of certificate authorities. Make validates the pin text with PinProblem, then joins the studio's
 * file to the system's bundle; bad input throws before anything is installed. Install publishes
 * the finished value behind a mutex and Installed hands out shared pointers to it, so replacing or
 * resetting it leaves holders with the value they took. PinFor decides per URL whether the pin
 * applies.
 */
#include "engine/net/TlsTrust.h"

#include "engine/core/Log.h"
#include "engine/net/Curl.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace engine {

namespace {

constexpr std::string_view PIN_PREFIX = "sha256//";
// A SHA-256 digest in base64: 43 characters and one "=".
constexpr size_t PIN_DIGEST_CHARS = 44;
constexpr std::string_view PEM_CERTIFICATE = "-----BEGIN CERTIFICATE-----";

// Guards the g_Installed pointer alone; the TlsTrust behind it is const and is read without the
// lock.
std::mutex g_Mutex;
std::shared_ptr<const TlsTrust> g_Installed;

bool IsBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The file's bytes, at most limit of them; otherwise why says what is wrong and nothing is returned.
std::string ReadBounded(const std::string& path, size_t limit, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return {};
    }
    // One byte more than the limit is asked for, so a file of exactly limit bytes passes and a
    // longer one is noticed without reading the rest. A shorter file sets eof and fail but not
    // bad, and gcount gives its real size.
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        why = "cannot be read";
        return {};
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > limit) {
        why = "larger than " + std::to_string(limit) + " bytes";
        return {};
    }
    return bytes;
}

} // namespace

std::string TlsTrust::PinProblem(std::string_view text) {
    if (text.empty()) return "empty";
    size_t pins = 0;
    // Each round checks one key and cuts it off together with its ";". A list that ends in ";"
    // leaves an empty last key, which fails the prefix test.
    while (true) {
        const size_t end = std::min(text.find(';'), text.size());
        std::string_view pin = text.substr(0, end);
        if (++pins > MAX_PINS) return "more than " + std::to_string(MAX_PINS) + " keys";
        if (pin.substr(0, PIN_PREFIX.size()) != PIN_PREFIX)
            return "must be \"sha256//\" followed by the base64 SHA-256 digest of the server's public key "
                   "(several joined by \";\")";
        std::string_view digest = pin.substr(PIN_PREFIX.size());
        bool base64 = digest.size() == PIN_DIGEST_CHARS && digest.back() == '=';
        // Stops before the last character, already known to be "=", so padding anywhere else is
        // refused.
        for (size_t i = 0; base64 && i + 1 < digest.size(); ++i) base64 = IsBase64(digest[i]);
        if (!base64)
            return "key " + std::to_string(pins) + " is not a SHA-256 digest in base64 (44 characters ending in \"=\")";
        if (end == text.size()) return {};
        text.remove_prefix(end + 1);
    }
}

TlsTrust TlsTrust::Make(const std::string& caFile, const std::string& pinnedPublicKey,
                        const std::string& pinnedServer) {
    TlsTrust trust;
    if (!pinnedPublicKey.empty()) {
        if (std::string why = PinProblem(pinnedPublicKey); !why.empty())
            throw std::runtime_error("pinned public key \"" + Log::Quote(pinnedPublicKey, 200) + "\": " + why);
        // libcurl checks a pin on TLS only: one for a plain http server would guard nothing.
        if (!pinnedServer.empty() && pinnedServer.rfind("https://", 0) != 0)
            throw std::runtime_error("a pinned public key needs an https server address, not \"" +
                                     Log::Quote(pinnedServer, 200) + "\"");
        trust.m_Pin = pinnedPublicKey;
        if (!pinnedServer.empty()) trust.m_PinnedServer = CurlHostAndPort(pinnedServer);
    }
    if (caFile.empty()) return trust;
    std::string why;
    std::string own = ReadBounded(caFile, MAX_CA_FILE_BYTES, why);
    if (!why.empty()) throw std::runtime_error("certificate authority file \"" + caFile + "\": " + why);
    // Looks for the marker line only; the certificates themselves are not parsed here.
    if (own.find(PEM_CERTIFICATE) == std::string::npos)
        throw std::runtime_error("certificate authority file \"" + caFile + "\" holds no PEM certificate (\"" +
                                 std::string(PEM_CERTIFICATE) + "\")");
    // Given a bundle of its own, libcurl would trust it instead of the system's: both go in one.
    std::string bundle;
    const std::string systemPath = CurlSystemCaBundlePath();
    if (!systemPath.empty()) {
        std::string systemWhy;
        bundle = ReadBounded(systemPath, MAX_SYSTEM_BUNDLE_BYTES, systemWhy);
        // An unreadable or oversized system bundle is no error: Make goes on with the studio's
        // file alone.
        if (!systemWhy.empty()) {
            bundle.clear();
            Log::Warning("the system's certificate authorities \"" + systemPath + "\": " + systemWhy +
                         "; only those of \"" + caFile + "\" are trusted");
        }
    }
    // Without this line break, a bundle lacking a final one would run its last line into the first
    // line of the studio's file.
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += own;
    trust.m_CaFile = caFile;
    trust.m_CaBundle = std::make_shared<const std::string>(std::move(bundle));
    return trust;
}

std::string TlsTrust::PinFor(const std::string& url) const {
    // The pinned address went through the same CurlHostAndPort in Make, so the two strings compare
    // like with like.
    if (m_Pin.empty() || (!m_PinnedServer.empty() && CurlHostAndPort(url) != m_PinnedServer)) return {};
    return m_Pin;
}

void TlsTrust::Install(TlsTrust trust) {
    // Built before the lock is taken, so the mutex is held just for the pointer swap.
    auto installed = std::make_shared<const TlsTrust>(std::move(trust));
    std::lock_guard lock(g_Mutex);
    g_Installed = std::move(installed);
}

std::shared_ptr<const TlsTrust> TlsTrust::Installed() {
    std::lock_guard lock(g_Mutex);
    return g_Installed;
}

void TlsTrust::Reset() {
    std::lock_guard lock(g_Mutex);
    g_Installed.reset();
}

} // namespace engine
