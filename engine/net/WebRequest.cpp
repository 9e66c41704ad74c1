#include "engine/net/WebRequest.h"

#include "engine/assets/ZipEntryReader.h"
#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/core/MemoryExhausted.h"
#include "engine/core/TextUtil.h"
#include "engine/net/Curl.h"
#include "engine/net/FileDownloadHandler.h"
#include "engine/net/HttpStatus.h"
#include "engine/net/ResponseHeaderLine.h"
#include "engine/net/TlsTrust.h"
#include "engine/net/WebRequestManager.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace engine {

namespace {

constexpr std::string_view JAR_PREFIX = "jar:file://";
constexpr size_t JAR_READ_BLOCK = 64 * 1024;

// The constructor copies both defaults, so a change reaches requests created afterwards and not
// existing ones. They are atomic because they may be set and read from different threads.
std::atomic<double> g_DefaultConnectTimeout{30.0};
std::atomic<long> g_DefaultStallSeconds{30};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Code 0 counts as success because file and jar answers carry no HTTP status.
bool IsSuccessStatus(long code) { return code == 0 || (code >= 200 && code < 300); }

// A package entry is streamed to its handler, never held: the entry's declared size and the
// inflation bound limit what it may expand to, so the reader's cap for entries read whole is lifted.
ZipLimits JarLimits() {
    ZipLimits limits;
    limits.maxEntryBytes = UINT64_MAX;
    return limits;
}

} // namespace

// Joins the curl handle to its request: curl's callbacks arrive here and are passed on to the
// request's private methods.
struct WebRequest::Transfer final : CurlReceiver {
    WebRequest& request;
    CurlEasy easy;

    explicit Transfer(WebRequest& r) : request(r) {}
    size_t OnHeaderLine(const char* data, size_t size) override { return request.OnHeaderLine(data, size); }
    size_t OnBody(const uint8_t* data, size_t size) override { return request.OnBody(data, size); }
};

CurlEasy* WebRequest::Easy() const { return m_Transfer ? &m_Transfer->easy : nullptr; }

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_unique<WebRequest>(Method::Get, std::move(url));
}

std::unique_ptr<WebRequest> WebRequest::Head(std::string url) {
    return std::make_unique<WebRequest>(Method::Head, std::move(url));
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
    auto request = std::make_unique<WebRequest>(Method::Post, std::move(url));
    request->m_RequestBody = std::move(body);
    if (!contentType.empty()) request->SetRequestHeader("Content-Type", std::move(contentType));
    return request;
}

WebRequest::WebRequest(Method method, std::string url)
    : m_Method(method), m_Url(std::move(url)), m_ConnectTimeout(g_DefaultConnectTimeout.load()),
      m_StallSeconds(g_DefaultStallSeconds.load()) {}

WebRequest::~WebRequest() {
    // After Detach m_Manager is null, so a request that outlives the engine does not call into a
    // manager that is gone.
    if (m_Manager) m_Manager->Forget(*this);
}

void WebRequest::SetDefaultConnectTimeoutSeconds(double seconds) { g_DefaultConnectTimeout = seconds; }
void WebRequest::SetDefaultStallSeconds(long seconds) { g_DefaultStallSeconds = seconds; }
double WebRequest::DefaultConnectTimeoutSeconds() { return g_DefaultConnectTimeout.load(); }
long WebRequest::DefaultStallSeconds() { return g_DefaultStallSeconds.load(); }

void WebRequest::SetRequestHeader(std::string name, std::string value) {
    if (m_Sent) throw std::runtime_error("Request headers cannot change after Send: " + m_Url);
    // A line break in a name or value would start a header line of its own, and a ":" in a name
    // would move the point where the value begins.
    if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("Invalid request header: " + name);
    // Names match without regard to case, so setting "content-type" after "Content-Type" replaces
    // the value and keeps the first spelling; the header is sent once.
    for (auto& [n, v] : m_RequestHeaders) {
        if (EqualsNoCase(n, name)) {
            v = std::move(value);
            return;
        }
    }
    m_RequestHeaders.emplace_back(std::move(name), std::move(value));
}

