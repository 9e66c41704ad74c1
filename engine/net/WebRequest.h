// One HTTP(S), file:// or jar:file:// request: GET, HEAD or POST, its headers, and where the answer's
// body goes (memory by default, or a DownloadHandler such as a file). Awaitable: IsDone/OnCompleted.
// Thread rule: main thread only; completion handlers run on the main thread from the engine's frame.
// Lifetime: owned by the caller, must not move once sent; destroying it while it runs cancels it.
#pragma once

#include "engine/net/DownloadHandler.h"
#include "engine/net/TlsFailure.h"
#include "engine/net/WebRequestAsyncOperation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class CurlEasy;
class WebRequestManager;

enum class WebRequestResult {
    InProgress,
    Success,
    ConnectionError,     // no answer: bad URL, refused, DNS, TLS, reset, stall guard, missing jar entry
    ProtocolError,       // an answer with status >= 400
    DataProcessingError, // the body could not be stored (file not writable, disk full, size cap)
};

class WebRequest {
public:
    enum class Method { Get, Head, Post };
    // The body of an error answer (status 400 and above) kept in memory is cut here, with one
    // warning, and the transfer ends with the status: a hostile server cannot grow it.
    static constexpr uint64_t MAX_ERROR_BODY_BYTES = 64 * 1024;
    using HeaderDecision = std::function<BodyDisposition(const WebRequest&)>;

    static std::unique_ptr<WebRequest> Get(std::string url);
    static std::unique_ptr<WebRequest> Head(std::string url);
    static std::unique_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);

    WebRequest(Method method, std::string url);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Defaults for requests created afterwards; 0 stall seconds turns the stall guard off.
    static void SetDefaultConnectTimeoutSeconds(double seconds);
    static void SetDefaultStallSeconds(long seconds);
    static double DefaultConnectTimeoutSeconds();
    static long DefaultStallSeconds();

    // --- before Send ---
    void SetRequestHeader(std::string name, std::string value);
    void SetDownloadHandler(std::unique_ptr<DownloadHandler> handler);
    // The body of a 2xx answer goes to path (appended or replacing); other bodies stay in memory.
    void DownloadToFile(std::string path, bool append);
    // Runs once per request on the final answer's headers, before the first body byte is stored.
    void OnResponseHeaders(HeaderDecision decide);
    // The transfer fails (DataProcessingError) rather than store more than n body bytes.
    void SetMaxBodyBytes(uint64_t n);
    void SetConnectTimeoutSeconds(double seconds) { m_ConnectTimeout = seconds; }
    void SetStallSeconds(long seconds) { m_StallSeconds = seconds; }

    // Starts the transfer on the current engine's WebRequestManager. Throws when there is no engine
    // or the request was sent already; every other fault ends the request through its result.
    void Send();
    // Send(), handing back the pending operation to await.
    WebRequestAsyncOperation SendWebRequest() {
        Send();
        return WebRequestAsyncOperation(this);
    }

    // --- while running and after ---
    bool IsDone() const { return m_Done; }
    // handler runs once on completion; added after completion it runs at once, inside this call.
    void OnCompleted(std::function<void()> handler);
    // 0..1 of the announced length; 0 while unknown; 1 after success.
    float DownloadProgress() const;
    // Body bytes received so far, wherever they went.
    uint64_t DownloadedBytes() const { return m_Received; }
    // Body bytes handed to the handler or kept in memory; received bytes past the cap set by
    // SetMaxBodyBytes are not among them. (A handler may still fail to write what it took.)
    uint64_t StoredBytes() const { return m_Stored; }
    // The transfer ended because the body passed the cap set by SetMaxBodyBytes.
    bool BodyCapped() const { return m_BodyCapped; }

    // 0 for file:// and jar:file:// and until an answer arrived.
    long ResponseCode() const { return m_ResponseCode; }
    // Header of the final answer, name compared without case; the last one wins when repeated.
    std::optional<std::string> GetResponseHeader(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& ResponseHeaders() const { return m_ResponseHeaders; }

    WebRequestResult Result() const { return m_Result; }
    // Empty on success; curl's message, the status line ("HTTP/1.1 404 Not Found") or a storage fault.
    const std::string& Error() const { return m_Error; }
    // Why the TLS layer failed, for a ConnectionError that it caused; None otherwise.
    TlsFailure TlsProblem() const { return m_TlsFailure; }
    // The body kept in memory: the whole body without a handler, else an error or discarded body
    // (of an error answer, at most MAX_ERROR_BODY_BYTES; ErrorBodyCut() tells whether it was cut).
    const std::vector<uint8_t>& Bytes() const { return m_Memory; }
    std::string Text() const { return std::string(m_Memory.begin(), m_Memory.end()); }
    bool ErrorBodyCut() const { return m_ErrorBodyCut; }

    Method GetMethod() const { return m_Method; }
    const std::string& Url() const { return m_Url; }
    // The address that answered after redirects; Url() until the request is done.
    const std::string& EffectiveUrl() const { return m_EffectiveUrl.empty() ? m_Url : m_EffectiveUrl; }

private:
    friend class WebRequestManager;
    struct Transfer;

    void StartCurl();
    // The transfer handle, null for jar requests and before the transfer starts.
    CurlEasy* Easy() const;
    void RunJar();
    // Transfer callbacks (curl's, through the wrapper's noexcept trampolines).
    size_t OnHeaderLine(const char* data, size_t size);
    size_t OnBody(const uint8_t* data, size_t size);
    void DecideBody();
    void StoreBody(const uint8_t* data, size_t size);
    // True when the error body was cut at its cap here (the transfer then ends).
    bool CutErrorBody(const uint8_t* data, size_t size);
    // Sets the final state; raises nothing.
    void FinishCurl(int curlCode);
    void Finish(WebRequestResult result, std::string error);
    void CloseHandler();
    void RaiseCompleted();
    void Detach();

    Method m_Method;
    std::string m_Url;
    std::string m_EffectiveUrl;
    std::string m_RequestBody;
    std::vector<std::pair<std::string, std::string>> m_RequestHeaders;
    std::unique_ptr<DownloadHandler> m_Handler;
    HeaderDecision m_Decide;
    uint64_t m_MaxBody = std::numeric_limits<uint64_t>::max();
    double m_ConnectTimeout;
    long m_StallSeconds;

    WebRequestManager* m_Manager = nullptr;
    std::unique_ptr<Transfer> m_Transfer;
    bool m_Sent = false;
    bool m_Done = false;
    bool m_Decided = false;
    bool m_ToHandler = false;
    bool m_HandlerOpen = false;
    bool m_ErrorBodyCut = false;
    bool m_BodyCapped = false;
    std::string m_StoreError;
    std::vector<std::function<void()>> m_OnCompleted;

    long m_ResponseCode = 0;
    std::string m_StatusVersion;
    std::string m_StatusReason;
    std::vector<std::pair<std::string, std::string>> m_ResponseHeaders;
    std::optional<uint64_t> m_ExpectedLength;
    uint64_t m_Received = 0;
    uint64_t m_Stored = 0;
    std::vector<uint8_t> m_Memory;
    WebRequestResult m_Result = WebRequestResult::InProgress;
    std::string m_Error;
    TlsFailure m_TlsFailure = TlsFailure::None;
};

} // namespace engine
