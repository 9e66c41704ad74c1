#include "FaultProxy.h"

#include "SocketSend.h"

#include "HttpHead.h"
#include "engine/core/TextUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
constexpr size_t READ_CHUNK = 64 * 1024;
// Nobody wakes the accept thread when a session ends, so this also bounds how long a finished one
// waits to be joined on an idle proxy.
constexpr int ACCEPT_POLL_MS = 200;
constexpr auto STATE_CHANGE_LIMIT = std::chrono::seconds(5);

std::string Lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, which a plain char may hold, hence the step
    // through unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

using engine::Trim;

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> Find(const Headers& headers, std::string_view name) {
    std::optional<std::string> found;
    for (auto& [n, v] : headers)
        if (EqualsNoCase(n, name)) found = v;
    return found;
}

// Looks through comma-separated lists and repeated headers alike: "keep-alive, Close" contains the
// token "close", since blanks are trimmed and case is ignored.
bool HasToken(const Headers& headers, std::string_view name, std::string_view token) {
    for (auto& [n, v] : headers) {
        if (!EqualsNoCase(n, name)) continue;
        std::string_view rest = v;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            if (EqualsNoCase(Trim(rest.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

// Splits a message head into its first line and headers; false when it is not HTTP.
bool ParseHead(std::string_view head, std::string& first, Headers& headers) {
    std::optional<HttpHead> parsed = HttpHead::Parse(head);
    if (!parsed) return false;
    first = std::move(parsed->firstLine);
    headers = std::move(parsed->headers);
    return true;
}

enum class Framing { None, Length, Chunked, UntilClose };

// How a message body is delimited; false on a malformed or conflicting length.
bool BodyFraming(const Headers& headers, Framing& framing, uint64_t& length) {
    length = 0;
    // Transfer-Encoding is looked at first and so wins over a Content-Length beside it, as HTTP
    // demands. An encoding without "chunked" has no visible end but the close of the connection.
    if (auto te = Find(headers, "Transfer-Encoding")) {
        framing = Lower(*te).find("chunked") != std::string::npos ? Framing::Chunked : Framing::UntilClose;
        return true;
    }
    if (auto cl = Find(headers, "Content-Length")) {
        std::optional<uint64_t> n = engine::ParseUnsigned(*cl);
        if (!n) return false;
        length = *n;
        framing = Framing::Length;
        return true;
    }
    // None means that no header announced a body. For a request that is final; ForwardResponse
    // turns it into UntilClose for responses that may carry one.
    framing = Framing::None;
    return true;
}

// Picks the most specific rule: with "/a" and "/a/b" set, "/a/b/c" gets the rule of "/a/b". The
// match is on plain characters, so "/a" also covers "/ab". Returns end() when nothing matches. The
// caller holds m_Mutex while it uses the iterator.
template <class Map>
auto LongestPrefix(Map& rules, const std::string& path) {
    auto best = rules.end();
    for (auto it = rules.begin(); it != rules.end(); ++it)
        if (path.compare(0, it->first.size(), it->first) == 0 &&
            (best == rules.end() || it->first.size() > best->first.size()))
            best = it;
    return best;
}

std::string PathOf(const std::string& target) {
    std::string_view t = target;
    if (t.substr(0, 7) == "http://") {
        size_t slash = t.find('/', 7);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    return std::string(t.substr(0, t.find('?')));
}

// Buffered reads from one socket.
class Reader {
public:
    explicit Reader(int fd) : m_Fd(fd) {}
    // For a new connection: bytes left over from the old one must not be read as the start of the
    // next answer.
    void Reset(int fd) {
        m_Fd = fd;
        m_Data.clear();
        m_Pos = 0;
    }
    size_t Available() const { return m_Data.size() - m_Pos; }
    // The view points into m_Data, so it is valid until the next Consume or Fill.
    std::string_view Peek() const { return std::string_view(m_Data).substr(m_Pos); }
    void Consume(size_t n) {
        m_Pos += n;
        if (m_Pos == m_Data.size()) {
            m_Data.clear();
            m_Pos = 0;
        }
    }
    // False at the end of the stream or on an error.
    bool Fill() {
        // Drops consumed bytes once they make up more than half of the buffer. What has to be
        // moved is then smaller than what is dropped, so the copying stays in proportion to the
        // bytes read.
        if (m_Pos > 0 && m_Pos * 2 > m_Data.size()) {
            m_Data.erase(0, m_Pos);
            m_Pos = 0;
        }
        char buf[READ_CHUNK];
        for (;;) {
            ssize_t n = ::recv(m_Fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_Data.append(buf, static_cast<size_t>(n));
            return true;
        }
    }
    // Reads up to and including the next delimiter; the result excludes it.
    bool ReadUntil(std::string_view delimiter, size_t max, std::string& out) {
        size_t searched = 0;
        for (;;) {
            size_t at = Peek().find(delimiter, searched);
            if (at != std::string_view::npos) {
                out = std::string(Peek().substr(0, at));
                Consume(at + delimiter.size());
                return true;
            }
            // Tested after the search, so a delimiter already in the buffer is still found. The
            // buffer can pass max by up to one READ_CHUNK before the read is given up.
            if (Available() > max) return false;
            // The delimiter may be split between two reads, so the search resumes delimiter.size()
            // - 1 bytes before the end. With 10 bytes buffered and a delimiter of 4 it starts
            // again at 7, where three of the four bytes may already stand.
            searched = Available() >= delimiter.size() ? Available() - delimiter.size() + 1 : 0;
            if (!Fill()) return false;
        }
    }

private:
    int m_Fd;
    std::string m_Data;
    size_t m_Pos = 0;
};

enum class Relay { Complete, SinkStopped, SourceEnded };
using Sink = std::function<bool(std::string_view)>;

// Passes length bytes (or everything until the stream ends) from in to data.
Relay RelayBytes(Reader& in, uint64_t length, bool untilClose, const Sink& data) {
    while (untilClose || length > 0) {
        // Reads from the socket just when the buffer is empty, so bytes that came in with the head
        // are passed on first. The end of the stream completes a body that runs until close, but
        // breaks one with a known length.
        if (in.Available() == 0 && !in.Fill()) return untilClose ? Relay::Complete : Relay::SourceEnded;
        size_t n = untilClose ? in.Available() : static_cast<size_t>(std::min<uint64_t>(in.Available(), length));
        std::string_view piece = in.Peek().substr(0, n);
        bool ok = data(piece);
        // Comes after the sink has run, because piece points into the buffer that Consume may
        // clear.
        in.Consume(n);
        length -= untilClose ? 0 : n;
        if (!ok) return Relay::SinkStopped;
    }
    return Relay::Complete;
}

// Passes one message body through: chunk sizes, extensions and trailers go to frame unchanged,
// the chunk contents to data.
Relay RelayBody(Reader& in, Framing framing, uint64_t length, const Sink& frame, const Sink& data) {
    switch (framing) {
    case Framing::None: return Relay::Complete;
    case Framing::Length: return RelayBytes(in, length, false, data);
    case Framing::UntilClose: return RelayBytes(in, 0, true, data);
    case Framing::Chunked: break;
    }
    for (;;) {
        std::string line;
        if (!in.ReadUntil("\r\n", MAX_HEAD_BYTES, line)) return Relay::SourceEnded;
        uint64_t size = 0;
        // Cuts off chunk extensions: "1a;x=y" leaves "1a", read as hexadecimal 26. Without a
        // semicolon find gives npos and the whole line stays.
        std::string_view digits = Trim(std::string_view(line).substr(0, line.find(';')));
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
        // A size that is empty, too large for 64 bits or followed by other characters ends the
        // relay as if the source had broken off, since the start of the next chunk can't be known.
        if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty()) return Relay::SourceEnded;
        // ReadUntil took the line end away, so it is put back and the peer gets the line as it was
        // sent.
        if (!frame(line + "\r\n")) return Relay::SinkStopped;
        if (size == 0) {
            for (;;) { // trailers, up to the empty line
                if (!in.ReadUntil("\r\n", MAX_HEAD_BYTES, line)) return Relay::SourceEnded;
                if (!frame(line + "\r\n")) return Relay::SinkStopped;
                if (line.empty()) return Relay::Complete;
            }
        }
        Relay r = RelayBytes(in, size, false, data);
        if (r != Relay::Complete) return r;
        // The chunk's contents must be followed directly by a line end, which reads as an empty
        // line here. Anything else means that the size did not fit the data.
        if (!in.ReadUntil("\r\n", 16, line) || !line.empty()) return Relay::SourceEnded;
        if (!frame("\r\n")) return Relay::SinkStopped;
    }
}

// The proxy relays headers and body in separate writes: with Nagle's algorithm the second would
// wait for the peer's delayed acknowledgement (tens of milliseconds), a delay no real server adds.
void NoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// One client connection and its upstream connection, request after request.
class FaultProxy::Session {
public:
    Session(FaultProxy& proxy, Connection& connection, uint64_t epoch)
        : m_Proxy(proxy), m_Conn(connection), m_Epoch(epoch), m_Client(connection.client), m_Upstream(-1) {}

    void Run() {
        // Alive is asked before each request, so a session from before an outage ends even if
        // ComeUp has been called since.
        while (m_Proxy.Alive(m_Epoch) && Exchange()) {
        }
    }

private:
    // One request and its answer; false when the connection must close.
    bool Exchange() {
        std::string head;
        if (!m_Client.ReadUntil("\r\n\r\n", MAX_HEAD_BYTES, head)) return false;
        head += "\r\n";
        std::string line;
        Headers headers;
        if (!ParseHead(head, line, headers)) return false;
        // The target is what stands between the first and the last space. In "GET /a HTTP/1.1"
        // they are at 3 and 6, which gives the two characters from index 4, "/a". With a single
        // space both positions are equal and the request is refused.
        size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return false;
        ProxyRequest request;
        request.method = line.substr(0, sp1);
        request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        request.path = PathOf(request.target);
        request.headers = headers;
        std::string version = line.substr(sp2 + 1);
        // HTTP/1.1 connections stay open unless told otherwise, while those of HTTP/1.0 close
        // unless the client asks for keep-alive.
        bool clientClose = HasToken(headers, "Connection", "close") ||
                           (version == "HTTP/1.0" && !HasToken(headers, "Connection", "keep-alive"));
        Framing framing;
        uint64_t length;
        if (!BodyFraming(headers, framing, length)) return false;
        if (framing == Framing::UntilClose) return false; // a request body must be delimited

        // Delays every request whose head was accepted, before the status rules, so answers the
        // proxy makes itself are late too.
        if (!m_Proxy.WaitLatency(m_Epoch)) return false;

        // Answering "100 Continue" here keeps a client that waits for it from stalling while the
        // proxy waits for the body; upstream then never sees the expectation.
        bool expectContinue = HasToken(headers, "Expect", "100-continue");
        if (expectContinue && framing != Framing::None && !SendAll(m_Conn.client, "HTTP/1.1 100 Continue\r\n\r\n"))
            return false;

        if (auto status = m_Proxy.StatusFor(request.path)) {
            // request is moved away here, which is why the HEAD test below takes the method from
            // line again.
            m_Proxy.CountRequest(std::move(request));
            Sink discard = [](std::string_view) { return true; };
            // The body is read and thrown away so that the next request on this connection starts
            // at its own first byte.
            if (RelayBody(m_Client, framing, length, discard, discard) != Relay::Complete) return false;
            return AnswerItself(status->first, status->second, line.substr(0, sp1) == "HEAD", clientClose);
        }

        // Without these headers upstream sees a plain request for the whole file, so the client
        // gets a full answer to its range request.
        bool dropRange = m_Proxy.DroppingRange();
        std::string out = line + "\r\n";
        for (auto& [n, v] : headers) {
            if (dropRange && (EqualsNoCase(n, "Range") || EqualsNoCase(n, "If-Range"))) continue;
            if (expectContinue && EqualsNoCase(n, "Expect")) continue;
            out += n + ": " + v + "\r\n";
        }
        out += "\r\n";
        bool headRequest = request.method == "HEAD";
        std::string path = request.path;
        // Recorded before the connection is tried, so a request that ends in the 502 below also
        // counts as forwarded.
        request.forwarded = true;
        m_Proxy.CountRequest(std::move(request));

        // The request body has not been read from the client yet, so this answer closes the
        // connection; the leftover bytes would otherwise be taken for the next request.
        if (!EnsureUpstream()) return AnswerItself(502, "upstream unreachable", headRequest, true);
        int up = m_Conn.upstream;
        Sink toUpstream = [up](std::string_view s) { return SendAll(up, s); };
        if (!SendAll(up, out) || RelayBody(m_Client, framing, length, toUpstream, toUpstream) != Relay::Complete)
            return false;
        return ForwardResponse(path, headRequest, clientClose);
    }

    bool ForwardResponse(const std::string& path, bool headRequest, bool clientClose) {
        std::string head, line;
        Headers headers;
        int status = 0;
        for (;;) {
            head.clear();
            headers.clear();
            if (!m_Upstream.ReadUntil("\r\n\r\n", MAX_HEAD_BYTES, head)) return false;
            // ReadUntil removed the empty line, and the head goes to the client as it came, so its
            // end has to be restored.
            head += "\r\n\r\n";
            if (!ParseHead(head, line, headers) || line.size() < 12) return false;
            // In "HTTP/1.1 200 OK" the status takes indexes 9 to 11, so the shortest usable line,
            // "HTTP/1.1 200", has 12 characters.
            std::from_chars(line.data() + 9, line.data() + 12, status);
            // Statuses below 200 announce that another head follows, except 101, after which no
            // further HTTP head comes.
            if (status >= 200 || status == 101) break;
            if (!SendAll(m_Conn.client, head)) return false; // interim answers pass as they are
        }
        Framing framing;
        uint64_t length;
        if (!BodyFraming(headers, framing, length)) return false;
        // These responses have no body even when a Content-Length tells how long it would be.
        // Waiting for those bytes would hang the session.
        if (headRequest || status == 204 || status == 304)
            framing = Framing::None;
        else if (framing == Framing::None)
            framing = Framing::UntilClose;
        if (framing == Framing::Length && length == 0) framing = Framing::None;
        bool upstreamClose = framing == Framing::UntilClose || HasToken(headers, "Connection", "close") ||
                             (line.compare(0, 8, "HTTP/1.0") == 0 && !HasToken(headers, "Connection", "keep-alive"));

        if (!SendAll(m_Conn.client, head)) return false;
        Gate gate(m_Proxy, path, m_Epoch);
        Sink frame = [this](std::string_view s) { return SendAll(m_Conn.client, s); };
        Sink data = [this, &gate](std::string_view s) { return gate.Pass(m_Conn.client, s); };
        if (RelayBody(m_Upstream, framing, length, frame, data) != Relay::Complete) return false;
        // The client's connection closes together with upstream's. For a body that runs until
        // close this is how the client learns where it ends.
        return !clientClose && !upstreamClose;
    }

    bool AnswerItself(int status, const std::string& body, bool headRequest, bool close) {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                          "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                          (close ? "Connection: close\r\n" : "") + "\r\n";
        // A HEAD answer keeps the Content-Length of the body but must not send it, or the client
        // would read the body as the next response.
        if (!headRequest) out += body;
        return SendAll(m_Conn.client, out) && !close;
    }

    // A kept-alive upstream connection may have been closed by upstream while the client was idle.
    bool EnsureUpstream() {
        if (m_Conn.upstream >= 0) {
            // A timeout of 0 makes poll look without waiting. A connection closed by upstream
            // shows as readable, as does one with unexpected data.
            pollfd p{m_Conn.upstream, POLLIN, 0};
            // Idle means nothing to read and nothing buffered: anything else ends it.
            bool dead = ::poll(&p, 1, 0) != 0 || m_Upstream.Available() > 0;
            if (!dead) return true;
            m_Proxy.CloseFd(m_Conn.upstream);
        }
        m_Conn.upstream = m_Proxy.ConnectUpstream();
        m_Upstream.Reset(m_Conn.upstream);
        return m_Conn.upstream >= 0;
    }

    // The cut and stall switches applied to one response body.
    class Gate {
    public:
        // The cut and stall points are looked up once, when the body starts, so rules set later
        // don't change a response already under way. m_Path is a reference to ForwardResponse's
        // argument, which outlives the gate.
        Gate(FaultProxy& proxy, const std::string& path, uint64_t epoch)
            : m_Proxy(proxy), m_Path(path), m_Epoch(epoch), m_Cut(proxy.CutPoint(path)),
              m_Stall(proxy.StallPoint(path)) {}

        // Sends data in pieces that end exactly at the stall point. False means the body was cut,
        // the proxy went down or the client is gone; it ends the relay and with it the connection.
        // Chunk sizes and trailers go through the frame sink instead, so the points count contents
        // alone.
        bool Pass(int fd, std::string_view data) {
            while (!data.empty()) {
                if (m_Stall && m_Sent >= m_Stall->first) {
                    if (!m_Proxy.WaitStall(m_Stall->second, m_Epoch)) return false;
                    // A response stalls once. Without the reset m_Sent would still be at the stall
                    // point and the loop would wait again.
                    m_Stall.reset();
                }
                size_t n = data.size();
                if (m_Stall) n = static_cast<size_t>(std::min<uint64_t>(n, m_Stall->first - m_Sent));
                // With a cut at 100, 80 bytes sent and 50 more at hand, 130 > 100, so 20 go out
                // and the connection ends. A body of exactly 100 bytes is not cut and uses up no
                // rule.
                if (m_Cut && m_Sent + n > *m_Cut) {
                    if (m_Proxy.TakeCut(m_Path)) {
                        Send(fd, data.substr(0, static_cast<size_t>(*m_Cut - m_Sent)));
                        // Runs after the last bytes were written and before the connection closes,
                        // so the hook can act while the client still waits for more.
                        m_Proxy.RunCutHook(m_Path);
                        return false;
                    }
                    m_Cut.reset(); // used up by other responses meanwhile
                }
                if (!Send(fd, data.substr(0, n))) return false;
                data.remove_prefix(n);
            }
            return true;
        }

    private:
        bool Send(int fd, std::string_view s) {
            if (s.empty()) return true;
            // Counted before the bytes leave: a client that has read them all may ask for the count
            // at once, and must never see it behind what it received.
            m_Proxy.CountBody(m_Path, static_cast<int64_t>(s.size()));
            if (!SendAll(fd, s)) {
                m_Proxy.CountBody(m_Path, -static_cast<int64_t>(s.size()));
                return false;
            }
            m_Sent += s.size();
            return true;
        }

        FaultProxy& m_Proxy;
        const std::string& m_Path;
        uint64_t m_Epoch;
        std::optional<uint64_t> m_Cut;
        std::optional<std::pair<uint64_t, uint64_t>> m_Stall;
        uint64_t m_Sent = 0;
    };

    FaultProxy& m_Proxy;
    Connection& m_Conn;
    uint64_t m_Epoch;
    Reader m_Client;
    Reader m_Upstream;
};

// ---------------------------------------------------------------------------------------------

FaultProxy::FaultProxy(const std::string& upstream) {
    std::string_view u = upstream;
    auto refuse = [&](const char* why) {
        return std::invalid_argument("FaultProxy: upstream \"" + upstream + "\" refused: " + why);
    };
    if (u.substr(0, 7) != "http://") throw refuse("only http:// is proxied");
    u.remove_prefix(7);
    size_t slash = u.find('/');
    if (slash != std::string_view::npos) {
        if (u.substr(slash) != "/") throw refuse("a base path is not supported");
        u = u.substr(0, slash);
    }
    size_t colon = u.rfind(':');
    if (colon == std::string_view::npos) throw refuse("no port");
    std::string host(u.substr(0, colon));
    std::string_view port = u.substr(colon + 1);
    // Comparing p with the end refuses a port with trailing characters, such as "80x", which
    // from_chars alone would read as 80.
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), m_UpstreamPort);
    if (ec != std::errc() || p != port.data() + port.size() || m_UpstreamPort <= 0 || m_UpstreamPort > 65535)
        throw refuse("bad port");
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) != 1) throw refuse("the host must be an IPv4 address");
    if ((ntohl(addr.s_addr) >> 24) != 127) throw refuse("the host is not in 127.0.0.0/8");
    m_UpstreamAddr = addr.s_addr;

    m_WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_WakeFd < 0) throw std::runtime_error("FaultProxy: eventfd failed");
    {
        std::lock_guard lock(m_Mutex);
        if (!OpenListener()) {
            ::close(m_WakeFd);
            throw std::runtime_error(std::string("FaultProxy: cannot listen on 127.0.0.1: ") + std::strerror(errno));
        }
    }
    // Started last, when the listener and the wake descriptor are in place, since the loop uses
    // both at once.
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters: with m_Stopping set and the sockets shut down, blocked sessions return. The
// accept thread is joined before the sessions, so that no new one can appear, and the wake
// descriptor is closed when nobody polls it any more.
FaultProxy::~FaultProxy() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
        for (int fd : m_OpenFds) ::shutdown(fd, SHUT_RDWR);
    }
    m_Cv.notify_all();
    Wake();
    m_AcceptThread.join();
    ReapDone(true);
    ::close(m_WakeFd);
}

