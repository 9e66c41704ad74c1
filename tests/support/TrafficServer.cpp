/*
 * Writes a complete private configuration for one server, starts it on a loopback port and turns
 * its access log into records for tests. The constructor tries several ports: each attempt
 * rewrites the configuration, forks the server and polls its log and port until it is ready, and a
 * port lost to another process leads to the next attempt. The log format written with the
 * configuration and the parser of the access log must agree on five tab-separated fields. Once
 * construction succeeds, m_Pid names the running child until the destructor stops it.
 */
#include "TrafficServer.h"

#include "LoopbackPort.h"
#include "ProcessEnd.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// An attempt is repeated just for a port in use; other start failures throw at once.
constexpr int START_ATTEMPTS = 5;
constexpr auto START_LIMIT = std::chrono::seconds(20);
constexpr auto STOP_LIMIT = std::chrono::seconds(5);
constexpr auto POLL_STEP = std::chrono::milliseconds(10);
constexpr const char* READY_LINE = "Traffic Server is fully initialized";

void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("TrafficServer: cannot write " + path.string());
}

// Keeps the end, where the newest messages are: of 5000 characters the last 3000 remain.
std::string Tail(const std::string& text, size_t max = 3000) {
    return text.size() <= max ? text : text.substr(text.size() - max);
}

} // namespace

// TCP_REFRESH_HIT contains "HIT" too, but there the origin was asked and its status is logged, so
// the second test rules it out.
bool EdgeEntry::Hit() const { return cacheResult.find("HIT") != std::string::npos && originStatus == 0; }

std::vector<std::string> TrafficServer::EdgeRecords(bool collapse) {
    std::vector<std::string> records = {
        // A reverse proxy for the one origin of remap.config, and nothing else.
        "CONFIG proxy.config.reverse_proxy.enabled INT 1",
        "CONFIG proxy.config.url_remap.remap_required INT 1",
        // Obey the origin's Cache-Control: "no-cache" on version.txt is revalidated every time,
        // "immutable" files are kept; nothing is cached by heuristics.
        "CONFIG proxy.config.http.cache.http INT 1",
        "CONFIG proxy.config.http.cache.when_to_revalidate INT 0",
        "CONFIG proxy.config.http.cache.required_headers INT 2",
        "CONFIG proxy.config.http.cache.ignore_client_no_cache INT 1",
        // The cache key keeps the query: "?v=<md5>" names one version of a file.
        "CONFIG proxy.config.http.cache.cache_urls_that_look_dynamic INT 1",
        // A "Range: bytes=N-" request is served from the whole cached object, and a miss caches the
        // whole file (the remap rule asks the origin for it without Range).
        "CONFIG proxy.config.http.cache.range.lookup INT 1",
        "CONFIG proxy.config.http.cache.range.write INT 1",
        // Large files are cached too.
        "CONFIG proxy.config.cache.max_doc_size INT 0",
    };
    // The retry settings let a waiting request look again every 10 ms, 300 times, so for about 3
    // s.
    if (collapse) {
        // Concurrent misses of one object: one goes to the origin, the others read what it writes.
        for (const char* line : {"CONFIG proxy.config.cache.enable_read_while_writer INT 1",
                                 "CONFIG proxy.config.http.background_fill_active_timeout INT 0",
                                 "CONFIG proxy.config.http.background_fill_completed_threshold FLOAT 0.0",
                                 "CONFIG proxy.config.http.cache.max_open_read_retries INT 300",
                                 "CONFIG proxy.config.http.cache.open_read_retry_time INT 10",
                                 "CONFIG proxy.config.http.cache.max_open_write_retries INT 50",
                                 "CONFIG proxy.config.http.cache.open_write_fail_action INT 5"})
            records.emplace_back(line);
    }
    return records;
}

// The condition limits the removal to the request sent to the origin. The client's own Range stays
// in place, so the edge can still cut the answer from the whole object.
std::vector<std::string> TrafficServer::OriginWholeRules() {
    return {"cond %{SEND_REQUEST_HDR_HOOK}", "rm-header Range", "rm-header If-Range"};
}

TrafficServer::TrafficServer(const std::string& origin, TrafficServerOptions options)
    : m_Origin(origin), m_Options(options) {
    // Checked before anything is created, so a test can tell a missing server from one that fails
    // to start.
    if (::access(BINARY, X_OK) != 0)
        throw TrafficServerMissing(std::string(BINARY) +
                                   " is not installed (scripts/setup installs Debian's trafficserver)");
    if (m_Origin.rfind("http://127.", 0) != 0)
        throw std::invalid_argument("TrafficServer: the origin must be http on 127.0.0.0/8: " + m_Origin);
    while (!m_Origin.empty() && m_Origin.back() == '/') m_Origin.pop_back();
    // The destructor does not run when a constructor throws, so the child has to be stopped here
    // before the exception goes on.
    try {
        for (const char* d : {"etc", "log", "run", "cache"}) fs::create_directories(m_Dir / d);
        bool started = false;
        for (int attempt = 0; attempt < START_ATTEMPTS && !started; ++attempt) started = Start(PickLoopbackPort());
        if (!started)
            throw std::runtime_error("TrafficServer: it kept losing its port; diagnostics:\n" + Diagnostics());
    } catch (...) {
        Stop();
        throw;
    }
}

