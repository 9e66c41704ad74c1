/*
 * Wraps libcurl's easy and multi handles behind classes that show no curl types.
 * CurlEasy::Configure turns a CurlSetup into options and points curl's callbacks at the object;
 * CurlMulti::Add queues the handle, Perform drives the transfers, and Poll sleeps between rounds.
 * Received data goes from curl through the static thunks into the CurlReceiver, during Perform. A
 * finished transfer comes back as its CurlEasy and a result code, which TlsFailureOf and ErrorText
 * interpret with the details still stored in that handle. Calls into libcurl go through one table
 * of function pointers, filled on first use.
 */
#include "engine/net/Curl.h"

#include "engine/net/CurlError.h"

#include "engine/core/SharedLibrary.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace engine {

namespace {

constexpr long RECEIVE_BUFFER_BYTES = 512 * 1024;
constexpr long MAX_REDIRECTS = 5;
// Connections kept open for reuse: the widest parallel sync (64 at once) and the other services.
constexpr long MAX_IDLE_CONNECTIONS = 80;
// The 256 here repeats the size of CurlEasy::m_Error in the header; the two must change together,
// as libcurl may write up to CURL_ERROR_SIZE bytes there.
static_assert(CURL_ERROR_SIZE <= 256, "the error buffer of CurlEasy is too small");

// libcurl's entry points, resolved on the first web request: a run that makes none (--help, a tool)
// maps neither libcurl nor the TLS, compression and directory libraries it brings.
#define CURL_FUNCTION(name) name(lib.Function<decltype(::curl_##name)>("curl_" #name))
// Each entry takes its type from curl's own header, so a pointer cannot drift from its
// declaration: CURL_FUNCTION(url) expands to url(lib.Function<decltype(::curl_url)>("curl_url")).
// A new function needs both a member and an initialiser. easy_setopt, easy_getinfo and
// multi_setopt are variadic, and nothing converts their arguments, so numeric options must be
// passed as exactly long or curl_off_t; hence the 1L literals and the casts.
struct CurlApi {
    explicit CurlApi(const SharedLibrary& lib)
        : CURL_FUNCTION(global_init), CURL_FUNCTION(url), CURL_FUNCTION(url_set), CURL_FUNCTION(url_get),
          CURL_FUNCTION(free), CURL_FUNCTION(url_cleanup), CURL_FUNCTION(easy_init), CURL_FUNCTION(easy_getinfo),
          CURL_FUNCTION(easy_cleanup), CURL_FUNCTION(easy_strerror), CURL_FUNCTION(slist_free_all),
          CURL_FUNCTION(slist_append), CURL_FUNCTION(easy_setopt), CURL_FUNCTION(multi_init),
          CURL_FUNCTION(multi_setopt), CURL_FUNCTION(multi_cleanup), CURL_FUNCTION(multi_add_handle),
          CURL_FUNCTION(multi_strerror), CURL_FUNCTION(multi_remove_handle), CURL_FUNCTION(multi_perform),
          CURL_FUNCTION(multi_info_read), CURL_FUNCTION(multi_poll), CURL_FUNCTION(multi_wakeup) {}
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
};
#undef CURL_FUNCTION

// The function-local static makes the first call load the table, even when several threads arrive
// together. If loading throws, the static stays unset and the next call tries again.
const CurlApi& Curl() {
    static const CurlApi api(SharedLibrary(MIRTO_LIBCURL_SONAME));
    return api;
}

// Runs before the first easy or multi handle is made; call_once keeps handles created on different
// threads from initialising libcurl twice.
void InitGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { Curl().global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Easy(void* e) { return static_cast<CURL*>(e); }
CURLM* Multi(void* m) { return static_cast<CURLM*>(m); }

// OpenSSL's certificate verification results as libcurl reports them (CURLINFO_SSL_VERIFYRESULT),
// the TLS library of this build's libcurl. libcurl sets 1 before it checks the host name itself and
// the real result only once that check passed, so 0 and 1 with a failed verification mean that the
// chain was good and the host name was not.
constexpr long VERIFY_OK = 0;
constexpr long VERIFY_UNSPECIFIED = 1;
constexpr long VERIFY_CERT_NOT_YET_VALID = 9;
constexpr long VERIFY_CERT_HAS_EXPIRED = 10;
constexpr long VERIFY_CRL_NOT_YET_VALID = 11;
constexpr long VERIFY_CRL_HAS_EXPIRED = 12;
// curl's detail text comes from the TLS library; the part that names the cause is short.
constexpr size_t DETAIL_LIMIT = 200;

// The size test comes first because std::equal reads prefix.size() characters from text. The casts
// matter too: std::tolower is undefined for a negative char.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsHttps(std::string_view url) { return StartsWithNoCase(url, "https:"); }

// Callers pass the server as "host:port" and, for a refused redirect, the address it pointed to in
// target. Detail and target are cut to DETAIL_LIMIT characters to keep a long URL or library
// message from swamping the line. There is no default case, so a kind without a sentence of its
// own yields the bare detail.
std::string TlsFailureText(TlsFailure failure, const std::string& server, const std::string& detail,
                           const std::string& target) {
    const std::string refused = "refused server " + server + ": ";
    const std::string why = detail.substr(0, DETAIL_LIMIT);
    switch (failure) {
    case TlsFailure::Untrusted:
        return refused +
               "its certificate is not signed by a trusted certificate authority (a captive portal or "
               "another network that intercepts traffic does this too): " +
               why;
    case TlsFailure::HostName: return refused + "its certificate is for another host name: " + why;
    case TlsFailure::TimeValidity:
        return refused +
               "its certificate has expired or is not valid yet by the device clock (check that the clock "
               "is right): " +
               why;
    case TlsFailure::PinMismatch: return refused + "its public key does not match the pinned public key";
    case TlsFailure::InsecureRedirect:
        return refused + "it redirects to " + target.substr(0, DETAIL_LIMIT) +
               ", and an https address follows only https redirects";
    case TlsFailure::Handshake: return "TLS handshake with " + server + " failed: " + why;
    case TlsFailure::None: break;
    }
    return why;
}

} // namespace

std::string CurlHostAndPort(const std::string& url) {
    CURLU* parsed = Curl().url();
    if (!parsed) return url;
    std::string out = url;
    char* host = nullptr;
    char* port = nullptr;
    if (Curl().url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        Curl().url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        Curl().url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        out = std::string(host) + ":" + port;
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Both strings were allocated by libcurl and must go back through its own free. They are
    // released on the failure path as well, since the host may have been fetched when the port was
    // not; null is accepted.
    Curl().free(host);
    Curl().free(port);
    Curl().url_cleanup(parsed);
    return out;
}

// A fresh handle with no options set reports libcurl's built-in default. The path belongs to
// libcurl, so it is copied before the handle goes and is not freed here.
std::string CurlSystemCaBundlePath() {
    InitGlobal();
    CURL* easy = Curl().easy_init();
    if (!easy) return {};
    char* path = nullptr;
    std::string out;
    if (Curl().easy_getinfo(easy, CURLINFO_CAINFO, &path) == CURLE_OK && path) out = path;
    Curl().easy_cleanup(easy);
    return out;
}

std::string CurlErrorText(int code, const char* detail) {
    // The error buffer names the host, port and cause; curl's generic text is the fallback.
    if (detail && *detail) {
        // Line ends are stripped so the text can sit inside a longer message; a detail made only
        // of line ends falls through to the generic text.
        std::string text(detail);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) return text;
    }
    return Curl().easy_strerror(static_cast<CURLcode>(code));
}

CurlEasy::CurlEasy() {
    InitGlobal();
    m_Easy = Curl().easy_init();
    if (!m_Easy) throw std::runtime_error("cannot create a transfer handle");
}

// The easy handle goes first because libcurl refers to the header list without copying it.
// m_CaBundle, which it also reads in place, is released after this body has run.
CurlEasy::~CurlEasy() {
    Curl().easy_cleanup(Easy(m_Easy));
    if (m_Headers) Curl().slist_free_all(static_cast<curl_slist*>(m_Headers));
}

bool CurlEasy::IsMalformedUrl(int code) { return code == CURLE_URL_MALFORMAT; }

bool CurlEasy::IsOutOfMemory(int code) { return code == CURLE_OUT_OF_MEMORY; }

// Shared guard of both callbacks: an exception must not unwind through libcurl's C frames, so it
// ends here as a return value of 0. Only the first reason is stored, so a later failure cannot
// hide the cause.
template <class F>
size_t CurlEasy::Call(F&& step) noexcept {
    // Any count other than the one curl passed aborts the transfer; the reason is kept for the result.
    try {
        return step();
    } catch (const std::exception& ex) {
        if (m_CallbackError.empty()) m_CallbackError = ex.what();
    } catch (...) {
        if (m_CallbackError.empty()) m_CallbackError = "the transfer's receiver failed with an unknown error";
    }
    return 0;
}

size_t CurlEasy::HeaderThunk(char* data, size_t size, size_t count, void* self) noexcept {
    auto* easy = static_cast<CurlEasy*>(self);
    return easy->Call([&] { return easy->m_Receiver->OnHeaderLine(data, size * count); });
}

size_t CurlEasy::BodyThunk(char* data, size_t size, size_t count, void* self) noexcept {
    auto* easy = static_cast<CurlEasy*>(self);
    return easy->Call([&] { return easy->m_Receiver->OnBody(reinterpret_cast<const uint8_t*>(data), size * count); });
}

// Many options hand libcurl the address of this object or of its members, so the CurlEasy has to
// stay where it is while the handle is in use.
bool CurlEasy::Configure(const CurlSetup& setup, CurlReceiver& receiver, void* owner) {
    CURL* easy = Easy(m_Easy);
    m_Receiver = &receiver;
    m_Owner = owner;
    // Perform reads this pointer back to find the CurlEasy that belongs to a finished curl handle.
    Curl().easy_setopt(easy, CURLOPT_PRIVATE, this);
    Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, m_Error.data());
    // Keeps libcurl from using signals for name lookup timeouts, which a program with several
    // threads cannot tolerate.
    Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlEasy::HeaderThunk);
    Curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlEasy::BodyThunk);
    Curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
    Curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
    // Offers HTTP/2 during the TLS handshake only; plain http stays on HTTP/1.1.
    Curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A transfer that starts verified stays verified: an https address never leads on to plain http.
    const bool https = IsHttps(setup.url);
    // A plain http start may move up to https, but no redirect can lead to a file address,
    // although a file is allowed as the start.
    Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect ends the transfer with an error, which also breaks redirect loops.
    Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host asked for; checking the chain alone
    // would accept a valid certificate of another site.
    Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Transfers started together wait for the first connection's protocol instead of each opening
    // one: over HTTP/2 they all share it. Plain http has no multiplexing to wait for.
    if (https) Curl().easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    if (setup.caBundle) {
        // NOCOPY makes libcurl read the text straight from the shared string, avoiding a copy of
        // the whole bundle per transfer. Only the small blob struct may be temporary. The new blob
        // is set before m_CaBundle changes, since that assignment can free the previous string.
        curl_blob blob{const_cast<char*>(setup.caBundle->data()), setup.caBundle->size(), CURL_BLOB_NOCOPY};
        Curl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    } else {
        Curl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr);
    }
    m_CaBundle = setup.caBundle; // after libcurl let go of an earlier one
    if (!setup.pinnedPublicKey.empty())
        Curl().easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, setup.pinnedPublicKey.c_str());
    // Rounding up matters for tiny values: 0.0004 s is 0.4 ms and becomes 1, whereas truncation
    // would give 0, which libcurl takes as its default timeout.
    if (setup.connectTimeoutSeconds > 0)
        Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                           static_cast<long>(std::ceil(setup.connectTimeoutSeconds * 1000)));
    // A transfer is given up when it stays below 1 byte per second for stallSeconds, so a slow but
    // moving download of any length is left alone.
    if (setup.stallSeconds > 0) {
        Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, setup.stallSeconds);
    }
    curl_slist* headers = nullptr;
    switch (setup.method) {
    case CurlSetup::Method::Get: Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case CurlSetup::Method::Head: Curl().easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case CurlSetup::Method::Post: {
        // Static because libcurl keeps the pointer to the body and reads it after Configure has
        // returned; a local empty string would be gone by then.
        static const std::string EMPTY;
        const std::string& body = setup.postBody ? *setup.postBody : EMPTY;
        Curl().easy_setopt(easy, CURLOPT_POST, 1L);
        // The explicit length lets a body contain zero bytes; without it libcurl would measure the
        // body with strlen.
        Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        Curl().easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        // Waiting for "100 Continue" would only add a round trip.
        headers = Curl().slist_append(headers, "Expect:");
        break;
    }
    }
    for (const std::string& line : setup.headerLines) headers = Curl().slist_append(headers, line.c_str());
    if (m_Headers) Curl().slist_free_all(static_cast<curl_slist*>(m_Headers));
    m_Headers = headers;
    if (headers) Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // The start address is remembered because the handle later reports only where redirects led;
    // TlsFailureOf compares the two.
    m_Url = setup.url;
    return Curl().easy_setopt(easy, CURLOPT_URL, setup.url.c_str()) == CURLE_OK;
}