std::string FaultProxy::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

// Called with m_Mutex held. The port that getsockname reports is kept in m_Port and asked for
// again after an outage, so BaseUrl stays valid. On failure nothing stays open and errno tells
// why.
bool FaultProxy::OpenListener() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // SO_REUSEADDR allows the port to be bound again while connections from before the outage are
    // still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(m_Port));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // close may overwrite errno, from which the constructor builds its message.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_Port = ntohs(addr.sin_port);
    m_ListenFd = fd;
    m_Listening = true;
    return true;
}

// The eventfd keeps its count until it is read, so a wake sent just before the accept thread
// enters poll is not lost.
void FaultProxy::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
}

void FaultProxy::AcceptLoop() {
    std::unique_lock lock(m_Mutex);
    while (!m_Stopping) {
        if (m_WantDown && m_Listening) {
            ::close(m_ListenFd); // connections queued but not accepted are reset
            m_ListenFd = -1;
            m_Listening = false;
            m_Cv.notify_all();
        }
        // After one failed attempt m_ListenFailed stops further ones until ComeUp clears it. The
        // notification lets ComeUp report the failure without waiting for its time limit.
        if (!m_WantDown && !m_Listening && !m_ListenFailed) {
            if (!OpenListener()) m_ListenFailed = true;
            m_Cv.notify_all();
        }
        int listenFd = m_Listening ? m_ListenFd : -1; // only this thread opens and closes it
        lock.unlock();
        // poll skips a negative descriptor, so while the proxy is down just the wake descriptor
        // and the timeout can end the wait.
        pollfd fds[2] = {{m_WakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        ::poll(fds, 2, ACCEPT_POLL_MS);
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(m_WakeFd, &v, sizeof v);
        }
        int client = -1;
        if (listenFd >= 0 && (fds[1].revents & POLLIN)) client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        lock.lock();
        ReapDone(false);
        if (client < 0) continue;
        // The state may have changed while the lock was released for poll and accept, so it is
        // checked again before the connection gets a thread.
        if (m_Stopping || m_WantDown || m_Connections.size() >= MAX_CONNECTIONS) {
            ::close(client);
            continue;
        }
        ++m_ConnectionsAccepted;
        NoDelay(client);
        m_OpenFds.insert(client);
        // m_Connections is a list, so c stays at its address while others are added or removed;
        // the thread keeps a reference to it.
        Connection& c = m_Connections.emplace_back();
        c.client = client;
        // Read under the same lock as the m_WantDown check, so a GoDown that follows raises
        // m_DownEpoch past it and the session sees that it must end.
        uint64_t epoch = m_DownEpoch;
        // The thread may finish at once, but it needs m_Mutex to set done, and that is held here
        // until c.thread is assigned. ReapDone therefore never meets a done connection without its
        // thread.
        c.thread = std::thread([this, &c, epoch] {
            Session(*this, c, epoch).Run();
            std::lock_guard guard(m_Mutex);
            // Erasing and closing happen under one lock. Otherwise GoDown could shut down a number
            // that the system has already given to another socket.
            for (int* fd : {&c.client, &c.upstream})
                if (*fd >= 0) {
                    m_OpenFds.erase(*fd);
                    ::close(*fd);
                    *fd = -1;
                }
            c.done = true;
        });
    }
    if (m_Listening) ::close(m_ListenFd);
    m_Listening = false;
}

// Called with m_Mutex held by the accept thread, or after it ended; a done thread no longer
// needs the lock, so joining it here cannot wait on us.
void FaultProxy::ReapDone(bool all) {
    if (all) {
        // The sessions need m_Mutex to finish, so the list is taken out under the lock and joined
        // without it. Swapping lists leaves the elements in place, and the references held by the
        // threads stay valid.
        std::list<Connection> rest;
        {
            std::lock_guard lock(m_Mutex);
            rest.swap(m_Connections);
        }
        for (auto& c : rest) c.thread.join();
        return;
    }
    for (auto it = m_Connections.begin(); it != m_Connections.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_Connections.erase(it);
    }
}

// Takes the descriptor by reference and sets it to -1, so the end of the connection's thread
// doesn't close it a second time.
void FaultProxy::CloseFd(int& fd) {
    std::lock_guard lock(m_Mutex);
    m_OpenFds.erase(fd);
    ::close(fd);
    fd = -1;
}

int FaultProxy::ConnectUpstream() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = m_UpstreamAddr;
    addr.sin_port = htons(static_cast<uint16_t>(m_UpstreamPort));
    // Runs without the lock, as connecting may block and the other sessions and switches must go
    // on meanwhile.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    NoDelay(fd);
    std::lock_guard lock(m_Mutex);
    m_OpenFds.insert(fd);
    // Went down while connecting: the shutdown already passed this socket by.
    if (m_Stopping || m_WantDown) ::shutdown(fd, SHUT_RDWR);
    return fd;
}

