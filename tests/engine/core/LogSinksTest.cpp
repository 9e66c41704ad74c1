/*
 * Runs FileSink against real files in a scratch folder and checks what lands on disk: folded
 * repeats, rotation by size, buffered writing and the error for a file that cannot be opened. Most
 * tests write inside an inner block and read the file after it, because closing the sink is what
 * writes the last pending lines. The Log tests then check how long values and records are cut and
 * how control bytes are escaped.
 */
#include "engine/core/LogSinks.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Gives an empty list both for an empty file and for one that cannot be opened.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

} // namespace

TEST(FileSink, ARunOfIdenticalLinesIsWrittenOnceAndCounted) {
    testsupport::ScratchDir dir;
    const fs::path file = dir / "run.log";
    {
        FileSink sink(file.string());
        sink.Write(LogLevel::Info, "start");
        // The first of the 1000 calls is written at once and the other 999 are counted; the count
        // goes out when "next" ends the run.
        for (int i = 0; i < 1000; ++i) sink.Write(LogLevel::Error, "http://h/version.txt couldn't connect");
        sink.Write(LogLevel::Info, "next");
        sink.Write(LogLevel::Info, "last");
        sink.Write(LogLevel::Info, "last");
    }
    std::vector<std::string> expected = {
        "[info] start",
        "[error] http://h/version.txt couldn't connect",
        "[error] http://h/version.txt couldn't connect (repeated 999 times)",
        "[info] next",
        "[info] last",
        "[info] last (repeated 1 times)", // reported when the sink closes
    };
    EXPECT_EQ(Lines(file), expected);
}

TEST(FileSink, TheSameTextAtAnotherLevelIsNotARepeat) {
    testsupport::ScratchDir dir;
    const fs::path file = dir / "run.log";
    {
        FileSink sink(file.string());
        sink.Write(LogLevel::Info, "x");
        sink.Write(LogLevel::Error, "x");
    }
    EXPECT_EQ(Lines(file), (std::vector<std::string>{"[info] x", "[error] x"}));
}

TEST(FileSink, RotatesAtTheSizeLimitAndKeepsTheGivenNumberOfFiles) {
    testsupport::ScratchDir dir;
    const fs::path file = dir / "run.log";
    const uint64_t limit = 4096;
    {
        FileSink sink(file.string(), limit, 3);
        // The lines take 14 to 17 bytes each, about 32 KB in all or eight times the limit, so the
        // sink rotates several times and has to drop its oldest files.
        for (int i = 0; i < 2000; ++i) sink.Write(LogLevel::Info, "line " + std::to_string(i));
    }
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(dir / "run.log.1"));
    EXPECT_TRUE(fs::exists(dir / "run.log.2"));
    EXPECT_FALSE(fs::exists(dir / "run.log.3"));
    for (auto name : {"run.log", "run.log.1", "run.log.2"}) EXPECT_LE(fs::file_size(dir / name), limit) << name;
    // The newest file ends with the last line, and the older files hold the lines just before it.
    auto newest = Lines(file);
    ASSERT_FALSE(newest.empty());
    EXPECT_EQ(newest.back(), "[info] line 1999");
    auto older = Lines(dir / "run.log.1");
    ASSERT_FALSE(older.empty());
    // If the newest file has 200 lines, they are 1800 to 1999 and the file before it must end at
    // 1799; any other number means lines were lost or doubled at the rotation.
    EXPECT_EQ(older.back(), "[info] line " + std::to_string(1999 - static_cast<int>(newest.size())));
}

