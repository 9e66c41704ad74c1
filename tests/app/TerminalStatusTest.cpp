/*
 * Checks the one-line status text the launcher composes from retry reports and log lines. Retrying
 * stores a report with its time, Write offers a log line that may become the latest problem, and
 * Line and LastProblem turn that state into text for a given moment. The moments are passed in, so
 * the tests move through seconds of countdown without sleeping. ClearRetry ends the pending retry
 * but leaves the last problem readable.
 */
#include "app/TerminalStatus.h"

#include <gtest/gtest.h>

using engine::LogLevel;
using namespace std::chrono_literals;

namespace {

// Nothing connects to this address; it is only text that must appear whole in the line.
const std::string URL = "http://127.0.0.1:1/Download/Phone/Android_NoAdjust/StreamingAssets/version.txt";

// Builds a report for one fixed item and address. The defaults describe a first failure with a
// second to wait, and tests overwrite single fields for other items.
UpdateRetry Retry(UpdateRetry::Kind kind, std::string error, uint64_t attempt = 1, double next = 1.0) {
    UpdateRetry r;
    r.what = "version record";
    r.url = URL;
    r.error = std::move(error);
    r.kind = kind;
    r.attempt = attempt;
    r.nextRetrySeconds = next;
    return r;
}

} // namespace