// ---- switches ----

void FaultProxy::CutAfter(uint64_t bytes, std::string pathPrefix, int times) {
    std::lock_guard lock(m_Mutex);
    // Replaces an earlier rule for the same prefix, along with what was left of its count. A
    // negative times is never counted down in TakeCut and so cuts without limit.
    m_Cuts[std::move(pathPrefix)] = CutRule{bytes, times};
}

void FaultProxy::ClearCuts() {
    std::lock_guard lock(m_Mutex);
    m_Cuts.clear();
    m_CutHook = nullptr;
}

void FaultProxy::OnCut(std::function<void(const std::string& path)> hook) {
    std::lock_guard lock(m_Mutex);
    m_CutHook = std::move(hook);
}

void FaultProxy::Stall(uint64_t afterBytes, std::string pathPrefix) {
    std::lock_guard lock(m_Mutex);
    m_Stalls[std::move(pathPrefix)] = afterBytes;
}

void FaultProxy::ReleaseStalls() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stalls.clear();
        // A waiting session compares this number with the one it got from StallPoint and goes on
        // when they differ. A stall set afterwards carries the new number and holds until the next
        // release.
        ++m_StallGeneration;
    }
    m_Cv.notify_all();
}

void FaultProxy::DropRange(bool drop) {
    std::lock_guard lock(m_Mutex);
    m_DropRange = drop;
}

