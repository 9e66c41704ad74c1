#include "engine/net/Curl.h"

#include "engine/net/CurlError.h"

#include <curl/curl.h>
#include <poll.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace engine {

namespace {

constexpr long RECEIVE_BUFFER_BYTES = 512 * 1024;
constexpr long MAX_REDIRECTS = 5;
static_assert(CURL_ERROR_SIZE <= 256, "the error buffer of CurlEasy is too small");

void InitGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Easy(void* e) { return static_cast<CURL*>(e); }
CURLM* Multi(void* m) { return static_cast<CURLM*>(m); }

} // namespace

std::string CurlErrorText(int code, const char* detail) {
    // The error buffer names the host, port and cause; curl's generic text is the fallback.
    if (detail && *detail) {
        std::string text(detail);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (!text.empty()) return text;
    }
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

CurlEasy::CurlEasy() {
    InitGlobal();
    m_Easy = curl_easy_init();
    if (!m_Easy) throw std::runtime_error("cannot create a transfer handle");
}

CurlEasy::~CurlEasy() {
    curl_easy_cleanup(Easy(m_Easy));
    if (m_Headers) curl_slist_free_all(static_cast<curl_slist*>(m_Headers));
}

bool CurlEasy::IsMalformedUrl(int code) { return code == CURLE_URL_MALFORMAT; }

bool CurlEasy::IsOutOfMemory(int code) { return code == CURLE_OUT_OF_MEMORY; }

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

bool CurlEasy::Configure(const CurlSetup& setup, CurlReceiver& receiver, void* owner) {
    CURL* easy = Easy(m_Easy);
    m_Receiver = &receiver;
    m_Owner = owner;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_Error.data());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlEasy::HeaderThunk);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlEasy::BodyThunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (setup.connectTimeoutSeconds > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::ceil(setup.connectTimeoutSeconds * 1000)));
    if (setup.stallSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, setup.stallSeconds);
    }
    curl_slist* headers = nullptr;
    switch (setup.method) {
    case CurlSetup::Method::Get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case CurlSetup::Method::Head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case CurlSetup::Method::Post: {
        static const std::string EMPTY;
        const std::string& body = setup.postBody ? *setup.postBody : EMPTY;
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        // Waiting for "100 Continue" would only add a round trip.
        headers = curl_slist_append(headers, "Expect:");
        break;
    }
    }
    for (const std::string& line : setup.headerLines) headers = curl_slist_append(headers, line.c_str());
    if (m_Headers) curl_slist_free_all(static_cast<curl_slist*>(m_Headers));
    m_Headers = headers;
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return curl_easy_setopt(easy, CURLOPT_URL, setup.url.c_str()) == CURLE_OK;
}

long CurlEasy::ResponseCode() const {
    long code = 0;
    if (curl_easy_getinfo(Easy(m_Easy), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
    return code;
}

std::string CurlEasy::EffectiveUrl() const {
    char* effective = nullptr;
    if (curl_easy_getinfo(Easy(m_Easy), CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return {};
    return effective;
}

std::string CurlEasy::ErrorText(int code) const { return CurlErrorText(code, m_Error.data()); }

CurlMulti::CurlMulti() {
    InitGlobal();
    m_Multi = curl_multi_init();
    if (!m_Multi) throw std::runtime_error("Cannot create the web request multi handle");
    curl_multi_setopt(Multi(m_Multi), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

CurlMulti::~CurlMulti() { curl_multi_cleanup(Multi(m_Multi)); }

std::string CurlMulti::Add(CurlEasy& easy) {
    CURLMcode rc = curl_multi_add_handle(Multi(m_Multi), Easy(easy.m_Easy));
    if (rc == CURLM_OK) return {};
    return std::string("Cannot start the transfer: ") + curl_multi_strerror(rc);
}

void CurlMulti::Remove(CurlEasy& easy) { curl_multi_remove_handle(Multi(m_Multi), Easy(easy.m_Easy)); }

std::vector<CurlMulti::Finished> CurlMulti::Perform(std::string& error) {
    int running = 0;
    CURLMcode rc = curl_multi_perform(Multi(m_Multi), &running);
    if (rc != CURLM_OK) error = std::string("Web request transfers failed: ") + curl_multi_strerror(rc);
    std::vector<Finished> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(Multi(m_Multi), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CurlEasy* easy = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &easy);
        const int code = msg->data.result; // read before removal invalidates msg
        curl_multi_remove_handle(Multi(m_Multi), msg->easy_handle);
        if (easy) finished.push_back({easy, code});
    }
    return finished;
}

namespace {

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

void CurlMulti::Poll(int timeoutMs, std::vector<WaitDescriptor>& others) {
    std::vector<curl_waitfd> extra;
    extra.reserve(others.size());
    for (const WaitDescriptor& d : others) extra.push_back(curl_waitfd{d.fd, ToCurlEvents(d.events), 0});
    curl_multi_poll(Multi(m_Multi), extra.data(), static_cast<unsigned>(extra.size()), timeoutMs, nullptr);
    for (size_t i = 0; i < others.size(); ++i) others[i].revents = FromCurlEvents(extra[i].revents);
}

void CurlMulti::Wakeup() { curl_multi_wakeup(Multi(m_Multi)); }

void CurlMulti::SetMaxHostConnections(long count) {
    curl_multi_setopt(Multi(m_Multi), CURLMOPT_MAX_HOST_CONNECTIONS, count < 0 ? 0L : count);
}

} // namespace engine