void WebRequest::SetDownloadHandler(std::unique_ptr<DownloadHandler> handler) {
    if (m_Sent) throw std::runtime_error("The download handler cannot change after Send: " + m_Url);
    m_Handler = std::move(handler);
}

void WebRequest::DownloadToFile(std::string path, bool append) {
    SetDownloadHandler(std::make_unique<FileDownloadHandler>(std::move(path), append));
}

// The callback runs inside DecideBody, before the first body byte or at the end of an empty body,
// and its answer overrides the handler's default. An empty function brings that default back.
void WebRequest::OnResponseHeaders(HeaderDecision decide) { m_Decide = std::move(decide); }

void WebRequest::SetMaxBodyBytes(uint64_t n) { m_MaxBody = n; }

void WebRequest::Send() {
    if (m_Sent) throw std::runtime_error("WebRequest already sent: " + m_Url);
    Engine* engine = Engine::Current();
    if (!engine) throw std::runtime_error("WebRequest::Send needs a running engine: " + m_Url);
    // Set after the engine check, so a Send that threw for want of an engine can be repeated; from
    // here on headers and handler are fixed.
    m_Sent = true;
    m_Manager = &engine->GetService<WebRequestManager>();
    if (m_Url.compare(0, JAR_PREFIX.size(), JAR_PREFIX) == 0) {
        m_Manager->AddLocal(*this);
        return;
    }
    StartCurl();
}

void WebRequest::StartCurl() {
    try {
        m_Transfer = std::make_unique<Transfer>(*this);
    } catch (const std::exception& ex) {
        // The request is handed to the manager although it is already finished: the failure is
        // reported through the result and error text, not thrown from Send.
        m_Manager->AddLocal(*this);
        Finish(WebRequestResult::ConnectionError, "Cannot create a transfer for " + m_Url + ": " + ex.what());
        return;
    }
    CurlSetup setup;
    setup.url = m_Url;
    setup.method = m_Method == Method::Head   ? CurlSetup::Method::Head
                   : m_Method == Method::Post ? CurlSetup::Method::Post
                                              : CurlSetup::Method::Get;
    // Points at the member instead of a copy, so m_RequestBody has to stay unchanged while the
    // transfer runs.
    setup.postBody = &m_RequestBody;
    setup.connectTimeoutSeconds = m_ConnectTimeout;
    setup.stallSeconds = m_StallSeconds;
    // Without an installed TlsTrust the setup keeps its own defaults. The pin is chosen by the
    // first URL, before any redirect is known.
    if (std::shared_ptr<const TlsTrust> trust = TlsTrust::Installed()) {
        setup.caBundle = trust->CaBundle();
        setup.pinnedPublicKey = trust->PinFor(m_Url);
    }
    for (auto& [name, value] : m_RequestHeaders) {
        // "Name;" is curl's way of sending a header with an empty value.
        setup.headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!m_Transfer->easy.Configure(setup, *m_Transfer, this)) {
        m_Manager->AddLocal(*this);
        Finish(WebRequestResult::ConnectionError, "Malformed URL: " + m_Url);
        return;
    }
    m_Manager->AddTransfer(*this);
}