void FaultProxy::SetStatus(std::string pathPrefix, int status, std::string body) {
    if (status < 200 || status > 999) throw std::invalid_argument("FaultProxy: status must be a final status");
    std::lock_guard lock(m_Mutex);
    m_Statuses[std::move(pathPrefix)] = {status, std::move(body)};
}

void FaultProxy::ClearStatus(const std::string& pathPrefix) {
    std::lock_guard lock(m_Mutex);
    m_Statuses.erase(pathPrefix);
}

void FaultProxy::SetLatency(double seconds) {
    std::lock_guard lock(m_Mutex);
    m_Latency = std::max(0.0, seconds);
}

void FaultProxy::GoDown() {
    std::unique_lock lock(m_Mutex);
    m_WantDown = true;
    ++m_DownEpoch;
    // The sockets are shut down but not closed: reads and writes blocked on them return, and the
    // sessions that own them close them.
    for (int fd : m_OpenFds) ::shutdown(fd, SHUT_RDWR);
    m_Cv.notify_all();
    Wake();
    // The accept thread closes the listener, so this waits until it has; after a normal return new
    // connections are refused. The wait releases the lock, without which that thread could not
    // proceed.
    if (!m_Cv.wait_for(lock, STATE_CHANGE_LIMIT, [&] { return !m_Listening; }))
        throw std::runtime_error("FaultProxy: the listener did not close in time");
}

