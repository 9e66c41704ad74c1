#include "tools/serve/ContentServer.h"

#include "tools/serve/ByteRange.h"
#include "tools/serve/ConnectionSlots.h"
#include "tools/serve/ConnectionSocket.h"
#include "tools/serve/MediaType.h"
#include "tools/serve/RequestPath.h"
#include "tools/serve/RootFolder.h"
#include "tools/serve/WorkerThreads.h"

#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a connection may take to send the whole head of its next request (announced as the
// keep-alive time-out). Generous, because a connection that only waits is ended anyway as soon as
// its worker is wanted.
constexpr time_t REQUEST_WAIT_SECONDS = 30;
constexpr size_t HEAD_LIMIT = 64 * 1024;
// The canned posts need a few hundred bytes.
constexpr size_t POST_LIMIT = 1024 * 1024;
constexpr size_t SEND_CHUNK = 64 * 1024;
constexpr std::string_view HEAD_TOO_LARGE =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::chrono::milliseconds Milliseconds(time_t sec, time_t usec) {
    return std::chrono::milliseconds(static_cast<int64_t>(sec) * 1000 + static_cast<int64_t>(usec) / 1000);
}

// The library's view of a connection.
class StreamAdapter final : public httplib::Stream {
public:
    explicit StreamAdapter(ConnectionSocket& socket) : m_Socket(socket) {}
    bool is_readable() const override { return m_Socket.Readable(); }
    bool is_writable() const override { return m_Socket.Writable(); }
    ssize_t read(char* ptr, size_t size) override { return m_Socket.Read(ptr, size); }
    ssize_t write(const char* ptr, size_t size) override { return m_Socket.Write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { m_Socket.Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { m_Socket.Address(false, ip, port); }
    socket_t socket() const override { return m_Socket.Fd(); }

private:
    ConnectionSocket& m_Socket;
};

// The library's task queue, run by our workers. Shutting down ends every connection first, so the
// workers can be joined at once.
class QueueAdapter final : public httplib::TaskQueue {
public:
    QueueAdapter(size_t maxThreads, ConnectionSlots& slots)
        : m_Slots(slots), m_Workers(maxThreads, [&slots] { slots.EndLongestWaiting(); }) {}
    void enqueue(std::function<void()> fn) override { m_Workers.Enqueue(std::move(fn)); }
    void shutdown() override {
        m_Slots.EndAll();
        m_Workers.Shutdown();
    }

private:
    ConnectionSlots& m_Slots;
    WorkerThreads m_Workers;
};

void Refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain");
}

void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    std::string line =
        engine::Log::Quote(req.method, 16) + " " + engine::Log::Quote(req.path, 512) + " " + std::to_string(res.status);
    if (req.has_header("Range")) line += " range=" + engine::Log::Quote(req.get_header_value("Range"), 128);
    if (res.status == 400 || res.status == 403) line += " (" + engine::Log::Quote(engine::Trim(res.body), 256) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

// The options are named ContentServer::Options here: the library's server has a method Options.
class ContentServer::Impl final : public httplib::Server {
public:
    explicit Impl(const ContentServer::Options& options);
    int Port() const { return m_Port; }

private:
    // The library's own loop reads a request head byte by byte with a time-out per byte: ours
    // waits for the whole head within a deadline, in a slot that can be ended to make room.
    bool process_and_close_socket(socket_t sock) override;
    void ServeFile(const httplib::Request& req, httplib::Response& res) const;