// Gives 0 when no response arrived, for example after a failed connection, so 0 must not be read
// as an HTTP status.
long CurlEasy::ResponseCode() const {
    long code = 0;
    if (Curl().easy_getinfo(Easy(m_Easy), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
    return code;
}

std::string CurlEasy::EffectiveUrl() const {
    char* effective = nullptr;
    if (Curl().easy_getinfo(Easy(m_Easy), CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return {};
    return effective;
}

// Only TLS failures get a sentence of their own; for other codes curl's detail is returned as it
// is. The answer draws on the error buffer and the handle's last transfer, so ask before the
// handle is configured for another one.
std::string CurlEasy::ErrorText(int code) const {
    std::string detail = CurlErrorText(code, m_Error.data());
    const TlsFailure failure = TlsFailureOf(code);
    if (failure == TlsFailure::None) return detail;
    // The redirect was refused on its way from the start address; any other verdict is on the
    // server last asked, the end of the redirects so far.
    const std::string effective = EffectiveUrl().empty() ? m_Url : EffectiveUrl();
    const std::string server = CurlHostAndPort(failure == TlsFailure::InsecureRedirect ? m_Url : effective);
    return TlsFailureText(failure, server, detail, effective);
}

TlsFailure CurlEasy::TlsFailureOf(int code) const {
    switch (static_cast<CURLcode>(code)) {
    case CURLE_PEER_FAILED_VERIFICATION: {
        // libcurl has one code for several certificate problems, and the verification result tells
        // them apart: 10 gives TimeValidity, 0 or 1 gives HostName, and another value such as 18
        // gives Untrusted.
        long verify = VERIFY_UNSPECIFIED;
        Curl().easy_getinfo(Easy(m_Easy), CURLINFO_SSL_VERIFYRESULT, &verify);
        if (verify == VERIFY_CERT_NOT_YET_VALID || verify == VERIFY_CERT_HAS_EXPIRED ||
            verify == VERIFY_CRL_NOT_YET_VALID || verify == VERIFY_CRL_HAS_EXPIRED)
            return TlsFailure::TimeValidity;
        if (verify == VERIFY_OK || verify == VERIFY_UNSPECIFIED) return TlsFailure::HostName;
        return TlsFailure::Untrusted;
    }
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS: return TlsFailure::Untrusted;
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return TlsFailure::PinMismatch;
    // An unsupported scheme in the start address ends with this code too and is no TLS matter; it
    // fails the first test and yields None.
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only https is followed from an https start: another scheme here is a refused redirect.
        if (IsHttps(m_Url) && !EffectiveUrl().empty() && !IsHttps(EffectiveUrl())) return TlsFailure::InsecureRedirect;
        return TlsFailure::None;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE: return TlsFailure::Handshake;
    default: return TlsFailure::None;
    }
}

// Multiplexing lets transfers to one host share an HTTP/2 connection, which is what the PIPEWAIT
// option set in Configure waits for.
CurlMulti::CurlMulti() {
    InitGlobal();
    m_Multi = Curl().multi_init();
    if (!m_Multi) throw std::runtime_error("Cannot create the web request multi handle");
    Curl().multi_setopt(Multi(m_Multi), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    // libcurl's own limit is four per transfer still added, so a wave of downloads that ends closes
    // most of its connections just before the next wave would reuse them (a new TLS handshake each).
    Curl().multi_setopt(Multi(m_Multi), CURLMOPT_MAXCONNECTS, MAX_IDLE_CONNECTIONS);
}

CurlMulti::~CurlMulti() { Curl().multi_cleanup(Multi(m_Multi)); }

// Only queues the transfer; data starts to move with the next Perform. Adding a handle that is
// already queued gives an error text and leaves it running.
std::string CurlMulti::Add(CurlEasy& easy) {
    CURLMcode rc = Curl().multi_add_handle(Multi(m_Multi), Easy(easy.m_Easy));
    if (rc == CURLM_OK) return {};
    return std::string("Cannot start the transfer: ") + Curl().multi_strerror(rc);
}

// Taking out a transfer that has not finished stops it, and Perform will not report it.
void CurlMulti::Remove(CurlEasy& easy) { Curl().multi_remove_handle(Multi(m_Multi), Easy(easy.m_Easy)); }

// Receivers are called from inside multi_perform, on the calling thread, so a receiver must not
// call Remove or Perform itself: libcurl refuses such recursion. error is written only on failure,
// so pass in an empty string. Transfers that ended are still collected after a failure of the
// multi handle.
std::vector<CurlMulti::Finished> CurlMulti::Perform(std::string& error) {
    int running = 0;
    CURLMcode rc = Curl().multi_perform(Multi(m_Multi), &running);
    if (rc != CURLM_OK) error = std::string("Web request transfers failed: ") + Curl().multi_strerror(rc);
    std::vector<Finished> finished;
    int left = 0;
    while (CURLMsg* msg = Curl().multi_info_read(Multi(m_Multi), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CurlEasy* easy = nullptr;
        Curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &easy);
        const int code = msg->data.result; // read before removal invalidates msg
        // Removed here so that the caller may destroy the CurlEasy at once; its response code and
        // addresses stay readable until then.
        Curl().multi_remove_handle(Multi(m_Multi), msg->easy_handle);
        if (easy) finished.push_back({easy, code});
    }
    return finished;
}

namespace {

// Translates by name because curl defines its own event bits and does not promise poll's values.
// Bits without a counterpart are dropped.
short ToCurlEvents(short events) {
    short out = 0;
    if (events & POLLIN) out |= CURL_WAIT_POLLIN;
    if (events & POLLPRI) out |= CURL_WAIT_POLLPRI;
    if (events & POLLOUT) out |= CURL_WAIT_POLLOUT;
    return out;
}

short FromCurlEvents(short events) {
    short out = 0;
    if (events & CURL_WAIT_POLLIN) out |= POLLIN;
    if (events & CURL_WAIT_POLLPRI) out |= POLLPRI;
    if (events & CURL_WAIT_POLLOUT) out |= POLLOUT;
    return out;
}

} // namespace

// Results are matched by index, so extra keeps the order of others. revents start at 0, so a
// descriptor curl reports nothing for comes back as not ready. libcurl's own timers can end the
// sleep before timeoutMs, so a return does not prove that time has passed.
void CurlMulti::Poll(int timeoutMs, std::vector<WaitDescriptor>& others) {
    std::vector<curl_waitfd> extra;
    extra.reserve(others.size());
    for (const WaitDescriptor& d : others) extra.push_back(curl_waitfd{d.fd, ToCurlEvents(d.events), 0});
    Curl().multi_poll(Multi(m_Multi), extra.data(), static_cast<unsigned>(extra.size()), timeoutMs, nullptr);
    for (size_t i = 0; i < others.size(); ++i) others[i].revents = FromCurlEvents(extra[i].revents);
}

// A wakeup sent while nobody sleeps is not lost: the next Poll returns at once.
void CurlMulti::Wakeup() { Curl().multi_wakeup(Multi(m_Multi)); }

void CurlMulti::SetMaxHostConnections(long count) {
    // Negative counts become 0, so -1 means no limit as well.
    Curl().multi_setopt(Multi(m_Multi), CURLMOPT_MAX_HOST_CONNECTIONS, count < 0 ? 0L : count);
}

} // namespace engine