void FaultProxy::ComeUp() {
    std::unique_lock lock(m_Mutex);
    m_WantDown = false;
    // Allows the accept thread one new attempt at the port, also after an earlier ComeUp has
    // failed.
    m_ListenFailed = false;
    Wake();
    if (!m_Cv.wait_for(lock, STATE_CHANGE_LIMIT, [&] { return m_Listening || m_ListenFailed; }))
        throw std::runtime_error("FaultProxy: the listener did not reopen in time");
    if (m_ListenFailed)
        throw std::runtime_error("FaultProxy: port " + std::to_string(m_Port) + " could not be bound again");
}

bool FaultProxy::IsDown() const {
    std::lock_guard lock(m_Mutex);
    return m_WantDown;
}

void FaultProxy::ClearFaults() {
    {
        std::lock_guard lock(m_Mutex);
        m_Cuts.clear();
        m_CutHook = nullptr;
        m_Statuses.clear();
        m_DropRange = false;
        m_Latency = 0.0;
    }
    // ReleaseStalls, IsDown and ComeUp lock m_Mutex themselves, so they come after the block that
    // holds it.
    ReleaseStalls();
    if (IsDown()) ComeUp();
}

// ---- what the sessions ask ----

std::optional<uint64_t> FaultProxy::CutPoint(const std::string& path) const {
    std::lock_guard lock(m_Mutex);
    auto it = LongestPrefix(m_Cuts, path);
    // A rule whose count has run down to 0 stays in the map. As the longest match it still hides
    // rules with shorter prefixes.
    if (it == m_Cuts.end() || it->second.times == 0) return std::nullopt;
    return it->second.bytes;
}