TEST(TerminalStatus, ARetryShowsWhatFailedItsWholeAddressTheAttemptAndTheNextOneFromTheFirstFailure) {
    struct Case {
        const char* name;
        UpdateRetry retry;
        std::string expected;
    };
    // The kind picks the words between the item and its address. The wait has one decimal when
    // short and none when longer: 12.4 gives "12 s", while 0.25 gives "0.3 s", rounded up where
    // printf's %.1f would commonly give 0.2.
    const std::vector<Case> cases = {
        {"not found", Retry(UpdateRetry::Kind::NotFound, "HTTP/1.1 404 Not Found"),
         "version record not found: \"" + URL + "\" (HTTP/1.1 404 Not Found); attempt 1, next retry in 1.0 s"},
        {"unreachable", Retry(UpdateRetry::Kind::Unreachable, "Couldn't connect to server"),
         "version record unreachable: \"" + URL + "\" (Couldn't connect to server); attempt 1, next retry in 1.0 s"},
        {"another status", Retry(UpdateRetry::Kind::Refused, "HTTP/1.1 503 Service Unavailable", 4, 12.4),
         "version record refused by the server: \"" + URL +
             "\" (HTTP/1.1 503 Service Unavailable); attempt 4, next retry in 12 s"},
        {"content refused", Retry(UpdateRetry::Kind::Unusable, "content manifest refused: expired", 2, 0.25),
         "version record not usable: \"" + URL +
             "\" (content manifest refused: expired); attempt 2, next retry in 0.3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalStatus status;
        // The report and the reading share one moment, so no time has run off the wait and the
        // text is exact.
        const auto at = TerminalStatus::Clock::now();
        status.Retrying(c.retry, at);
        EXPECT_EQ(status.Line(at), c.expected);
        EXPECT_EQ(status.LastProblem(at), c.expected);
    }
}

TEST(TerminalStatus, TheLineCountsDownToTheNextAttemptAndKeepsHowLongTheItemHasFailed) {
    TerminalStatus status;
    const auto start = TerminalStatus::Clock::now();
    status.Retrying(Retry(UpdateRetry::Kind::Unreachable, "timed out", 1, 1.0), start);
    // A logged error about the same address falls between two reports of the item; it must not
    // restart the count of how long the item has failed.
    status.Write(LogLevel::Error, URL + "?v=20261223074512timed out");
    status.Retrying(Retry(UpdateRetry::Kind::Unreachable, "timed out", 13, 1.0), start + 12s);
    // Attempt 13 was reported at 12 s with 1.0 s to wait, so 0.4 s later 0.6 s remain. The "for 12
    // s" runs from the first report, not from the latest one.
    EXPECT_EQ(status.Line(start + 12s + 400ms),
              "version record unreachable: \"" + URL + "\" (timed out); attempt 13 for 12 s, next retry in 0.6 s");
    // The attempt was due at 13 s; past that moment the line changes its wording instead of
    // counting below zero.
    EXPECT_NE(status.Line(start + 14s).find("retrying now"), std::string::npos);

    // Another item failing starts its own count.
    UpdateRetry list = Retry(UpdateRetry::Kind::NotFound, "HTTP/1.1 404 Not Found", 1, 0.0);
    // The address stays the same as before, so a new count cannot hang on the address alone.
    list.what = "file list files.txt";
    status.Retrying(list, start + 20s);
    EXPECT_EQ(status.Line(start + 20s).find("file list files.txt not found: "), 0u);
    // On an item's first report no time has passed yet, so the line leaves the duration out.
    EXPECT_EQ(status.Line(start + 20s).find(" for "), std::string::npos);
}

TEST(TerminalStatus, AWaitForSpaceSaysHowMuchIsNeededAndWhereWithoutAnAddress) {
    TerminalStatus status;
    UpdateRetry space;
    // Neither this name nor an address shows in the expected line: for NoSpace the error text
    // stands by itself and "attempt" becomes "check".
    space.what = "free space";
    space.kind = UpdateRetry::Kind::NoSpace;
    space.error = "no space left on \"/data/mirto/\": 40000000 bytes needed, 20000 free";
    space.attempt = 3;
    space.nextRetrySeconds = 2.0;
    const auto at = TerminalStatus::Clock::now();
    status.Retrying(space, at);
    EXPECT_EQ(status.Line(at), "no space left on \"/data/mirto/\": 40000000 bytes needed, 20000 free; check 3, "
                               "next check in 2.0 s");
}

TEST(TerminalStatus, OutsideTextIsQuotedInBoundedPiecesAndTheLatestProblemWins) {
    TerminalStatus status;
    const auto at = TerminalStatus::Clock::now();
    // The escape sequence would clear a terminal if it were printed raw. The 5000 letters here and
    // in the address overrun both limits.
    UpdateRetry hostile = Retry(UpdateRetry::Kind::Refused, "HTTP/1.1 500 \x1b[2J" + std::string(5000, 'e'));
    hostile.url = "http://h/" + std::string(5000, 'u');
    status.Retrying(hostile, at);
    const std::string line = status.Line(at);
    // The 200 leaves room for the fixed words, the attempt and the wait around the two shortened
    // pieces.
    EXPECT_LT(line.size(), TerminalStatus::URL_LIMIT + TerminalStatus::ERROR_LIMIT + 200);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);

    // A later warning is the latest cause; the retry shows again with its next report.
    status.Write(LogLevel::Warning, "partial download record not written: disk full");
    EXPECT_EQ(status.LastProblem(at), "partial download record not written: disk full");
    status.Retrying(Retry(UpdateRetry::Kind::NotFound, "HTTP/1.1 404 Not Found", 2), at);
    EXPECT_EQ(status.LastProblem(at).find("version record not found"), 0u);
    // With the retry gone, Line falls back on the last problem, which is the retry reported after
    // the warning and not the warning itself.
    status.ClearRetry();
    EXPECT_EQ(status.Line(at).find("version record not found"), 0u) << "the last problem stays once the flow moves on";
}

// The real warning is written first, so a later line wrongly taken for a problem would replace it.
// Level alone does not decide: three of the lines that must be passed over are errors, two tracing
// download progress and one starting with "launcher:".
TEST(TerminalStatus, TraceLinesInfoAndTheLaunchersOwnLinesAreNotProblems) {
    TerminalStatus status;
    status.Write(LogLevel::Warning, "partial download record not written: disk full");
    status.Write(LogLevel::Error, "下载成功/data/mirto/a.bin");
    status.Write(LogLevel::Error, "curSize:10,totalSize20,present0.5");
    status.Write(LogLevel::Info, "launcher: content server http://h");
    status.Write(LogLevel::Error, "launcher: no outcome within 5 s");
    EXPECT_EQ(status.LastProblem(), "partial download record not written: disk full");
}
