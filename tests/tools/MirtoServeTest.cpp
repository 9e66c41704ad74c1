// mirto-serve, run as the built tool and spoken to over raw sockets on 127.0.0.1: clients that
// connect and go silent never hold up the others, nothing outside the served folder is served
// through a symbolic link, and a path that could name something else is refused with 400.
#include "support/LauncherHarness.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every wait on the server is bounded by this; a test never relies on how fast it answers.
constexpr auto ANSWER_BOUND = std::chrono::seconds(30);

// A client connection over a plain socket, so a test can send what no HTTP library would.
class RawClient {
public:
    // The socket is opened in the initialiser list, so the one check at the end covers both a
    // failed socket call and a failed connect. Either one throws, and a RawClient that exists is
    // therefore connected.
    explicit RawClient(int port) : m_Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Port and address both go into the structure in network byte order, which is why each
        // passes through its own conversion.
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_Fd < 0 || ::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    ~RawClient() { ::close(m_Fd); }
    // The destructor closes the descriptor, so a copy would close the same number a second time,
    // perhaps after the process had reused it for another connection.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // A send may take only part of the bytes, so the loop goes on from where the last call
    // stopped. MSG_NOSIGNAL turns a write to a closed connection into an error, which throws here,
    // instead of a SIGPIPE that would end the whole test program.
    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(m_Fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += static_cast<size_t>(n);
        }
    }
    // Everything until the server closes the connection (or the bound passes).
    std::string ReadToEnd() {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + ANSWER_BOUND;
        char buf[4096];
        // Each poll waits at most 100 ms, so the bound is looked at again about ten times a second
        // even when the server sends nothing.
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_Fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::recv(m_Fd, buf, sizeof buf, 0);
            // Zero is the end of the stream and a negative value an error such as a reset. Both
            // stop the loop and keep what has arrived, so the caller judges the answer by its
            // status and body.
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // True once the server has closed its side: a read would return end of file at once.
    bool ClosedByServer() {
        pollfd p{m_Fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char c;
        // Only end of file gives 0. A waiting byte gives 1, and MSG_PEEK leaves it in place, so
        // asking does not eat the start of an answer that ReadToEnd would return later.
        return ::recv(m_Fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    // Waits (bounded) for the server to close its side.
    bool WaitUntilClosedByServer() {
        const auto end = std::chrono::steady_clock::now() + ANSWER_BOUND;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_Fd, POLLIN, 0};
            // The first event settles the result. Bytes sent before the close make it false, so
            // this suits a client that is dropped without an answer.
            if (::poll(&p, 1, 100) > 0) return ClosedByServer();
        }
        return false;
    }

private:
    int m_Fd;
};

// A status of 0 means no HTTP/1.1 status line was found, as after an empty read, and it matches
// none of the codes the tests expect.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// Splits at the first blank line. Without one, find gives npos, so the whole text becomes the head
// and the body stays empty.
Answer Parse(const std::string& raw) {
    Answer a;
    const size_t end = raw.find("\r\n\r\n");
    a.head = raw.substr(0, end);
    if (end != std::string::npos) a.body = raw.substr(end + 4);
    // "HTTP/1.1 " is 9 characters long, so for "HTTP/1.1 206 ..." the three characters from index
    // 9 are "206". The size check makes sure all three are there.
    if (raw.rfind("HTTP/1.1 ", 0) == 0 && raw.size() >= 12) a.status = std::stoi(raw.substr(9, 3));
    return a;
}

// One request on a connection of its own; the server closes it after answering.
Answer Request(int port, const std::string& method, const std::string& target, const std::string& extraHeaders = {}) {
    RawClient client(port);
    // The target is sent exactly as given, so percent escapes and dot segments reach the server
    // untouched. Each extra header must bring its own line end. "Connection: close" is what lets
    // ReadToEnd finish at end of file instead of running to its bound.
    client.Send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                "Connection: close\r\n\r\n");
    return Parse(client.ReadToEnd());
}

// The served folder is www inside the scratch folder, and outside/ lies next to it, so
// "../outside" seen from the root is a real place that must stay out of reach.
class MirtoServe : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(root / "a.txt", "0123456789");
        testsupport::WriteFile(dir / "outside/secret.txt", "the secret");
    }
    // Each test starts the server itself, after laying out its files and links and with the
    // arguments it needs.
    std::unique_ptr<testsupport::DevServer> Start(const std::vector<std::string>& extraArgs = {}) {
        return std::make_unique<testsupport::DevServer>(MIRTO_SERVE_PATH, root, extraArgs);
    }
    testsupport::ScratchDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    const fs::path root = dir / "www";
};

} // namespace

TEST_F(MirtoServe, ClientsThatConnectAndGoSilentDoNotHoldUpOthers) {
    auto server = Start();
    std::vector<std::unique_ptr<RawClient>> silent;
    // "GET /" has no line end, so the server holds 64 requests it can neither answer nor reject as
    // complete.
    for (int i = 0; i < 64; ++i) {
        silent.push_back(std::make_unique<RawClient>(server->Port()));
        silent.back()->Send("GET /");
    }
    Answer a = Request(server->Port(), "GET", "/a.txt");
    EXPECT_EQ(a.status, 200) << a.head;
    EXPECT_EQ(a.body, "0123456789");
    // The answer came while every silent client still held its connection: none had to time out first.
    int closed = 0;
    // Counted straight after the answer and without waiting, so a connection closed later by a
    // timeout does not blur the result.
    for (auto& s : silent) closed += s->ClosedByServer() ? 1 : 0;
    EXPECT_EQ(closed, 0) << "silent clients were timed out before another client was served";
}

