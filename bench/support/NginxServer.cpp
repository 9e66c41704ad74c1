/*
 * Runs nginx as a direct child process with a configuration written for it. The constructor picks
 * a port, writes the configuration, forks, then polls until a connection succeeds. Stop ends the
 * server and collects its exit status; the destructor and the failed-start path share it. m_Pid is
 * positive only while there is a child to stop.
 */
#include "NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace benchsupport {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// The kernel's pick of a free port; nginx binds it a moment later (a race no benchmark has lost).
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("cannot create a socket to find a free port");
    // Port 0 asks the kernel to choose, and getsockname then reads the choice back into the same
    // address.
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    // The socket must be closed before nginx starts, or nginx could not bind the port.
    close(fd);
    if (!ok) throw std::runtime_error("cannot find a free port on 127.0.0.1");
    return ntohs(a.sin_port);
}

// A completed connect shows that something is listening. The connection is closed at once without
// sending a request.
bool PortOpen(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

void WriteConfig(const fs::path& conf, const fs::path& dir, const fs::path& docroot, int port,
                 const std::string& serverDirectives) {
    std::ofstream out(conf);
    // Started as root, nginx would otherwise run its workers as an unprivileged user, who may be
    // unable to read the served folder.
    if (geteuid() == 0) out << "user root;\n";
    // With the daemon off, nginx stays the process that was forked, so m_Pid remains right for
    // signals and waiting.
    out << "worker_processes 1;\ndaemon off;\npid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << " warn;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
        << "  keepalive_requests 100000;\n  keepalive_timeout 120s;\n"
        << "  default_type application/octet-stream;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        out << "  " << t << "_temp_path " << (dir / (std::string(t) + "_temp")).string() << ";\n";
    out << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << docroot.string() << ";\n"
        << serverDirectives << "\n  }\n}\n";
    if (!out) throw std::runtime_error("cannot write " + conf.string());
}

} // namespace

NginxServer::NginxServer(const fs::path& workDir, const fs::path& docroot, const std::string& serverDirectives)
    : m_Port(FreePort()) {
    fs::path conf = workDir / "nginx.conf";
    WriteConfig(conf, workDir, docroot, m_Port, serverDirectives);
    m_Pid = fork();
    if (m_Pid < 0) throw std::runtime_error("cannot fork to start nginx");
    if (m_Pid == 0) {
        execlp("nginx", "nginx", "-c", conf.c_str(), "-p", workDir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Up to 5 s for the port to answer; an nginx that exits early ends the wait at once.
    for (int i = 0; i < 500 && !PortOpen(m_Port); ++i) {
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            // The child has already been collected, so its pid must not be signalled or waited for
            // again.
            m_Pid = -1;
            throw std::runtime_error("nginx exited at start; see " + (workDir / "error.log").string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!PortOpen(m_Port)) {
        // A constructor that throws gets no destructor call, so the child has to be stopped here.
        Stop();
        throw std::runtime_error("nginx did not answer on port " + std::to_string(m_Port) + "; see " +
                                 (workDir / "error.log").string());
    }
}

NginxServer::~NginxServer() { Stop(); }

void NginxServer::Stop() {
    if (m_Pid <= 0) return;
    // SIGQUIT asks nginx to finish open requests and exit. The wait then blocks until it has gone
    // and leaves no zombie.
    kill(m_Pid, SIGQUIT);
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
}

} // namespace benchsupport