// This body runs before the members are destroyed, so the server is stopped before its scratch
// folder goes.
TrafficServer::~TrafficServer() { Stop(); }

// Runs again for each attempt, since the port is part of records.config.
void TrafficServer::WriteConfig(int port) const {
    const fs::path etc = m_Dir / "etc";
    // Every folder it uses is ours; the programs and plugins are the system's.
    Write(m_Dir / "runroot.yaml",
          "prefix: /usr\nexec_prefix: /usr\nbindir: /usr/bin\nsbindir: /usr/sbin\n"
          "includedir: /usr/include\nlibdir: /usr/lib/trafficserver\n"
          "libexecdir: /usr/lib/trafficserver/modules\n"
          "sysconfdir: " +
              etc.string() + "\ndatadir: " + (m_Dir / "cache").string() +
              "\nlocalstatedir: " + (m_Dir / "run").string() + "\nruntimedir: " + (m_Dir / "run").string() +
              "\nlogdir: " + (m_Dir / "log").string() + "\ncachedir: " + (m_Dir / "cache").string() + "\n");
    std::ostringstream records;
    // "#-1": keep the user it was started as (root or not); no crash-log helper, which would
    // look that user up.
    records << "CONFIG proxy.config.admin.user_id STRING #-1\n"
            << "CONFIG proxy.config.crash_log_helper STRING \"\"\n"
            << "CONFIG proxy.config.http.server_ports STRING " << port << ":ip-in=127.0.0.1\n"
            << "CONFIG proxy.config.exec_thread.autoconfig INT 0\n"
            << "CONFIG proxy.config.exec_thread.limit INT " << m_Options.threads << "\n"
            << "CONFIG proxy.config.accept_threads INT 1\n"
            << "CONFIG proxy.config.task_threads INT 1\n"
            << "CONFIG proxy.config.cache.threads_per_disk INT 4\n"
            << "CONFIG proxy.config.net.connections_throttle INT 4000\n"
            << "CONFIG proxy.config.cache.ram_cache.size INT " << (64 << 20) << "\n"
            << "CONFIG proxy.config.diags.logfile.filename STRING diags.log\n"
            << "CONFIG proxy.config.log.max_secs_per_buffer INT 1\n"
            << "CONFIG proxy.config.log.rolling_enabled INT 0\n"
            << "CONFIG proxy.config.http.insert_response_via_str INT 2\n"
            // The origin is the test's: no retries that would double its counts.
            << "CONFIG proxy.config.http.connect_attempts_max_retries INT 0\n"
            << "CONFIG proxy.config.http.connect_attempts_timeout INT 5\n"
            << "CONFIG proxy.config.http.down_server.cache_time INT 1\n";
    // The published settings go in unchanged, after the ones that just fit the server into a test,
    // so tests exercise the same lines that EdgeRecords() returns.
    for (const std::string& line : EdgeRecords(m_Options.collapse)) records << line << "\n";
    Write(etc / "records.config", records.str());
    std::string whole;
    for (const std::string& line : OriginWholeRules()) whole += line + "\n";
    Write(etc / "origin_whole.conf", whole);
    // The slash after the origin pairs with the one in "map /", so /a/b is asked for as /a/b at
    // the origin. The plugin reads its rules from the file written just above.
    Write(etc / "remap.config",
          "map / " + m_Origin + "/ @plugin=header_rewrite.so @pparam=" + (etc / "origin_whole.conf").string() + "\n");
    Write(etc / "storage.config", (m_Dir / "cache").string() + " " + std::to_string(m_Options.cacheBytes) + "\n");
    Write(etc / "ip_allow.yaml", "ip_allow:\n  - apply: in\n    ip_addrs: 127.0.0.0/8\n    action: allow\n"
                                 "    methods: ALL\n  - apply: out\n    ip_addrs: 127.0.0.0/8\n    action: allow\n"
                                 "    methods: ALL\n");
    // AccessLog() reads these fields by position: time, request line, cache result, status to the
    // client, status from the origin. A change of order or number has to be made there too. The
    // "\t" escapes become real tabs in the file.
    Write(etc / "logging.yaml", "logging:\n  formats:\n    - name: edge\n"
                                "      format: '%<cqtq>\t%<cqtx>\t%<crc>\t%<pssc>\t%<sssc>'\n"
                                "  logs:\n    - filename: edge\n      format: edge\n      mode: ascii\n");
    for (const char* empty : {"cache.config", "parent.config", "plugin.config", "volume.config", "hosting.config",
                              "ssl_multicert.config", "splitdns.config", "socks.config"})
        Write(etc / empty, "");
    Write(etc / "sni.yaml", "sni: []\n");
    Write(etc / "strategies.yaml", "");
}