size_t WebRequest::OnHeaderLine(const char* data, size_t size) {
    std::string_view line(data, size);
    if (ResponseHeaderLine::IsStatusLine(line)) {
        // A new answer (after a redirect or "100 Continue") replaces the previous one's headers.
        m_ResponseHeaders.clear();
        m_ExpectedLength.reset();
        StatusLine status = ResponseHeaderLine::ParseStatus(line);
        m_StatusVersion = std::move(status.version);
        m_ResponseCode = status.code;
        m_StatusReason = std::move(status.reason);
        return size;
    }
    auto header = ResponseHeaderLine::SplitHeader(line);
    // Lines without a ":", such as the blank one that ends the head, are accepted and skipped;
    // returning 0 for them would abort the transfer.
    if (!header) return size;
    if (m_ResponseHeaders.size() >= ResponseHeaderLine::MAX_HEADERS) {
        m_StoreError = "The answer of " + m_Url + " has more than " + std::to_string(ResponseHeaderLine::MAX_HEADERS) +
                       " header lines";
        return 0; // any count other than size aborts the transfer
    }
    auto [name, value] = *header;
    if (EqualsNoCase(name, "Content-Length")) m_ExpectedLength = ResponseHeaderLine::ParseLength(value);
    m_ResponseHeaders.emplace_back(std::string(name), std::string(value));
    return size;
}

void WebRequest::DecideBody() {
    // Set before anything that can throw, so a failing callback or Open is not tried a second time
    // when FinishCurl checks m_Decided.
    m_Decided = true;
    BodyDisposition disposition = m_Handler ? m_Handler->DefaultDisposition() : BodyDisposition::Discard;
    if (m_Decide) disposition = m_Decide(*this);
    // The status outranks the callback: Append on a 404 still leaves the error page in memory and
    // the file untouched.
    m_ToHandler = m_Handler && m_Method != Method::Head && IsSuccessStatus(m_ResponseCode) &&
                  disposition != BodyDisposition::Discard;
    if (m_ToHandler) {
        // Set before Open, because Open may throw after it has acquired something: the file
        // handler, for one, can fail to start its digest with the file already open. CloseHandler
        // then still closes it.
        m_HandlerOpen = true;
        m_Handler->Open(disposition);
    }
}

void WebRequest::StoreBody(const uint8_t* data, size_t size) {
    if (m_ToHandler)
        m_Handler->Write(data, size);
    else
        m_Memory.insert(m_Memory.end(), data, data + size);
}

// Ends an overlong error answer at MAX_ERROR_BODY_BYTES without making it a storage failure.
// Returns true when the body was cut. If 10 bytes of room are left and a 16-byte block arrives,
// the first 10 are stored and the rest is dropped; a block that fits exactly is left to OnBody.
bool WebRequest::CutErrorBody(const uint8_t* data, size_t size) {
    // A smaller cap of the caller's own keeps its meaning (a failed store).
    if (m_ToHandler || m_ResponseCode < 400 || m_MaxBody <= MAX_ERROR_BODY_BYTES) return false;
    if (m_Stored + size <= MAX_ERROR_BODY_BYTES) return false;
    const size_t room = static_cast<size_t>(MAX_ERROR_BODY_BYTES - m_Stored);
    StoreBody(data, room);
    m_Stored += room;
    m_ErrorBodyCut = true;
    Log::Warning("the error answer (status " + std::to_string(m_ResponseCode) + ") of " + Log::Quote(m_Url) +
                 " is longer than " + std::to_string(MAX_ERROR_BODY_BYTES) + " bytes: its first " +
                 std::to_string(MAX_ERROR_BODY_BYTES) + " are kept and the transfer ends");
    return true;
}

size_t WebRequest::OnBody(const uint8_t* data, size_t size) {
    try {
        if (!m_Decided) DecideBody();
        // Counts what arrived, for the progress, while m_Stored counts what was kept; the two part
        // when a cap cuts a block.
        m_Received += size;
        if (CutErrorBody(data, size)) return 0; // ends the transfer; the status is the outcome
        // With a cap of 100 and 90 bytes stored, a 16-byte block gives room 10: those are stored,
        // then the request fails. A body of exactly 100 bytes passes. The subtraction is unsigned,
        // so the cap must not be lowered below m_Stored during a transfer.
        size_t room = static_cast<size_t>(std::min<uint64_t>(m_MaxBody - m_Stored, size));
        StoreBody(data, room);
        m_Stored += room;
        if (room < size) {
            m_BodyCapped = true;
            m_StoreError = "Body of " + m_Url + " exceeds the limit of " + std::to_string(m_MaxBody) + " bytes";
            return 0;
        }
    } catch (const std::exception& e) {
        // The first error is kept, since later ones are often just its consequences.
        if (m_StoreError.empty()) m_StoreError = e.what();
        return 0; // any count other than size aborts the transfer
    }
    return size;
}