TEST(FileSink, BufferedLinesReachTheFileAtEachFlushAndARunOfRepeatsStaysOpenAcrossThem) {
    testsupport::ScratchDir dir;
    const fs::path file = dir / "run.log";
    {
        FileSink sink(file.string(), FileSink::DEFAULT_MAX_BYTES, FileSink::DEFAULT_FILES, LogFlush::Buffered);
        sink.Write(LogLevel::Info, "frame 1");
        sink.Write(LogLevel::Error, "retry");
        EXPECT_TRUE(Lines(file).empty()) << "a buffered line went out before the frame ended";
        sink.FlushBuffered();
        EXPECT_EQ(Lines(file), (std::vector<std::string>{"[info] frame 1", "[error] retry"}));
        // The run of repeats spans frames: counted once when it ends, as without the buffer.
        sink.Write(LogLevel::Error, "retry");
        // This flush falls inside the run of repeats and must not end it. The calls on either side
        // of it make two repeats, reported together once "frame 3" arrives.
        sink.FlushBuffered();
        sink.Write(LogLevel::Error, "retry");
        sink.Write(LogLevel::Info, "frame 3");
        sink.FlushBuffered();
        EXPECT_EQ(Lines(file).back(), "[info] frame 3");
        // A frame that logs more than the buffer holds writes as it goes.
        const std::string line(1000, 'x');
        // About twice the buffer's size is written with no flush in between. The number at the end
        // keeps the lines different, as equal ones would be folded into one count.
        for (size_t i = 0; i < 2 * LOG_BUFFER_BYTES / line.size(); ++i)
            sink.Write(LogLevel::Info, line + std::to_string(i));
        EXPECT_GT(fs::file_size(file), LOG_BUFFER_BYTES / 2);
        // Still in the buffer when the block ends, so it reaches the file through the sink's
        // destructor.
        sink.Write(LogLevel::Info, "last");
    }
    std::vector<std::string> lines = Lines(file);
    // Guards the fixed index below: two lines of the first frame, the repeat count, "frame 3" and
    // what follows.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "[error] retry (repeated 2 times)");
    EXPECT_EQ(lines.back(), "[info] last") << "what the sink held when it went is written";
}

TEST(FileSink, AnUnopenableFileIsNamedInTheError) {
    testsupport::ScratchDir dir;
    // The scratch folder exists but "missing" is never created in it, so the open fails.
    const std::string path = (dir / "missing" / "run.log").string();
    try {
        FileSink sink(path);
        FAIL() << "opened a file in a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

TEST(Log, QuoteBoundsAValueOnACharacterBoundaryAndSaysHowMuchIsLeftOut) {
    struct Case {
        std::string value;
        std::string expected;
    };
    const std::string kib(Log::QUOTE_LIMIT, 'a');
    // "é" is two bytes: one that would straddle the limit is left out whole.
    const std::string straddling = std::string(Log::QUOTE_LIMIT - 1, 'a') + "é";
    const std::vector<Case> cases = {
        {"short", "short"},
        {kib, kib},
        {kib + "b", kib + "…(1 more bytes)"},
        {straddling, std::string(Log::QUOTE_LIMIT - 1, 'a') + "…(2 more bytes)"},
        // a value cannot start a forged record of its own or hide bytes from the reader
        {"ok\x1b[2K\r\nerror: forged\x7f\t", "ok\\x1B[2K\\x0D\\x0Aerror: forged\\x7F\\x09"},
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.size());
        EXPECT_EQ(Log::Quote(c.value), c.expected);
    }
    EXPECT_EQ(Log::Quote("abcdef", 3), "abc…(3 more bytes)");
}

TEST(Log, ARecordOfTenMegabytesReachesTheSinksBounded) {
    // Has to exist before the record is logged in order to catch it.
    ScopedLogCapture capture;
    Log::Error("version.txt: " + std::string(10u << 20, 'x'));
    auto messages = capture->Messages(LogLevel::Error);
    ASSERT_EQ(messages.size(), 1u);
    // The 64 bytes leave room for the note that says how much was cut.
    EXPECT_LT(messages[0].size(), Log::RECORD_LIMIT + 64);
    EXPECT_NE(messages[0].find("more bytes)"), std::string::npos);
}
