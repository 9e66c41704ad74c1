/*
 * Runs an nginx child on a generated configuration and parses the access log it writes. The
 * constructor prepares the folders, then calls Start with fresh ports until one attempt ends with
 * a server that accepts connections. Start writes the configuration, forks, and polls for both an
 * early exit and an open port. m_Pid ties this together: it is set after the fork and goes back to
 * -1 once the child is reaped or stopped. The log readers keep no state; counting, summing and
 * waiting all go through AccessLog, which reads the file again on each call.
 */
#include "NginxServer.h"

#include "FileWait.h"
#include "LoopbackPort.h"
#include "ProcessEnd.h"
#include "TestFiles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

constexpr int START_ATTEMPTS = 5;
constexpr auto START_LIMIT = std::chrono::seconds(10);
constexpr auto STOP_LIMIT = std::chrono::seconds(5);
constexpr auto POLL_STEP = std::chrono::milliseconds(5);

// Keeps the end of the text, because a log's latest lines are the ones that explain a failure.
std::string Tail(const std::string& text, size_t max = 2000) {
    return text.size() <= max ? text : text.substr(text.size() - max);
}

// nginx writes "-" for an empty variable and escapes '"', '\\' and control bytes as "\xHH".
std::string Field(std::string_view s) {
    if (s == "-") return {};
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned v = 0;
        // For "\x22" the two digits parse to 34, a double quote; i moves on by 3 and the loop's
        // own step passes the last digit. If from_chars stops before both digits are used, as in
        // "\x2g", the backslash is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
            std::from_chars(s.data() + i + 2, s.data() + i + 4, v, 16).ptr == s.data() + i + 4) {
            out += static_cast<char>(v);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

NginxServer::NginxServer(fs::path root, std::string serverDirectives, bool accessLog, std::optional<NginxTls> tls)
    : m_ServerDirectives(std::move(serverDirectives)), m_AccessLog(accessLog), m_Tls(std::move(tls)) {
    // Checked before the fork, because a failed exec would show up only as a child that exited at
    // start.
    if (::access(BINARY, X_OK) != 0)
        throw std::runtime_error(std::string("NginxServer: ") + BINARY + " is not installed");
    try {
        if (root.empty()) {
            m_Root = m_Dir / "www";
            fs::create_directories(m_Root);
        } else {
            // nginx resolves a relative root against its -p prefix, which is m_Dir here, not
            // against the test's working directory.
            m_Root = fs::absolute(root);
            if (!fs::is_directory(m_Root))
                throw std::runtime_error("NginxServer: root is not a folder: " + m_Root.string());
        }
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            fs::create_directories(m_Dir / "temp" / t);
        bool started = false;
        // Only a lost port makes Start return false and leads to another attempt; other faults
        // throw and end the loop at once.
        for (int attempt = 0; attempt < START_ATTEMPTS && !started; ++attempt) started = Start(PickLoopbackPort());
        if (!started)
            throw std::runtime_error("NginxServer: nginx kept losing its port; error log:\n" +
                                     Tail(ReadFile(m_Dir / "error.log")));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so a child already
        // started has to be ended here.
        Stop();
        throw;
    }
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::BaseUrl() const {
    return (m_Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_Port);
}

bool NginxServer::Start(int port) {
    fs::path conf = m_Dir / "nginx.conf";
    {
        // Each attempt rewrites the whole file, since the listen line carries that attempt's port.
        std::ofstream out(conf, std::ios::trunc);
        // Without this nginx drops to "nobody", who may not read a root under /tmp or /root.
        if (::geteuid() == 0) out << "user root;\n";
        // One process: SIGTERM reaches the server itself and no worker can outlive the test.
        out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            << "pid " << (m_Dir / "nginx.pid").string() << ";\n"
            << "error_log " << (m_Dir / "error.log").string() << " warn;\n"
            << "events { worker_connections 512; }\n"
            << "http {\n"
            << "  log_format e2e "
               "'$request_method\\t$request_uri\\t$status\\t$body_bytes_sent\\t$http_range\\t$http_if_range"
               "\\t$connection\\t$server_protocol';\n"
            << (m_AccessLog ? "  access_log " + (m_Dir / "access.log").string() + " e2e;\n" : "  access_log off;\n")
            << "  sendfile on;\n  tcp_nopush on;\n"
            << "  keepalive_timeout 120s;\n  keepalive_requests 100000;\n"
            << "  etag on;\n"
            << "  default_type application/octet-stream;\n";
        // The names must match the folders the constructor made; without these lines nginx falls
        // back to the temp paths compiled into it, outside the private folder.
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            out << "  " << t << "_temp_path " << (m_Dir / "temp" / t).string() << ";\n";
        out << "  server {\n    listen 127.0.0.1:" << port << (m_Tls ? " ssl http2" : "") << ";\n"
            << "    server_name localhost;\n";
        if (m_Tls)
            out << "    ssl_certificate " << m_Tls->certificate.string() << ";\n"
                << "    ssl_certificate_key " << m_Tls->key.string() << ";\n";
        // The caller's directives land in the server block after root, so a second root at that
        // level would be a duplicate that nginx refuses; inside a location it is fine.
        out << "    root " << m_Root.string() << ";\n" << m_ServerDirectives << "\n  }\n}\n";
        if (!out) throw std::runtime_error("NginxServer: cannot write " + conf.string());
    }
    // Everything the child needs is built before fork: only async-signal-safe calls follow it.
    std::string bin = BINARY, c = conf.string(), p = m_Dir.string() + "/", e = (m_Dir / "error.log").string();
    std::string stdio = (m_Dir / "stdio.log").string();
    std::vector<char*> argv{bin.data(), const_cast<char*>("-c"), c.data(), const_cast<char*>("-p"),
                            p.data(),   const_cast<char*>("-e"), e.data(), nullptr};
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("NginxServer: fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // A test that crashes must not leave a server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal was set too late to arrive;
        // a changed parent pid reveals that case.
        if (::getppid() != parent) _exit(126);
        int null = ::open("/dev/null", O_RDONLY);
        int log = ::open(stdio.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null >= 0) ::dup2(null, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // Sockets of the test process that lack close-on-exec must not live on in nginx.
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    m_Pid = pid;
    auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            // The child has been reaped and its number may be reused, so the pid is forgotten at
            // once.
            m_Pid = -1;
            std::string log = ReadFile(m_Dir / "error.log") + ReadFile(m_Dir / "stdio.log");
            if (log.find("Address already in use") != std::string::npos) return false;
            throw std::runtime_error("NginxServer: nginx exited at start; error log:\n" + Tail(log));
        }
        if (LoopbackPortAccepts(port)) {
            m_Port = port;
            return true;
        }
        std::this_thread::sleep_for(POLL_STEP);
    }
    Stop();
    throw std::runtime_error("NginxServer: nginx did not accept on port " + std::to_string(port) +
                             " in time; error log:\n" + Tail(ReadFile(m_Dir / "error.log")));
}

// Reached from the destructor, the constructor's failure path and Start's timeout, so m_Pid can
// already be -1 here.
void NginxServer::Stop() {
    EndProcess(m_Pid, STOP_LIMIT);
    m_Pid = -1;
}

std::vector<AccessEntry> NginxServer::AccessLog() const {
    std::vector<AccessEntry> entries;
    std::istringstream in(ReadFile(m_Dir / "access.log"));
    std::string line;
    while (std::getline(in, line)) {
        // Field order follows log_format in Start. A tab inside a value is logged as "\x09", so
        // splitting comes first and Field decodes each piece afterwards.
        const std::vector<std::string_view> f = TabFields(line);
        if (f.size() != 8) continue; // a line being written right now
        AccessEntry e;
        e.method = Field(f[0]);
        e.uri = Field(f[1]);
        // "/list.txt?v=3" gives "/list.txt"; without a '?' find returns npos and substr keeps the
        // whole target.
        e.path = e.uri.substr(0, e.uri.find('?'));
        std::from_chars(f[2].data(), f[2].data() + f[2].size(), e.status);
        std::from_chars(f[3].data(), f[3].data() + f[3].size(), e.bodyBytes);
        e.range = Field(f[4]);
        e.ifRange = Field(f[5]);
        std::from_chars(f[6].data(), f[6].data() + f[6].size(), e.connection);
        e.protocol = Field(f[7]);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool NginxServer::WaitForAccessLines(size_t count, double seconds) const {
    // The text handed to the predicate is ignored: counting through AccessLog leaves out a
    // half-written last line.
    return WaitForFileText(
        m_Dir / "access.log", [&](const std::string&) { return AccessLog().size() >= count; }, seconds);
}

// Compares the path without its query, so "/a?v=1" and "/a?v=2" both count for "/a", whatever
// their status.
int NginxServer::RequestCount(std::string_view path, std::string_view method) const {
    int n = 0;
    for (auto& e : AccessLog()) n += e.path == path && e.method == method;
    return n;
}

// Adds up all requests for the path, whatever their method or status: a 1000-byte file cut off
// after 400 bytes and resumed with a range for the other 600 gives 1000.
uint64_t NginxServer::BodyBytes(std::string_view path) const {
    uint64_t n = 0;
    for (auto& e : AccessLog())
        if (e.path == path) n += e.bodyBytes;
    return n;
}

} // namespace testsupport