// Closes the handler at most once, on success and failure alike, so bytes received before a broken
// transfer still reach the file. It must run before the outcome is chosen: a failing Close turns
// an otherwise good answer into a DataProcessingError.
void WebRequest::CloseHandler() {
    if (!m_HandlerOpen) return;
    m_HandlerOpen = false;
    try {
        m_Handler->Close();
    } catch (const std::exception& e) {
        if (m_StoreError.empty()) m_StoreError = e.what();
    }
}

// Picks the outcome in a fixed order: a storage error first, since it is what made curl stop, then
// curl's own error, then a status of 400 or more, and otherwise success. A final 304, for
// instance, is a success whose body stays away from the handler.
void WebRequest::FinishCurl(int curlCode) {
    const CurlEasy& easy = m_Transfer->easy;
    if (long code = easy.ResponseCode(); code != 0) m_ResponseCode = code;
    if (std::string effective = easy.EffectiveUrl(); !effective.empty()) m_EffectiveUrl = effective;
    if (m_StoreError.empty() && !easy.CallbackError().empty()) m_StoreError = easy.CallbackError();
    // The write error of a cut error body is ours: the answer's status decides below.
    if (m_ErrorBodyCut && m_StoreError.empty()) curlCode = 0;
    if (CurlEasy::IsOk(curlCode) && m_StoreError.empty() && !m_Decided) {
        try {
            DecideBody(); // an empty body still creates or truncates its file
        } catch (const std::exception& e) {
            m_StoreError = e.what();
        } catch (...) {
            m_StoreError = "deciding where the body of " + m_Url + " goes failed with an unknown error";
        }
    }
    CloseHandler();
    if (!m_StoreError.empty()) {
        Finish(WebRequestResult::DataProcessingError, m_StoreError);
    } else if (!CurlEasy::IsOk(curlCode)) {
        // Not a fault of the network: a retry would only spin on it.
        if (CurlEasy::IsOutOfMemory(curlCode)) MemoryExhausted();
        std::string error = easy.ErrorText(curlCode);
        if (CurlEasy::IsMalformedUrl(curlCode)) error += ": " + m_Url;
        m_TlsFailure = easy.TlsFailureOf(curlCode);
        Finish(WebRequestResult::ConnectionError, std::move(error));
    } else if (m_ResponseCode >= 400) {
        // Gives texts such as "HTTP/2 404 Not Found", where the phrase comes from HttpReasonPhrase
        // if the status line had none.
        std::string version = m_StatusVersion.empty() ? "HTTP/1.1" : m_StatusVersion;
        std::string reason =
            m_StatusReason.empty() ? std::string(HttpReasonPhrase(static_cast<int>(m_ResponseCode))) : m_StatusReason;
        Finish(WebRequestResult::ProtocolError, version + " " + std::to_string(m_ResponseCode) + " " + reason);
    } else {
        Finish(WebRequestResult::Success, {});
    }
}