// Decides again at the moment of the cut, because several responses may have read the same
// CutPoint. With times 1 and two downloads under way, the first to reach the point lowers the
// count to 0 and is cut; the other gets false and runs on.
bool FaultProxy::TakeCut(const std::string& path) {
    std::lock_guard lock(m_Mutex);
    auto it = LongestPrefix(m_Cuts, path);
    if (it == m_Cuts.end() || it->second.times == 0) return false;
    if (it->second.times > 0) --it->second.times;
    return true;
}

void FaultProxy::RunCutHook(const std::string& path) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_Mutex);
        hook = m_CutHook;
    }
    if (!hook) return;
    // Outside the lock: the hook may use the proxy's counters. A session thread must not end by
    // an exception, so one from the hook is reported and the cut goes on.
    try {
        hook(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FaultProxy: the cut hook failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "FaultProxy: the cut hook failed\n");
    }
}

std::optional<std::pair<uint64_t, uint64_t>> FaultProxy::StallPoint(const std::string& path) const {
    std::lock_guard lock(m_Mutex);
    auto it = LongestPrefix(m_Stalls, path);
    if (it == m_Stalls.end()) return std::nullopt;
    // The generation is read under the same lock as the rule, so a release between this call and
    // WaitStall is noticed and the session doesn't wait for the next one.
    return std::make_pair(it->second, m_StallGeneration);
}