// Returns true once the server is ready and false if the port was taken in the meantime. An exit
// for another reason, or no readiness within START_LIMIT, throws with the diagnostics.
bool TrafficServer::Start(int port) {
    WriteConfig(port);
    // The wait below searches diags.log, so the text of an earlier attempt must not be taken for
    // this one's.
    fs::remove(m_Dir / "log/diags.log");
    // These strings are not const because execv wants char* entries, and they are built before the
    // fork so the child can go straight to system calls.
    std::string bin = BINARY, root = "--run-root=" + (m_Dir / "runroot.yaml").string();
    std::string stdio = (m_Dir / "stdio.log").string();
    std::vector<char*> argv{bin.data(), root.data(), nullptr};
    const pid_t parent = ::getpid();
    // The death signal set in the child is tied to the thread that forks here, so that thread has
    // to live as long as the server.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("TrafficServer: fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // A test that crashes must not leave a server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come; the changed parent id
        // reveals that case.
        if (::getppid() != parent) _exit(126);
        // Streams 0 to 2 are set up before close_range closes descriptors 3 and up. Otherwise the
        // server would keep the test's open files and sockets, and a pipe or connection could stay
        // open after the test closed it.
        const int null = ::open("/dev/null", O_RDONLY);
        const int log = ::open(stdio.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null >= 0) ::dup2(null, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        // The parent sees this exit in its wait loop and reports it as an exit at start.
        _exit(127);
    }
    m_Pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            // The child has been reaped, so its id may be reused; clearing it keeps Stop() from
            // signalling a stranger.
            m_Pid = -1;
            const std::string log = Diagnostics();
            if (log.find("Address already in use") != std::string::npos) return false;
            throw std::runtime_error("TrafficServer: it exited at start; diagnostics:\n" + log);
        }
        // The port opens before the cache is ready; a request before then is not cached.
        if (ReadFile(m_Dir / "log/diags.log").find(READY_LINE) != std::string::npos && LoopbackPortAccepts(port)) {
            // Set just on success, so Port() stays 0 until a server answers.
            m_Port = port;
            return true;
        }
        std::this_thread::sleep_for(POLL_STEP);
    }
    Stop();
    throw std::runtime_error("TrafficServer: not ready on port " + std::to_string(port) + " in time; diagnostics:\n" +
                             Diagnostics());
}

// Also reached with m_Pid at -1, after a failed start or an earlier stop, so EndProcess has to
// accept that value.
void TrafficServer::Stop() {
    EndProcess(m_Pid, STOP_LIMIT);
    m_Pid = -1;
}

// The cut comes after joining, so a long stdio.log pushes out the text of diags.log first.
std::string TrafficServer::Diagnostics() const {
    return Tail(ReadFile(m_Dir / "log/diags.log") + ReadFile(m_Dir / "stdio.log"));
}

// Reads and parses the whole log on each call, so the entries cover everything written since the
// server started.
std::vector<EdgeEntry> TrafficServer::AccessLog() const {
    std::vector<EdgeEntry> entries;
    std::istringstream in(ReadFile(m_Dir / "log/edge.log"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        // The fields are copied into strings because strtod below needs terminated text.
        for (std::string_view field : TabFields(line)) f.emplace_back(field);
        if (f.size() != 5) continue; // a line being written right now
        EdgeEntry e;
        e.time = std::strtod(f[0].c_str(), nullptr);
        // The request line: METHOD TARGET PROTOCOL.
        std::istringstream request(f[1]);
        // The stream splits at blanks, so "GET /a?v=1 HTTP/1.1" gives the method and target and
        // leaves the protocol unread.
        std::string target;
        request >> e.method >> target;
        // A proxy's request line may carry the absolute URL.
        if (const size_t scheme = target.find("://"); scheme != std::string::npos) {
            const size_t slash = target.find('/', scheme + 3);
            target = slash == std::string::npos ? "/" : target.substr(slash);
        }
        const size_t q = target.find('?');
        // Without a '?' q is npos and substr takes the whole target.
        e.path = target.substr(0, q);
        if (q != std::string::npos) e.query = target.substr(q + 1);
        e.cacheResult = f[2];
        // from_chars leaves the value alone when a field is not a number, so such a status stays
        // 0.
        std::from_chars(f[3].data(), f[3].data() + f[3].size(), e.status);
        std::from_chars(f[4].data(), f[4].data() + f[4].size(), e.originStatus);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool TrafficServer::WaitForLogLines(size_t count, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The count covers the whole log, not just lines added since the call. It is checked before
    // the deadline, so enough lines give true even with a limit of 0.
    while (AccessLog().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace testsupport
