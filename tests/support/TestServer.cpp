/*
 * Runs an HTTP server on the loopback address inside the test process. The accept loop gives each
 * connection its own thread, which reads a request, records it, waits out any delay and picks the
 * answer: a fixed status first, then a custom handler, then a file. Bodies go through SendBody,
 * where stalls and cuts take effect. Tests change the rules from their own thread, so both sides
 * take m_Mutex, which is released before a handler runs or bytes are sent. A false result travels
 * back up to ServeConnection and closes the connection.
 */
#include "TestServer.h"

#include "SocketSend.h"

#include "HttpHead.h"
#include "engine/core/TextUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

namespace testsupport {

namespace {

// Going past either of the two limits drops the connection without an answer.
constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
constexpr size_t MAX_BODY_BYTES = 64 * 1024 * 1024;
// Size of the receive buffer and the largest piece SendBody reads and sends at once.
constexpr size_t CHUNK = 64 * 1024;
// Upper bound on how long the accept loop goes without looking at m_Stopping again.
constexpr int ACCEPT_POLL_MS = 50;

using engine::Trim;

// Standard phrase for a status line when the response brings none of its own; an unlisted code
// still gets a word.
const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Appends what the peer sent next; false once it closed or failed.
bool ReceiveMore(int fd, std::string& buffer, char* chunk, size_t size) {
    ssize_t n = ::recv(fd, chunk, size, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
}

// Leaves out untouched when s is not a number.
bool ParseU64(std::string_view s, uint64_t& out) {
    std::optional<uint64_t> n = engine::ParseUnsigned(s);
    if (n) out = *n;
    return n.has_value();
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range of a file of size bytes. nullopt: unsatisfiable.
// Sets malformed when the header is not a single byte range (then it is ignored).
std::optional<std::pair<uint64_t, uint64_t>> ParseRange(std::string_view value, uint64_t size, bool& malformed) {
    // Assumed malformed until the numbers have parsed, so the early returns mean "ignore the
    // header" and the later ones mean "answer 416".
    malformed = true;
    if (value.substr(0, 6) != "bytes=" || value.find(',') != std::string_view::npos) return std::nullopt;
    value.remove_prefix(6);
    size_t dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view a = Trim(value.substr(0, dash)), b = Trim(value.substr(dash + 1));
    uint64_t first = 0, last = 0;
    // Suffix form: the last n bytes, capped at the whole file. With size 1000, "bytes=-200" gives
    // 800 to 999 and "bytes=-5000" gives 0 to 999; "bytes=-0" is well formed but unsatisfiable.
    if (a.empty()) {
        if (!ParseU64(b, last)) return std::nullopt;
        malformed = false;
        if (last == 0 || size == 0) return std::nullopt;
        return std::make_pair(size - std::min(last, size), size - 1);
    }
    if (!ParseU64(a, first)) return std::nullopt;
    // An open end runs to the last byte. A reversed range such as "bytes=5-2" stays malformed, so
    // the whole file is sent.
    if (b.empty())
        last = size ? size - 1 : 0;
    else if (!ParseU64(b, last) || last < first)
        return std::nullopt;
    malformed = false;
    // With size 1000, "bytes=1000-" is unsatisfiable, while "bytes=900-2000" is trimmed to 900 to
    // 999. An empty file has no satisfiable range, and this check also keeps size - 1 below from
    // wrapping.
    if (first >= size) return std::nullopt;
    return std::make_pair(first, std::min(last, size - 1));
}

} // namespace

// Names compare without regard to case; when a header is repeated, the first one wins.
std::optional<std::string> HttpRequest::Header(std::string_view name) const {
    for (auto& [n, v] : headers)
        if (EqualsNoCase(n, name)) return v;
    return std::nullopt;
}

TestServer::TestServer(std::string root) : m_Root(std::move(root)) {
    // Close-on-exec keeps child processes started by a test from inheriting the socket and holding
    // the port open.
    m_ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_ListenFd < 0) throw std::runtime_error("TestServer: socket failed");
    int one = 1;
    ::setsockopt(m_ListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, so suites can run side by side; getsockname below
    // reads back which it chose.
    addr.sin_port = 0;
    if (::bind(m_ListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_ListenFd, 64) != 0) {
        ::close(m_ListenFd);
        throw std::runtime_error(std::string("TestServer: cannot listen on 127.0.0.1: ") + std::strerror(errno));
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_Port = ntohs(addr.sin_port);
    // Started last, when the socket already listens and the port is known. A client may connect as
    // soon as the constructor returns, because the kernel queues it until the loop accepts.
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
}

// Shutdown goes in a fixed order: raise the flag and wake everything, join the accept thread so no
// connection thread can be added, then join the connection threads, and close the listening socket
// once nothing polls it.
TestServer::~TestServer() {
    {
        std::lock_guard lock(m_Mutex);
        // Set under the mutex so that a thread about to wait on m_Cv cannot miss the notification,
        // and so that AcceptLoop either has its socket in m_OpenFds already or sees the flag.
        m_Stopping = true;
        ::shutdown(m_ListenFd, SHUT_RDWR); // wakes the accept poll at once
        // Unblocks threads sitting in recv or send. The sockets are shut down here, not closed;
        // each connection thread closes its own.
        for (int fd : m_OpenFds) ::shutdown(fd, SHUT_RDWR);
    }
    m_Cv.notify_all();
    m_AcceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_Mutex);
        // Moved out so the joins run without the mutex, which a connection thread needs for its
        // last step; joining while holding it would deadlock.
        threads = std::move(m_ConnectionThreads);
    }
    for (auto& t : threads) t.join();
    ::close(m_ListenFd);
}

std::string TestServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

void TestServer::Handle(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(m_Mutex);
    // The key is the exact method and path without the query; a second call for the same pair
    // replaces the handler.
    m_Handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

void TestServer::CutAfter(uint64_t bytes, std::string path, int times) {
    std::lock_guard lock(m_Mutex);
    // Replaces an earlier rule for the path, its remaining count included.
    m_Cuts[std::move(path)] = CutRule{bytes, times};
}

void TestServer::IgnoreRange(bool ignore) {
    std::lock_guard lock(m_Mutex);
    m_IgnoreRange = ignore;
}

void TestServer::SetStatus(std::string path, int status, std::optional<std::string> reason) {
    std::lock_guard lock(m_Mutex);
    // Applies to any method and takes precedence over a handler for the same path.
    m_Statuses[std::move(path)] = {status, std::move(reason)};
}

void TestServer::ClearStatus(const std::string& path) {
    std::lock_guard lock(m_Mutex);
    m_Statuses.erase(path);
}

void TestServer::SetDelay(double seconds) {
    std::lock_guard lock(m_Mutex);
    m_Delay = seconds;
}

void TestServer::Stall(std::string path, uint64_t afterBytes) {
    std::lock_guard lock(m_Mutex);
    m_Stalls[std::move(path)] = afterBytes;
}

void TestServer::ReleaseStalls() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stalls.clear();
        // Answers already stalled wait for this number to change, not for m_Stalls to be empty, so
        // a new Stall() set right after the release cannot hold them again.
        ++m_StallGeneration;
    }
    m_Cv.notify_all();
}

int TestServer::RequestCount(std::string_view path, std::string_view method) const {
    std::lock_guard lock(m_Mutex);
    // Both comparisons are exact and case-sensitive, and the path is the one without the query.
    return static_cast<int>(std::count_if(m_Requests.begin(), m_Requests.end(),
                                          [&](const HttpRequest& r) { return r.path == path && r.method == method; }));
}

std::vector<HttpRequest> TestServer::Requests() const {
    std::lock_guard lock(m_Mutex);
    return m_Requests;
}

HttpRequest TestServer::LastRequest(std::string_view path) const {
    std::lock_guard lock(m_Mutex);
    // Searches from the newest entry back. The result is a copy, so it stays valid while later
    // requests grow the list.
    for (auto it = m_Requests.rbegin(); it != m_Requests.rend(); ++it)
        if (it->path == path) return *it;
    throw std::runtime_error("TestServer: no request for " + std::string(path));
}

void TestServer::AcceptLoop() {
    while (!m_Stopping) {
        pollfd p{m_ListenFd, POLLIN, 0};
        // A timeout or an error leads back to the m_Stopping check.
        if (::poll(&p, 1, ACCEPT_POLL_MS) <= 0) continue;
        int fd = ::accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Head and body go out in separate sends; without this option a small second piece could
        // wait for the client's acknowledgement of the first.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int number = ++m_Connections;
        std::lock_guard lock(m_Mutex);
        // Checked again under the mutex: a connection accepted while the destructor runs would
        // otherwise miss its round of shutdowns and leave a thread waiting on an open socket.
        if (m_Stopping) {
            ::close(fd);
            break;
        }
        // Registered before the thread starts, since that thread erases the entry when it ends.
        m_OpenFds.insert(fd);
        m_ConnectionThreads.emplace_back([this, fd, number] { ServeConnection(fd, number); });
    }
}

// Handles the requests of one connection in turn until the client closes, a request cannot be
// parsed, an answer ends the connection or the server stops.
void TestServer::ServeConnection(int fd, int number) {
    // Lives across requests: bytes received beyond one request are the start of the next, so
    // pipelined requests are answered in order.
    std::string buffer;
    char chunk[CHUNK];
    bool open = true;
    while (open && !m_Stopping) {
        size_t headEnd = 0;
        // Reads until the blank line that ends the head. A client closing between requests ends
        // the loop here too, which is the normal end of a kept-alive connection.
        while (open && (headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            open = buffer.size() <= MAX_HEAD_BYTES && ReceiveMore(fd, buffer, chunk, sizeof chunk);
        if (!open) break;
        HttpRequest request;
        request.connection = number;
        // The two extra bytes keep the line ending of the last header line but leave out the blank
        // line.
        std::optional<HttpHead> head = HttpHead::Parse(std::string_view(buffer.data(), headEnd + 2));
        if (!head) break;
        std::string_view requestLine = head->firstLine;
        // The target lies between the first and the last space. A line with a single space has no
        // version and ends the connection.
        size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
        if (s1 == std::string_view::npos || s2 == s1) break;
        request.method = std::string(requestLine.substr(0, s1));
        request.target = std::string(requestLine.substr(s1 + 1, s2 - s1 - 1));
        std::string version(requestLine.substr(s2 + 1));
        // Without a "?" the search gives npos and the whole target is the path.
        request.path = request.target.substr(0, request.target.find('?'));
        request.headers = head->headers;
        buffer.erase(0, headEnd + 4);
        bool malformedLength = false;
        // A request without a length is taken to have no body.
        const uint64_t bodyLength = head->ContentLength(malformedLength).value_or(0);
        if (malformedLength || bodyLength > MAX_BODY_BYTES) break;
        while (open && buffer.size() < bodyLength) open = ReceiveMore(fd, buffer, chunk, sizeof chunk);
        if (!open) break;
        request.body = buffer.substr(0, bodyLength);
        buffer.erase(0, bodyLength);
        auto connection = request.Header("Connection");
        // HTTP/1.1 keeps the connection unless told "close"; any other version closes it unless
        // told "keep-alive".
        bool keepAlive = version == "HTTP/1.1" ? !(connection && EqualsNoCase(*connection, "close"))
                                               : (connection && EqualsNoCase(*connection, "keep-alive"));
        {
            std::lock_guard lock(m_Mutex);
            // Recorded before the delay and the answer, so a test that has received a response is
            // sure to find its request in the list.
            m_Requests.push_back(request);
        }
        Delay();
        // The delay may have been cut short by shutdown, hence the new look at m_Stopping before
        // answering.
        open = !m_Stopping && Answer(fd, request, keepAlive) && keepAlive;
    }
    std::lock_guard lock(m_Mutex);
    // Erased and closed under one lock. The kernel may reuse the number right after the close, and
    // the destructor must not find a stale entry and shut down some other socket.
    m_OpenFds.erase(fd);
    ::close(fd);
}

void TestServer::Delay() {
    std::unique_lock lock(m_Mutex);
    if (m_Delay <= 0) return;
    // Only shutdown ends the wait early; a notification from ReleaseStalls finds the predicate
    // false and the delay goes on.
    m_Cv.wait_for(lock, std::chrono::duration<double>(m_Delay), [this] { return m_Stopping.load(); });
}

bool TestServer::Answer(int fd, const HttpRequest& request, bool keepAlive) {
    // The rule is copied out under the lock and used after it, so a handler may call the server's
    // own methods and a slow one does not hold up other connections.
    Handler handler;
    std::optional<std::pair<int, std::optional<std::string>>> status;
    {
        std::lock_guard lock(m_Mutex);
        if (auto it = m_Statuses.find(request.path); it != m_Statuses.end())
            status = it->second;
        else if (auto h = m_Handlers.find({request.method, request.path}); h != m_Handlers.end())
            handler = h->second;
    }
    if (status) {
        HttpResponse response;
        response.status = status->first;
        response.reason = status->second;
        response.body = "status " + std::to_string(status->first) + " for " + request.path;
        return SendResponse(fd, request, response, keepAlive);
    }
    if (handler) return SendResponse(fd, request, handler(request), keepAlive);
    if (request.method == "GET" || request.method == "HEAD") return ServeFile(fd, request, keepAlive);
    HttpResponse response;
    response.status = 405;
    return SendResponse(fd, request, response, keepAlive);
}

bool TestServer::SendHead(int fd, int status, const std::optional<std::string>& reason,
                          const std::vector<std::pair<std::string, std::string>>& headers, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(status);
    std::string phrase = reason ? *reason : Reason(status);
    // An empty phrase also drops the space before it, giving "HTTP/1.1 200" and nothing more.
    if (!phrase.empty()) head += " " + phrase;
    head += "\r\n";
    for (auto& [n, v] : headers) head += n + ": " + v + "\r\n";
    if (!keepAlive) head += "Connection: close\r\n";
    head += "\r\n";
    return SendAll(fd, std::string_view(head.data(), head.size()));
}

bool TestServer::SendResponse(int fd, const HttpRequest& request, const HttpResponse& response, bool keepAlive) {
    auto headers = response.headers;
    // A length given by the handler is sent as it is, even if it differs from the body, so a test
    // can announce a wrong one.
    bool hasLength =
        std::any_of(headers.begin(), headers.end(), [](auto& h) { return EqualsNoCase(h.first, "Content-Length"); });
    if (!hasLength && !response.closeDelimited)
        headers.emplace_back("Content-Length", std::to_string(response.body.size()));
    // Closing the connection is what marks the end of such a body, so it overrides the client's
    // wish to keep it.
    if (response.closeDelimited) keepAlive = false;
    if (!SendHead(fd, response.status, response.reason, headers, keepAlive)) return false;
    // HEAD gets the same headers, length included, but no body; it therefore uses up no cut and
    // does not stall.
    if (request.method == "HEAD") return keepAlive;
    const std::string& body = response.body;
    bool ok = SendBody(
        fd, request.path,
        [&](char* out, size_t n, uint64_t offset) {
            // SendBody asks only for offsets below the body size, so the subtraction cannot wrap.
            size_t take = std::min(n, body.size() - static_cast<size_t>(offset));
            std::memcpy(out, body.data() + offset, take);
            return take;
        },
        body.size());
    return ok && keepAlive;
}

namespace {
// Turns "a%20b" into "a b". A percent sign without two hex digits after it is kept as it stands,
// which also keeps std::stoi from throwing.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
} // namespace

bool TestServer::ServeFile(int fd, const HttpRequest& request, bool keepAlive) {
    HttpResponse notFound;
    notFound.status = 404;
    notFound.body = "not found: " + request.path;
    const std::string path = PercentDecode(request.path);
    // Tested on the decoded path, so "%2e%2e" counts as ".." too. A plain name containing two dots
    // in a row also gets 404.
    if (m_Root.empty() || path.find("..") != std::string::npos || path.empty() || path[0] != '/')
        return SendResponse(fd, request, notFound, keepAlive);
    std::string file = m_Root + path;
    // Size, validator and content all come from this one descriptor, so they still belong together
    // if another file is renamed over the path meanwhile.
    int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Opening a directory for reading succeeds, so the file type has to be checked as well.
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0) ::close(in);
        return SendResponse(fd, request, notFound, keepAlive);
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t first = 0, length = size;
    int status = 200;
    // A validator that changes whenever the file is replaced, as static web servers give.
    const std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec) + "\"";
    std::vector<std::pair<std::string, std::string>> headers{{"Accept-Ranges", "bytes"}, {"ETag", etag}};
    bool ignoreRange;
    {
        std::lock_guard lock(m_Mutex);
        ignoreRange = m_IgnoreRange;
    }
    // If-Range: the range applies only while the file is still the one the client has parts of.
    if (auto ifRange = request.Header("If-Range"); ifRange && *ifRange != etag) ignoreRange = true;
    if (auto range = request.Header("Range"); range && !ignoreRange) {
        bool malformed = false;
        auto r = ParseRange(*range, size, malformed);
        // Well formed but outside the file: 416 with the real size. A malformed range falls
        // through to a 200 with the whole file.
        if (!r && !malformed) {
            ::close(in);
            HttpResponse response;
            response.status = 416;
            response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return SendResponse(fd, request, response, keepAlive);
        }
        if (r) {
            status = 206;
            first = r->first;
            // Both ends are inclusive: 0 to 99 is 100 bytes.
            length = r->second - r->first + 1;
            headers.emplace_back("Content-Range", "bytes " + std::to_string(r->first) + "-" +
                                                      std::to_string(r->second) + "/" + std::to_string(size));
        }
    }
    headers.emplace_back("Content-Length", std::to_string(length));
    bool ok = SendHead(fd, status, std::nullopt, headers, keepAlive);
    if (ok && request.method != "HEAD") {
        ok = SendBody(
            fd, request.path,
            [&](char* out, size_t n, uint64_t offset) {
                // The offset counts from the start of the body, so first moves it to the start of
                // the range. An error or a file that has become shorter gives 0, which makes
                // SendBody fail and closes the connection, since the announced length can no
                // longer be met.
                ssize_t got = ::pread(in, out, n, static_cast<off_t>(first + offset));
                return got > 0 ? static_cast<size_t>(got) : size_t(0);
            },
            length);
    }
    ::close(in);
    return ok;
}

// A rule for the exact path wins over the one for any path, even once its count has run out. Each
// call uses up one count, also when the body turns out shorter than the cut; a negative count is
// left alone and so lasts.
std::optional<uint64_t> TestServer::TakeCut(const std::string& path) {
    std::lock_guard lock(m_Mutex);
    auto it = m_Cuts.find(path);
    if (it == m_Cuts.end()) it = m_Cuts.find(std::string());
    if (it == m_Cuts.end() || it->second.times == 0) return std::nullopt;
    if (it->second.times > 0) --it->second.times;
    return it->second.bytes;
}

std::optional<std::pair<uint64_t, uint64_t>> TestServer::StallPoint(const std::string& path) {
    std::lock_guard lock(m_Mutex);
    auto it = m_Stalls.find(path);
    if (it == m_Stalls.end()) it = m_Stalls.find(std::string());
    if (it == m_Stalls.end()) return std::nullopt;
    // The generation is read under the same lock as the stall point, so a release that comes
    // before the wait begins is still noticed.
    return std::make_pair(it->second, m_StallGeneration);
}

void TestServer::WaitStall(uint64_t generation) {
    std::unique_lock lock(m_Mutex);
    m_Cv.wait(lock, [&] { return m_Stopping.load() || m_StallGeneration != generation; });
}

// With a length of 200000, a stall at 100000 and a cut at 150000, it sends 65536 and 34464 bytes,
// waits for the release, sends 50000 more and then half-closes.
bool TestServer::SendBody(int fd, const std::string& path, const std::function<size_t(char*, size_t, uint64_t)>& read,
                          uint64_t length) {
    auto stall = StallPoint(path);
    std::optional<uint64_t> cut = TakeCut(path);
    uint64_t limit = cut ? std::min(*cut, length) : length;
    std::vector<char> chunk(CHUNK);
    uint64_t sent = 0;
    while (!m_Stopping) {
        // Tested before the limit, so a stall at 0 holds back even an empty body and one at the
        // exact end waits after the last byte. A stall beyond the limit is not reached.
        if (stall && sent >= stall->first) {
            WaitStall(stall->second);
            // Each answer stalls at most once; without the reset the loop would stop here again.
            stall.reset();
            if (m_Stopping) return false;
        }
        if (sent >= limit) break;
        // Ends the piece exactly at the stall point, so the client gets precisely the bytes asked
        // for before the pause.
        uint64_t until = stall ? std::min(limit, stall->first) : limit;
        size_t want = static_cast<size_t>(std::min<uint64_t>(CHUNK, until - sent));
        size_t got = read(chunk.data(), want, sent);
        if (got == 0) return false;
        // Counted before the send, so a client that holds every byte never reads a lower count.
        sent += got;
        m_BodyBytes += got;
        if (!SendAll(fd, std::string_view(chunk.data(), got))) return false;
    }
    if (cut && *cut < length) {
        // Half-close once the bytes so far are queued: the client sees its body end early.
        ::shutdown(fd, SHUT_WR);
        return false;
    }
    // False if shutdown ended the loop early, so a short body does not leave the connection open
    // for another request.
    return sent == length;
}

} // namespace testsupport