void WebRequest::RunJar() {
    // "jar:file://" + archive + "!/" + entry, as Android addresses content inside the package.
    std::string_view rest = std::string_view(m_Url).substr(JAR_PREFIX.size());
    // Splits at the first "!/": "/data/base.apk!/assets/a.txt" gives the archive "/data/base.apk"
    // and the entry "assets/a.txt". An empty archive or entry name is malformed.
    size_t bang = rest.find("!/");
    if (bang == std::string_view::npos || bang == 0 || bang + 2 == rest.size()) {
        Finish(WebRequestResult::ConnectionError, "Malformed jar URL: " + m_Url);
        return;
    }
    std::string archive(rest.substr(0, bang));
    std::string entryName(rest.substr(bang + 2));
    try {
        ZipEntryReader reader(archive, JarLimits());
        ZipEntry entry;
        bool found = false;
        while (reader.NextEntry(entry)) {
            if (entry.type == ZipEntryType::File && entry.name == entryName) {
                found = true;
                break;
            }
        }
        if (!found) {
            Finish(WebRequestResult::ConnectionError, "Entry " + entryName + " not found in archive " + archive);
            return;
        }
        // The declared size is offered as a Content-Length header, so callers and DownloadProgress
        // treat an entry like a web answer. Without it the progress stays 0 until success.
        if (entry.size) {
            m_ExpectedLength = *entry.size;
            m_ResponseHeaders.emplace_back("Content-Length", std::to_string(*entry.size));
        }
        if (m_Method != Method::Head) {
            std::vector<uint8_t> block(JAR_READ_BLOCK);
            while (size_t n = reader.Read(block.data(), block.size())) {
                // A short count means OnBody has noted the reason in m_StoreError, which is
                // checked after the handler is closed.
                if (OnBody(block.data(), n) != n) break;
            }
            // An empty entry never reaches OnBody, yet its file must still be created or
            // truncated.
            if (m_StoreError.empty() && !m_Decided) DecideBody();
        }
    } catch (const std::exception& e) {
        CloseHandler();
        // The storage error wins here as well; otherwise the exception is reported as a failure to
        // read the archive.
        if (!m_StoreError.empty())
            Finish(WebRequestResult::DataProcessingError, m_StoreError);
        else
            Finish(WebRequestResult::ConnectionError,
                   "Cannot read entry " + entryName + " of archive " + archive + ": " + e.what());
        return;
    }
    CloseHandler();
    if (!m_StoreError.empty())
        Finish(WebRequestResult::DataProcessingError, m_StoreError);
    else
        Finish(WebRequestResult::Success, {});
}

void WebRequest::Finish(WebRequestResult result, std::string error) {
    // The first result stands, which lets Detach call this on a request that has already
    // completed.
    if (m_Done) return;
    m_Result = result;
    m_Error = std::move(error);
    m_Done = true;
}

void WebRequest::RaiseCompleted() {
    // The list is moved to a local, so it survives a handler that destroys the request. A handler
    // added meanwhile runs at once, as m_Done is already set.
    auto handlers = std::move(m_OnCompleted);
    m_OnCompleted.clear();
    // A handler may destroy this request: touch nothing after. Each runs even when another throws.
    for (auto& handler : handlers) Guarded(handler);
}

// Cuts the request loose when the engine stops: the handler is closed so that received bytes are
// stored, an unfinished request ends as aborted, and waiting completion handlers are dropped
// without being run.
void WebRequest::Detach() {
    m_Manager = nullptr;
    CloseHandler();
    Finish(WebRequestResult::ConnectionError, "Request aborted: the engine stopped before " + m_Url + " completed");
    m_OnCompleted.clear();
}

void WebRequest::OnCompleted(std::function<void()> handler) {
    if (!handler) return;
    // A late caller is called back immediately, inside this call, so nobody waits for a completion
    // that has passed.
    if (m_Done)
        handler();
    else
        m_OnCompleted.push_back(std::move(handler));
}

float WebRequest::DownloadProgress() const {
    if (m_Done && m_Result == WebRequestResult::Success) return 1.0f;
    if (!m_ExpectedLength || *m_ExpectedLength == 0) return 0.0f;
    // 50 of 200 bytes give 0.25. The clamp matters when more arrives than was announced, and a
    // failed request keeps the fraction it reached.
    return static_cast<float>(std::min(1.0, static_cast<double>(m_Received) / static_cast<double>(*m_ExpectedLength)));
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    // Searched from the end, so the last of several headers with the same name is returned.
    for (auto it = m_ResponseHeaders.rbegin(); it != m_ResponseHeaders.rend(); ++it)
        if (EqualsNoCase(it->first, name)) return it->second;
    return std::nullopt;
}

} // namespace engine
