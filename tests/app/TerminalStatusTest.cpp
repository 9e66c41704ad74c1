/*
 * Checks how log messages are condensed into one status line for a terminal. Write takes in
 * messages one at a time, and Line renders the current state for a given moment and width. A
 * failed request takes the form "server unreachable for 12 s", while another problem is shown as
 * its own text. ClearRetry ends the retry display but keeps the last problem.
 */
#include "app/TerminalStatus.h"

#include <gtest/gtest.h>

using engine::LogLevel;

TEST(TerminalStatus, AFailingRequestShowsWhatIsRetriedAndSinceWhen) {
    TerminalStatus status;
    const std::string url = "http://127.0.0.1:1/Download/Phone/Android_NoAdjust/StreamingAssets/version.txt";
    auto start = TerminalStatus::Clock::now();
    status.Write(LogLevel::Error,
                 url + "?v=20261223074512Failed to connect to 127.0.0.1 port 1: Couldn't connect to server");
    // This line is also logged as an error and holds the URL, but it is no failure and must not
    // change what is shown.
    status.Write(LogLevel::Error, "CheckVersion---------------------------" + url + "?v=20261223074513");
    status.Write(LogLevel::Error,
                 url + "?v=20261223074513Failed to connect to 127.0.0.1 port 1: Couldn't connect to server");
    EXPECT_EQ(status.Line(start + std::chrono::seconds(12), 200), "server unreachable for 12 s: " + url);

    status.ClearRetry();
    EXPECT_NE(status.Line(start, 200).find("Couldn't connect"), std::string::npos) << "the last problem stays";
}

TEST(TerminalStatus, TheKindOfFailureIsNamed) {
    struct Case {
        std::string message;
        std::string expected;
    };
    // The messages have no separator between URL, version stamp and cause. The stamp is 14 digits
    // or 32 hex digits, and only what follows it is the cause: an HTTP status means the server
    // answers, a timeout means it is unreachable, and other text is quoted in brackets.
    const std::vector<Case> cases = {
        {"http://h/files.txt?v=20261223074512HTTP/1.1 404 Not Found",
         "the server answers HTTP/1.1 404 Not Found for 0 s: http://h/files.txt"},
        {"http://h/a.bin?v=0123456789abcdef0123456789abcdef下载失败 重新下载Operation timed out",
         "server unreachable for 0 s: http://h/a.bin"},
        {"https://h/b.txt?v=20261223074512body too large", "request failing (body too large) for 0 s: https://h/b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TerminalStatus status;
        status.Write(LogLevel::Error, c.message);
        EXPECT_EQ(status.Line(TerminalStatus::Clock::now(), 200), c.expected);
    }
}

TEST(TerminalStatus, TraceLinesAndInfoAreNotProblemsAndTheLineFitsTheWidth) {
    TerminalStatus status;
    status.Write(LogLevel::Warning, "partial download record not written: disk full");
    status.Write(LogLevel::Error, "下载成功/data/mirto/a.bin");
    // Progress and success are logged at error level too, so the level alone cannot decide what a
    // problem is; the earlier warning has to stay.
    status.Write(LogLevel::Error, "curSize:10,totalSize20,present0.5");
    status.Write(LogLevel::Info, "launcher: content server http://h");
    EXPECT_EQ(status.Line(TerminalStatus::Clock::now(), 200), "partial download record not written: disk full");
    // 17 characters of text and three dots fill the width of 20 exactly.
    EXPECT_EQ(status.Line(TerminalStatus::Clock::now(), 20), "partial download ...");
}

TEST(TerminalStatus, ALongUrlIsShortenedInItsMiddle) {
    TerminalStatus status;
    status.Write(LogLevel::Error,
                 "http://127.0.0.1:1/Download/Phone/Android_NoAdjust/StreamingAssets/version.txt?v=20261223074512"
                 "Couldn't connect to server");
    // The width is met exactly: 28 characters of lead text, 19 for the server's address, 3 dots
    // and 11 for the file name make 61.
    EXPECT_EQ(status.Line(TerminalStatus::Clock::now(), 61),
              "server unreachable for 0 s: http://127.0.0.1:1/...version.txt");
}
