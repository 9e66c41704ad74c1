// An HTTP/1.1 server for tests on 127.0.0.1 and an ephemeral port, in-process: serves a folder by
// GET and HEAD (keep-alive, single "Range" with 206 and "Content-Range", 416 past the end, an
// "ETag" per file version honoured by "If-Range", percent-encoded paths), custom
// handlers for other paths, and fault switches: cut a body after N bytes, ignore "Range", answer a
// fixed status, delay, stall after the headers or N body bytes until released. It counts connections, requests
// per path and method and body bytes sent, and records every request.
// Thread rule: one accept thread plus one thread per connection; every method is thread-safe.
// Lifetime: listening from construction; the destructor releases stalls, closes every socket and
// joins its threads, so a test never leaves a server behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method;
    std::string target; // as sent, query included
    std::string path;   // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0; // 1-based number of the connection it arrived on

    std::optional<std::string> Header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::optional<std::string> reason; // nullopt: the standard phrase; "": none at all
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // No "Content-Length": the body ends when the server closes the connection.
    bool closeDelimited = false;
};

class TestServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // root: the folder served by GET and HEAD; empty serves nothing (custom handlers only).
    explicit TestServer(std::string root = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return m_Port; }
    std::string BaseUrl() const; // "http://127.0.0.1:PORT"
    std::string Url(std::string_view path) const { return BaseUrl() + std::string(path); }

    void Handle(std::string method, std::string path, Handler handler);
    // Closes the connection after bytes body bytes of answers to path (empty: any path), for the
    // first times answers (negative: always).
    void CutAfter(uint64_t bytes, std::string path = {}, int times = -1);
    // Answers 200 with the whole file whatever "Range" asks.
    void IgnoreRange(bool ignore);
    // Answers status (with a short text body) for path instead of serving it.
    void SetStatus(std::string path, int status, std::optional<std::string> reason = std::nullopt);
    void ClearStatus(const std::string& path);
    // Waits this long before each answer.
    void SetDelay(double seconds);
    // Sends the headers and afterBytes body bytes of answers to path (empty: any path), then
    // nothing until ReleaseStalls().
    void Stall(std::string path = {}, uint64_t afterBytes = 0);
    void ReleaseStalls();

    int ConnectionCount() const { return m_Connections.load(); }
    int RequestCount(std::string_view path, std::string_view method = "GET") const;
    // Each piece is counted as it is handed to the client, so a client that has its body never reads less.
    uint64_t BodyBytesSent() const { return m_BodyBytes.load(); }
    std::vector<HttpRequest> Requests() const;
    // The latest request for path; throws when there was none.
    HttpRequest LastRequest(std::string_view path) const;

private:
    struct CutRule {
        uint64_t bytes;
        int times;
    };

    void AcceptLoop();
    void ServeConnection(int fd, int number);
    // False when the connection must close.
    bool Answer(int fd, const HttpRequest& request, bool keepAlive);
    bool ServeFile(int fd, const HttpRequest& request, bool keepAlive);
    bool SendResponse(int fd, const HttpRequest& request, const HttpResponse& response, bool keepAlive);
    bool SendHead(int fd, int status, const std::optional<std::string>& reason,
                  const std::vector<std::pair<std::string, std::string>>& headers, bool keepAlive);
    // Sends body bytes through the cut and stall switches; false when the connection is cut or dies.
    bool SendBody(int fd, const std::string& path, const std::function<size_t(char*, size_t, uint64_t)>& read,
                  uint64_t length);
    std::optional<uint64_t> TakeCut(const std::string& path);
    // The stall point and the release generation it waits past.
    std::optional<std::pair<uint64_t, uint64_t>> StallPoint(const std::string& path);
    void WaitStall(uint64_t generation);
    void Delay();

    std::string m_Root;
    int m_ListenFd = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::thread m_AcceptThread;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::vector<std::thread> m_ConnectionThreads;
    std::set<int> m_OpenFds;
    std::map<std::pair<std::string, std::string>, Handler> m_Handlers;
    std::map<std::string, CutRule> m_Cuts;
    std::map<std::string, std::pair<int, std::optional<std::string>>> m_Statuses;
    std::map<std::string, uint64_t> m_Stalls;
    uint64_t m_StallGeneration = 0;
    bool m_IgnoreRange = false;
    double m_Delay = 0.0;
    std::vector<HttpRequest> m_Requests;

    std::atomic<int> m_Connections{0};
    std::atomic<uint64_t> m_BodyBytes{0};
};

} // namespace testsupport