bool FaultProxy::Alive(uint64_t epoch) const {
    std::lock_guard lock(m_Mutex);
    return !m_Stopping && m_DownEpoch == epoch;
}

bool FaultProxy::WaitStall(uint64_t generation, uint64_t epoch) {
    std::unique_lock lock(m_Mutex);
    // Waits without a time limit: just a release, an outage or the destructor ends it. The result
    // tells a release (true) from the other two.
    m_Cv.wait(lock, [&] { return m_Stopping || m_DownEpoch != epoch || m_StallGeneration != generation; });
    return !m_Stopping && m_DownEpoch == epoch;
}

bool FaultProxy::WaitLatency(uint64_t epoch) {
    std::unique_lock lock(m_Mutex);
    // The delay is read once, so a later SetLatency doesn't alter a wait in progress, while an
    // outage ends it early.
    if (m_Latency > 0)
        m_Cv.wait_for(lock, std::chrono::duration<double>(m_Latency),
                      [&] { return m_Stopping || m_DownEpoch != epoch; });
    return !m_Stopping && m_DownEpoch == epoch;
}

std::optional<std::pair<int, std::string>> FaultProxy::StatusFor(const std::string& path) const {
    std::lock_guard lock(m_Mutex);
    auto it = LongestPrefix(m_Statuses, path);
    if (it == m_Statuses.end()) return std::nullopt;
    return it->second;
}

