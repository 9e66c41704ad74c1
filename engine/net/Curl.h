// The one wrapper of libcurl: an easy handle (one transfer) and a multi handle (the transfers of an
// engine), with no curl type in sight. Result codes stay ints; CurlErrorText (CurlError.h) reads them,
// and a TLS failure is told by its kind and a text naming the server and the reason (TlsFailure.h).
// Callbacks that curl calls are noexcept: an exception thrown by the receiver aborts the transfer
// and its text is kept (CallbackError). Thread rule: a handle is used by one thread at a time;
// CurlMulti::Wakeup from any thread. Lifetime: an easy handle must be removed from the multi
// handle (or the multi handle gone) before it is destroyed.
#pragma once

#include "engine/net/TlsFailure.h"
#include "engine/runtime/WaitSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Receives one transfer's data; throwing aborts the transfer (the reason is kept).
class CurlReceiver {
public:
    virtual ~CurlReceiver() = default;
    virtual size_t OnHeaderLine(const char* data, size_t size) = 0;
    virtual size_t OnBody(const uint8_t* data, size_t size) = 0;
};

struct CurlSetup {
    enum class Method { Get, Head, Post };
    std::string url;
    Method method = Method::Get;
    const std::string* postBody = nullptr; // must outlive the transfer
    std::vector<std::string> headerLines;  // "Name: value", or "Name;" for an empty value
    double connectTimeoutSeconds = 0;      // 0: curl's default
    long stallSeconds = 0;                 // 0: no stall guard
    // Certificate authorities to trust instead of libcurl's default file (null: the default), kept
    // alive by the handle; a public-key pin in libcurl's form (empty: none).
    std::shared_ptr<const std::string> caBundle;
    std::string pinnedPublicKey;
};

// The file of certificate authorities libcurl trusts by default; empty when it has none.
std::string CurlSystemCaBundlePath();
// "host:port" of a URL, the host in lower case and the scheme's port when it names none; the URL
// itself when it does not parse.
std::string CurlHostAndPort(const std::string& url);

class CurlEasy {
public:
    // Throws std::runtime_error when curl cannot create the handle.
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    // False when curl refuses the URL. receiver and owner must outlive the transfer.
    bool Configure(const CurlSetup& setup, CurlReceiver& receiver, void* owner);
    void* Owner() const { return m_Owner; }
    long ResponseCode() const;
    // Where the transfer ended after redirects; empty when curl does not say.
    std::string EffectiveUrl() const;
    // The text of a finished transfer's code, naming host, port and cause where curl knows them;
    // a TLS failure's says which server was refused and why, in plain words.
    std::string ErrorText(int code) const;
    // The kind of TLS failure a finished transfer's code stands for (None for any other result).
    TlsFailure TlsFailureOf(int code) const;
    // Why a callback aborted the transfer; empty when none did.
    const std::string& CallbackError() const { return m_CallbackError; }

    static bool IsOk(int code) { return code == 0; }
    static bool IsMalformedUrl(int code);
    // The transfer failed for want of memory (not a network fault: retrying cannot mend it).
    static bool IsOutOfMemory(int code);

private:
    friend class CurlMulti;
    static size_t HeaderThunk(char* data, size_t size, size_t count, void* self) noexcept;
    static size_t BodyThunk(char* data, size_t size, size_t count, void* self) noexcept;
    template <class F>
    size_t Call(F&& step) noexcept;

    void* m_Easy = nullptr;
    void* m_Headers = nullptr;
    CurlReceiver* m_Receiver = nullptr;
    void* m_Owner = nullptr;
    std::string m_Url;
    std::shared_ptr<const std::string> m_CaBundle; // libcurl reads it in place
    std::array<char, 256> m_Error{};
    std::string m_CallbackError;
};

class CurlMulti {
public:
    struct Finished {
        CurlEasy* easy;
        int code;
    };

    // Throws std::runtime_error when curl cannot create the handle.
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Empty on success, else why the transfer could not start.
    std::string Add(CurlEasy& easy);
    void Remove(CurlEasy& easy);
    // Moves the transfers on; returns those that ended, already removed. error gets a failure of
    // the multi handle itself.
    std::vector<Finished> Perform(std::string& error);
    // Sleeps until socket activity, Wakeup or timeoutMs; also wakes for the other descriptors
    // (poll(2) event bits), whose revents it fills in.
    void Poll(int timeoutMs, std::vector<WaitDescriptor>& others);
    void Wakeup();
    // At most this many connections to one host (0: no limit); transfers beyond them wait for a
    // free connection, or share one where the server multiplexes.
    void SetMaxHostConnections(long count);

private:
    void* m_Multi = nullptr;
};

} // namespace engine