TEST_F(MirtoServe, WhenEveryConnectionIsTakenTheLongestSilentOneMakesRoom) {
    // Four places face ten unfinished requests, each lacking the blank line that ends its headers,
    // and then an eleventh connection that wants an answer. It can get one only if silent clients
    // give way.
    auto server = Start({"--max-connections", "4"});
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 10; ++i) {
        silent.push_back(std::make_unique<RawClient>(server->Port()));
        silent.back()->Send("GET /a.txt HTTP/1.1\r\n");
    }
    Answer a = Request(server->Port(), "GET", "/a.txt");
    EXPECT_EQ(a.status, 200) << a.head;
    EXPECT_EQ(a.body, "0123456789");
    // The clients connected in order, so front() has been silent longest. Its close may reach this
    // side a little later than the answer, hence the bounded wait.
    EXPECT_TRUE(silent.front()->WaitUntilClosedByServer()) << "the client silent longest keeps its connection";
}

TEST_F(MirtoServe, NothingOutsideTheRootIsServedThroughASymbolicLink) {
    fs::create_directories(root / "sub");
    testsupport::WriteFile(root / "sub/inner.txt", "inner");
    fs::create_symlink("/etc/passwd", root / "passwd");
    // A relative link target is resolved from the folder that holds the link, so this one leads
    // from www/ to outside/secret.txt.
    fs::create_symlink("../outside/secret.txt", root / "up.txt");
    fs::create_directory_symlink("../outside", root / "updir");
    fs::create_symlink(dir / "outside/secret.txt", root / "absolute.txt");
    // Links that stay within the root must go on working, both one beside its target and one that
    // climbs from sub/ back to a.txt.
    fs::create_symlink("a.txt", root / "alias.txt");
    fs::create_symlink("../a.txt", root / "sub/back.txt");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    auto server = Start();
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/passwd", 403, ""},
        {"/up.txt", 403, ""},
        {"/updir/secret.txt", 403, ""},
        {"/absolute.txt", 403, ""},
        {"/alias.txt", 200, "0123456789"},
        {"/sub/back.txt", 200, "0123456789"},
        {"/sub/inner.txt", 200, "inner"},
        // A named pipe would block the worker that opens it for reading.
        {"/pipe", 404, ""},
        {"/sub", 404, ""},
        {"/missing.txt", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Answer a = Request(server->Port(), "GET", c.path);
        EXPECT_EQ(a.status, c.status) << a.head;
        // Bodies are compared for served files only, as the wording of a refusal is left open. The
        // two searches below run for every case, so a refusal that still carried the linked
        // content would fail too.
        if (c.status == 200) {
            EXPECT_EQ(a.body, c.body);
        }
        EXPECT_EQ(a.body.find("root:"), std::string::npos);
        EXPECT_EQ(a.body.find("the secret"), std::string::npos);
    }
}

TEST_F(MirtoServe, APathThatCouldNameSomethingElseIs400) {
    auto server = Start();
    struct Case {
        std::string target;
        int status;
    };
    // The refused targets decode to control characters, to ".." or to backslashes, or hold a
    // broken escape such as %zz or a lone %4. The last four must still reach a.txt: an escaped
    // dot, a "." segment, a doubled slash and a query string.
    const std::vector<Case> cases = {
        {"/a.txt%00.png", 400},
        {"/a.txt%00", 400},
        {"/a%0a.txt", 400},
        {"/a%0D.txt", 400},
        {"/a%09.txt", 400},
        {"/a%7f.txt", 400},
        {"/a%1b.txt", 400},
        {"/%2e%2e/outside/secret.txt", 400},
        {"/a%5C..%5Ca.txt", 400},
        {"/a.txt%zz", 400},
        {"/a.txt%4", 400},
        {"/a%2Etxt", 200},
        {"/./a.txt", 200},
        {"//a.txt", 200},
        {"/a.txt?v=20240101000000", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Answer a = Request(server->Port(), "GET", c.target);
        EXPECT_EQ(a.status, c.status) << a.head;
        if (c.status == 200) {
            EXPECT_EQ(a.body, "0123456789");
        }
    }
}

TEST_F(MirtoServe, ByteRangesAndHeadAnswerAsTheLauncherExpects) {
    auto server = Start();
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        std::string body;
    };
    // The file has ten bytes, numbered 0 to 9. "7-100" is cut to 7-9, and "-3" means the last
    // three, 10 - 3 = 7 to 9. A start of 10 is already past the end and gives 416. Two ranges at
    // once are answered with the whole file. An empty contentRange means that header is not
    // checked.
    const std::vector<Case> cases = {
        {"", 200, "", "0123456789"},
        {"bytes=0-", 206, "bytes 0-9/10", "0123456789"},
        {"bytes=4-", 206, "bytes 4-9/10", "456789"},
        {"bytes=2-4", 206, "bytes 2-4/10", "234"},
        {"bytes=7-100", 206, "bytes 7-9/10", "789"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},
        {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=12-", 416, "bytes */10", ""},
        {"bytes=5-2", 416, "", ""},
        {"bytes=0-1,4-5", 200, "", "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // The empty range stands for a request without a Range header at all.
        Answer a = Request(server->Port(), "GET", "/a.txt", c.range.empty() ? "" : "Range: " + c.range + "\r\n");
        EXPECT_EQ(a.status, c.status) << a.head;
        if (!c.contentRange.empty()) {
            EXPECT_NE(a.head.find("Content-Range: " + c.contentRange), std::string::npos) << a.head;
        }
        EXPECT_EQ(a.body, c.body);
    }
    // HEAD must announce the length a GET would send, yet nothing may follow the headers.
    Answer head = Request(server->Port(), "HEAD", "/a.txt");
    EXPECT_EQ(head.status, 200);
    EXPECT_NE(head.head.find("Content-Length: 10"), std::string::npos) << head.head;
    EXPECT_EQ(head.body, "");
}