bool FaultProxy::DroppingRange() const {
    std::lock_guard lock(m_Mutex);
    return m_DropRange;
}

void FaultProxy::CountRequest(ProxyRequest request) {
    std::lock_guard lock(m_Mutex);
    m_Requests.push_back(std::move(request));
}

void FaultProxy::CountBody(const std::string& path, int64_t n) {
    const auto delta = static_cast<uint64_t>(n); // modular: a negative n subtracts
    m_TotalBodyBytes += delta;
    std::lock_guard lock(m_Mutex);
    m_PathBodyBytes[path] += delta;
}

// ---- counters ----

int FaultProxy::RequestCount(std::string_view path, std::string_view method) const {
    std::lock_guard lock(m_Mutex);
    // Path and method must match exactly here, unlike the prefixes of the rules. Requests that the
    // proxy answered itself are counted too.
    return static_cast<int>(std::count_if(m_Requests.begin(), m_Requests.end(),
                                          [&](const ProxyRequest& r) { return r.path == path && r.method == method; }));
}

uint64_t FaultProxy::BodyBytes(std::string_view path) const {
    std::lock_guard lock(m_Mutex);
    auto it = m_PathBodyBytes.find(std::string(path));
    return it == m_PathBodyBytes.end() ? 0 : it->second;
}

std::vector<ProxyRequest> FaultProxy::Requests() const {
    std::lock_guard lock(m_Mutex);
    // Returns a copy, so the caller can go through it while sessions add more.
    return m_Requests;
}

void FaultProxy::ResetCounters() {
    std::lock_guard lock(m_Mutex);
    m_Requests.clear();
    m_PathBodyBytes.clear();
    m_TotalBodyBytes = 0;
    m_ConnectionsAccepted = 0;
}

} // namespace testsupport
