// The real launcher on a pseudo-terminal, read as a user reads the screen: the bar and its last
// state, the retry line for a dead server, the outcome line, and the exit status of each ending.
#include "LauncherHarness.h"
#include "PtyProcess.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

using testsupport::ContentSource;
using testsupport::DevServer;
using testsupport::LauncherHarness;
using testsupport::PtyProcess;

namespace {

testsupport::LauncherTools Tools() {
    return {MIRTO_LAUNCHER_PATH, MIRTO_PACK_PATH, MIRTO_SERVE_PATH, MIRTO_SAMPLE_MODULE_PATH};
}

// The table count is what tells two versions of the content apart: the tests package 4 and serve
// 6.
ContentSource Content(int tables) {
    ContentSource s;
    s.main["config/game.json"] = "{\"tables\":" + std::to_string(tables) + "}";
    s.main["GameRes/hall/lobby.unity3d"] = std::string(20000, 'L');
    s.modules["Poker"]["Poker/rules.txt"] = "two hole cards";
    return s;
}

// A loopback address where nothing listens: a port just given up.
std::string DeadServer() {
    // The kernel picks the port, as the address asks for port 0. The socket is bound but never
    // listens, and is closed before use, so a connection to the returned address is refused at
    // once instead of timing out.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

// The first screen line that starts with text, or empty.
std::string LineStartingWith(const std::string& screen, const std::string& text) {
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        // compare stops at the end of the screen, so a last line shorter than the text is simply
        // no match. The loop condition keeps start within the string, as compare would throw
        // beyond it.
        if (screen.compare(start, text.size(), text) == 0) return screen.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

// The screen's text with its rows joined, as a status wrapped over several rows reads.
std::string Joined(const std::string& screen) {
    std::string text;
    for (char c : screen)
        if (c != '\n') text += c;
    return text;
}

// The screen line holding text, or empty.
std::string LineWith(const std::string& screen, const std::string& text) {
    size_t at = screen.find(text);
    if (at == std::string::npos) return {};
    size_t start = screen.rfind('\n', at);
    // No newline before the match means that it is on the first line, which starts at 0.
    start = start == std::string::npos ? 0 : start + 1;
    // On the last line find returns npos, and the huge count that results makes substr take
    // everything to the end.
    return screen.substr(start, screen.find('\n', at) - start);
}

} // namespace

class LauncherTerminal : public ::testing::Test {
protected:
    // Leaves out the signing key and any limit on the run, so that each test can add them or show
    // what happens without them.
    std::vector<std::string> Args(const std::string& server, std::vector<std::string> extra) {
        std::vector<std::string> args{
            harness.Tools().launcher, "--server", server, "--data-root", harness.DataRoot().string(), "--app-dir",
            harness.AppDir().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::vector<std::string> Signed() { return {"--public-key", harness.PublicKeyHex()}; }

    LauncherHarness harness{Tools()};
};

TEST_F(LauncherTerminal, AStartShowsTheBarItsLastStateAndTheOutcomeAndExitsZero) {
    harness.Publish(Content(4), 1, -1, 1, false, true);
    harness.Publish(Content(6), 1, -1, 2, true, false);
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    auto args = Args(server.BaseUrl(), Signed());
    // A launcher that has started the game logic would keep running; this flag makes it end by
    // itself, within the 90 seconds that Wait allows.
    args.insert(args.end(), {"--exit-after-start", "60"});
    PtyProcess launcher(args);
    EXPECT_EQ(launcher.Wait(90), 0) << launcher.Screen();
    const std::string screen = launcher.Screen();
    const std::string outcome = LineStartingWith(screen, "game logic started");
    EXPECT_EQ(outcome, "game logic started (content version 2)") << screen;
    // The bar's last state is what the boot component set last, drawn without a stale transfer.
    const size_t outcomeAt = screen.find(outcome);
    // Searching backwards from the outcome line finds the bar drawn last before it, not an earlier
    // state higher up the screen.
    const size_t barAt = screen.rfind("[", outcomeAt);
    ASSERT_NE(barAt, std::string::npos) << screen;
    // The cut text begins at the bar's opening bracket, so its first line is the bar with its
    // percentage and nothing in front.
    const std::string bar = LineWith(screen.substr(barAt), "]");
    // Two last states are accepted: the full bar, and 97% with its last cell still empty.
    EXPECT_TRUE(bar == "[########################] 100%" || bar == "[#######################.] 97%") << bar;
}

TEST_F(LauncherTerminal, ADeadServerShowsWhatIsRetriedAndAnInterruptExits130) {
    harness.Publish(Content(4), 1, -1, 1, false, true);
    const std::string dead = DeadServer();
    const std::string shown =
        "version record unreachable: \"" + dead + "/Download/Phone/Android_NoAdjust/StreamingAssets/version.txt\" (";
    PtyProcess launcher(Args(dead, Signed()));
    ASSERT_TRUE(launcher.WaitUntil(
        [&](const std::string& screen) {
            const std::string text = Joined(screen);
            return text.find(shown) != std::string::npos && text.find("; attempt 2") != std::string::npos;
        },
        30))
        << launcher.Screen();
    EXPECT_NE(Joined(launcher.Screen()).find(", next retry in "), std::string::npos) << launcher.Screen();
    launcher.Signal(SIGINT);
    EXPECT_EQ(launcher.Wait(30), 130) << launcher.Screen();
    const std::string line = LineStartingWith(launcher.Screen(), "interrupted");
    EXPECT_EQ(line.find("interrupted; last problem: " + shown), 0u) << launcher.Screen();
}

TEST_F(LauncherTerminal, AVersionRecordAtAWrongPathIsShownAsNotFoundFromTheFirstFailureToTheLastLine) {
    harness.Publish(Content(4), 1, -1, 1, false, true);
    harness.Publish(Content(6), 1, -1, 2, true, false);
    // The server's root a folder without the content: every content path misses its prefix.
    std::filesystem::create_directories(harness.Root() / "elsewhere/Download");
    DevServer server(harness.Tools().serve, harness.Root() / "elsewhere");
    const std::string url = server.BaseUrl() + "/Download/Phone/Android_NoAdjust/StreamingAssets/version.txt";
    auto args = Args(server.BaseUrl(), Signed());
    args.insert(args.end(), {"--exit-after-start", "4"});
    PtyProcess launcher(args);
    EXPECT_TRUE(launcher.WaitUntil(
        [&](const std::string& screen) {
            return Joined(screen).find("version record not found: \"" + url +
                                       "\" (HTTP/1.1 404 Not Found); attempt 1, next retry in ") != std::string::npos;
        },
        30))
        << launcher.Screen();
    EXPECT_EQ(launcher.Wait(60), 3) << launcher.Screen();
    const std::string line = LineStartingWith(launcher.Screen(), "no outcome within 4 s");
    EXPECT_EQ(line.find("no outcome within 4 s; last problem: version record not found: \"" + url +
                        "\" (HTTP/1.1 404 Not Found); attempt "),
              0u)
        << launcher.Screen();
    EXPECT_TRUE(line.find(", next retry in ") != std::string::npos || line.ends_with(", retrying now")) << line;
    EXPECT_EQ(line.find("launcher:"), std::string::npos) << "the cause, not the launcher's own line: " << line;
}

TEST_F(LauncherTerminal, EachEndingHasItsLineAndExitStatus) {
    struct Case {
        const char* name;
        int serverLarge;                // the server's app generation; the packaged one is 1
        std::vector<std::string> flags; // besides server, data root and app folder
        int status;
        std::string line; // the start of the line that tells the ending
    };
    // A valid key of full order (the encoding of the curve's base point), but not the signer's.
    const std::string otherKey = "58" + std::string(62, '6');
    // Status 1 stands for refused code, 2 for a needed app update and 64 for a wrong command line.
    // The last case also lacks a key, yet expects the complaint about --frame-rate, so flags have
    // to be parsed before the key is looked for.
    const std::vector<Case> cases = {
        {"refused code", 1, {"--public-key", otherKey}, 1, "code refused: signature in "},
        {"app update", 2, Signed(), 2, "update halted: a new app version is required"},
        {"no key", 1, {}, 64, "mirto-launcher: no code signing key: pass --public-key"},
        {"bad flag", 1, {"--frame-rate", "fast"}, 64, "--frame-rate: Value fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own harness, so no data folder or version record carries over from the
        // case before.
        LauncherHarness h(Tools());
        h.Publish(Content(4), 1, -1, 1, false, true);
        // For "app update" the server's large version is 2 against the packaged 1, which file
        // downloads cannot make up for. In the other cases both are 1.
        h.Publish(Content(6), c.serverLarge, -1, 2, true, false);
        DevServer server(h.Tools().serve, h.ServerRoot());
        std::vector<std::string> args{h.Tools().launcher,    "--server",  server.BaseUrl(),   "--data-root",
                                      h.DataRoot().string(), "--app-dir", h.AppDir().string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        PtyProcess launcher(args);
        EXPECT_EQ(launcher.Wait(60), c.status) << launcher.Screen();
        EXPECT_FALSE(LineStartingWith(launcher.Screen(), c.line).empty()) << launcher.Screen();
    }
}

TEST_F(LauncherTerminal, ASecondLauncherOnTheSameDataFolderExits4NamingTheFirst) {
    harness.Publish(Content(4), 1, -1, 1, false, true);
    const std::string dead = DeadServer();
    // The first one keeps retrying the dead server, holding the data folder.
    PtyProcess first(Args(dead, Signed()));
    ASSERT_TRUE(first.WaitFor("version record unreachable", 30)) << first.Screen();
    PtyProcess second(Args(dead, Signed()));
    EXPECT_EQ(second.Wait(30), 4) << second.Screen();
    EXPECT_FALSE(LineStartingWith(second.Screen(), "mirto-launcher: data folder in use by process").empty())
        << second.Screen();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30), 143) << first.Screen();
}

TEST_F(LauncherTerminal, ErrorsReachStandardErrorWhenItIsNotTheTerminal) {
    harness.Publish(Content(4), 1, -1, 1, false, true);
    const std::string dead = DeadServer();
    const auto errors = harness.DataRoot().parent_path() / "stderr.txt";
    PtyProcess launcher(Args(dead, Signed()), errors.string());
    ASSERT_TRUE(launcher.WaitFor("version record unreachable", 30)) << launcher.Screen();
    launcher.Signal(SIGINT);
    EXPECT_EQ(launcher.Wait(30), 130);
    const std::string text = LauncherHarness::ReadFile(errors);
    EXPECT_NE(text.find("[error] " + dead + "/Download/Phone/Android_NoAdjust/StreamingAssets/version.txt?v="),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[info]"), std::string::npos) << "only warnings and errors: " << text;
    EXPECT_EQ(launcher.Screen().find("[error]"), std::string::npos) << "the terminal shows the view, not log lines";
}

TEST_F(LauncherTerminal, ADamagedArchiveShowsTheFailedUpdateAndExits5) {
    // The server's archive generation differs from the packaged one: the first start fetches it.
    harness.Publish(Content(4), 1, 2, 1, false, true);
    ContentSource v2 = Content(6);
    // Even at deflate's best ratio of about 1032 to 1, 300000 equal bytes still take some 290, so
    // the 74 bytes reached by the overwrite below lie within this entry.
    v2.main["GameRes/events/winter.unity3d"] = std::string(300000, 'W');
    harness.Publish(v2, 1, 2, 2, true, false);
    const std::string zip = (harness.ContentDir() / "Hall.zip").string();
    const uint64_t offset = testsupport::ZipWriter::EntryDataOffset(zip, "GameRes/events/winter.unity3d");
    // Replaces 64 bytes inside the entry's data, starting 10 bytes in. The archive's length and
    // directory stay as they were, so it still downloads and opens, and the damage shows only when
    // this entry is extracted.
    testsupport::ZipWriter::Overwrite(zip, offset + 10, std::string(64, '\xff'));
    DevServer server(harness.Tools().serve, harness.ServerRoot());
    PtyProcess launcher(Args(server.BaseUrl(), Signed()));
    // No --exit-after-start is passed, so the launcher has to end by itself because of the failed
    // update.
    EXPECT_EQ(launcher.Wait(60), 5) << launcher.Screen();
    const std::string line = LineStartingWith(launcher.Screen(), "update failed: ");
    EXPECT_NE(line.find("was not extracted completely"), std::string::npos) << launcher.Screen();
    // The search starts at 1 to step over the prefix that the line begins with, so a hit would
    // mean that the prefix was put on twice.
    EXPECT_EQ(line.find("update failed:", 1), std::string::npos) << "said once: " << line;
}