    ContentServer::Options m_Options;
    RootFolder m_Root;
    ConnectionSlots m_Slots;
    int m_Port = -1;
};

ContentServer::Impl::Impl(const ContentServer::Options& options) : m_Options(options), m_Root(options.root) {
    new_task_queue = [this] { return new QueueAdapter(m_Options.maxConnections, m_Slots); };
    set_keep_alive_timeout(REQUEST_WAIT_SECONDS);
    set_payload_max_length(POST_LIMIT);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") return HandlerResponse::Unhandled;
        ServeFile(req, res);
        return HandlerResponse::Handled;
    });
    Post("/config/searchDeviceInfo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            R"({"code":0,"msg":"ok","data":{"code":"DEMO-CODE","deviceInfo":"demo-promotion"},"success":true})",
            "application/json");
    });
    Post("/adjust/inputText", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":0,"msg":"recorded"})", "application/json");
    });
    if (!m_Options.quiet) set_logger(LogRequest);
    m_Port = m_Options.port == 0 ? bind_to_any_port("127.0.0.1")
                                 : (bind_to_port("127.0.0.1", m_Options.port) ? m_Options.port : -1);
    if (m_Port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(m_Options.port));
    // The library listens with a backlog of 5, so a burst of clients would wait for their
    // connection requests to be sent again.
    ::listen(svr_sock_, SOMAXCONN);
}

bool ContentServer::Impl::process_and_close_socket(socket_t sock) {
    struct Closer {
        ConnectionSlots& slots;
        socket_t fd;
        ~Closer() {
            slots.Leave(fd);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    } closer{m_Slots, sock};
    m_Slots.Enter(sock);
    ConnectionSocket socket(sock, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                            Milliseconds(write_timeout_sec_, write_timeout_usec_));
    StreamAdapter stream(socket);
    bool served = false;
    for (size_t count = 0; count < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++count) {
        if (count > 0) m_Slots.Waiting(sock);
        const ConnectionSocket::Head head =
            socket.WaitForHead(std::chrono::seconds(keep_alive_timeout_sec_), HEAD_LIMIT);
        if (head == ConnectionSocket::Head::TooLarge) socket.Write(HEAD_TOO_LARGE.data(), HEAD_TOO_LARGE.size());
        if (head != ConnectionSocket::Head::Complete) break;
        m_Slots.Serving(sock);
        bool closed = false;
        // The library's own reading of "Range" answers a range past the end with a bogus length:
        // ServeFile reads the field itself.
        served = process_request(stream, count + 1 == keep_alive_max_count_, closed,
                                 [](httplib::Request& req) { req.ranges.clear(); });
        if (!served || closed) break;
    }
    return served;
}

void ContentServer::Impl::ServeFile(const httplib::Request& req, httplib::Response& res) const {
    std::string why;
    const std::optional<std::string> relative = RequestPath::Parse(req.target, why);
    if (!relative) return Refuse(res, 400, why);
    RootFolder::Result opened = m_Root.Open(*relative);
    if (opened.outcome == RootFolder::Outcome::Refused)
        return Refuse(res, 403, "the path leads out of the served folder, or the file may not be read");
    if (opened.outcome == RootFolder::Outcome::Missing) {
        res.status = 404;
        return;
    }
    const std::shared_ptr<ServedFile> file = std::move(opened.file);
    const uint64_t size = file->Size();
    const ByteRange range = ByteRange::Parse(
        req.has_header("Range") ? std::optional<std::string>(req.get_header_value("Range")) : std::nullopt, size);
    res.set_header("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    const std::string type(MediaType::Of(*relative));
    uint64_t first = 0, length = size;
    res.status = 200;
    if (range.kind == ByteRange::Kind::Part) {
        first = range.first;
        length = range.length;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                                            "/" + std::to_string(size));
    }
    if (length == 0) return res.set_content("", type);
    res.set_content_provider(length, type, [file, first](size_t offset, size_t left, httplib::DataSink& sink) {
        std::array<char, SEND_CHUNK> buffer;
        const ssize_t n = file->Read(first + offset, buffer.data(), std::min(left, buffer.size()));
        // A file that shrank or cannot be read cuts the answer short; the client sees it end early.
        if (n <= 0) return false;
        return sink.write(buffer.data(), static_cast<size_t>(n));
    });
}

ContentServer::ContentServer(const Options& options) : m_Impl(std::make_unique<Impl>(options)) {}

ContentServer::~ContentServer() = default;

int ContentServer::Port() const { return m_Impl->Port(); }

void ContentServer::Run() { m_Impl->listen_after_bind(); }

void ContentServer::Stop() { m_Impl->stop(); }
