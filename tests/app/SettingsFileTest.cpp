/*
 * Exercises the launcher's JSON settings from both entrances: text handed straight to
 * SettingsFile::Apply, and a file named by --config that LauncherOptions::Parse reads along with
 * other flags. Apply fills a LauncherOptions or throws std::runtime_error, and Print turns the
 * options back into text that Apply must accept. Parse answers with an empty optional when the
 * launcher may go on, or with the exit status 64 when the command line or its file is refused. The
 * tests fix the accepted ranges, the wording of the errors, and the precedence of flags over the
 * file.
 */
#include "app/SettingsFile.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Gives the message Apply throws, or an empty string when the text is accepted. The expected
// fragments below are non-empty, so a wrongly accepted text fails the search instead of passing
// unseen. An exception not derived from std::runtime_error is not caught here and fails the test.
std::string ErrorOf(const std::string& text) {
    LauncherOptions options;
    try {
        SettingsFile::Apply(text, "s.json", options);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// Takes the arguments by value because argv needs writable characters. The pointers lead into the
// strings of args, so they hold only until this function returns.
std::optional<int> ParseArgs(LauncherOptions& options, std::vector<std::string> args) {
    // The program name goes in before any pointer is taken: inserting at the front moves the
    // strings and would leave earlier pointers stale.
    args.insert(args.begin(), "mirto-launcher");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return options.Parse(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(SettingsFile, EveryKeyIsAppliedAndThePrintReadsBackTheSame) {
    // Where a default is pinned elsewhere in these tests, the value here differs from it, so a
    // skipped key shows: frame-rate 0 against -1, and lua-host-memory-bytes 16 MiB against 64 MiB.
    const std::string text = R"({
        "server": "http://cdn.example:8080", "data-root": "/var/mirto", "app-dir": "/opt/app",
        "platform": "android", "public-key": "ab", "allow-unsigned-code": true, "log-file": "/tmp/l.log",
        "log-max-bytes": 2048, "log-files": 5, "verbose": true, "frame-rate": 0, "stall-seconds": 7,
        "connect-timeout": 2.5, "exit-after-start": 30, "page-url": "https://p.example/info.html",
        "device-info-url": "https://d.example/config/searchDeviceInfo",
        "analytics-url": "https://a.example/adjust/inputText", "content-query": "digest",
        "lua-instruction-budget": 50000, "lua-memory-bytes": 8388608,
        "lua-host-memory-bytes": 16777216, "ca-file": "/etc/studio/ca.pem",
        "pinned-public-key": "sha256//AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/AbCdE="})";
    LauncherOptions o;
    SettingsFile::Apply(text, "s.json", o);
    EXPECT_EQ(o.server, "http://cdn.example:8080");
    EXPECT_EQ(o.platform, "android");
    EXPECT_TRUE(o.allowUnsignedCode);
    EXPECT_EQ(o.logMaxBytes, 2048u);
    EXPECT_EQ(o.logFiles, 5);
    EXPECT_EQ(o.frameRate, 0);
    EXPECT_EQ(o.stallSeconds, 7);
    EXPECT_DOUBLE_EQ(o.connectTimeout, 2.5);
    // An assertion that ends the test, since the next line dereferences the optional. The file
    // gives a whole 30, which must be accepted where fractions are allowed too.
    ASSERT_TRUE(o.exitAfterStart);
    EXPECT_DOUBLE_EQ(*o.exitAfterStart, 30);
    EXPECT_EQ(o.pageUrl, "https://p.example/info.html");
    EXPECT_EQ(o.deviceInfoUrl, "https://d.example/config/searchDeviceInfo");
    EXPECT_EQ(o.analyticsUrl, "https://a.example/adjust/inputText");
    EXPECT_EQ(o.contentQuery, "digest");
    EXPECT_EQ(o.luaInstructionBudget, 50000u);
    EXPECT_EQ(o.luaMemoryBytes, 8388608u);
    EXPECT_EQ(o.luaHostMemoryBytes, 16777216u);
    EXPECT_EQ(o.caFile, "/etc/studio/ca.pem");
    EXPECT_EQ(o.pinnedPublicKey, "sha256//AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/AbCdE=");

    LauncherOptions again;
    // Comparing the two prints finds a value that changes on the way through Apply, and a print
    // that Apply refuses throws. A field that Print left out would be absent from both sides,
    // which is why the fields are also checked one by one above.
    SettingsFile::Apply(SettingsFile::Print(o), "printed", again);
    EXPECT_EQ(SettingsFile::Print(again), SettingsFile::Print(o));
}

TEST(SettingsFile, ABadFileIsAnErrorNamingTheFileAndTheKey) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Several rows sit on an edge. 18446744073709551615 is 2^64-1, which would wrap to -1 in a
    // signed integer, a legal frame-rate, so it must be reported as too large. 1e9 is refused for
    // its form, as JSON reads it as a floating number. The nested "server" row is well-formed, yet
    // its depth makes it "not JSON". The long row holds MAX_BYTES letters plus 14 characters
    // around them, 65550 bytes in all.
    const std::vector<Case> cases = {
        {R"({"sever": "http://x"})", "s.json: unknown key \"sever\""},
        {R"({"frame-rate": "60"})", "\"frame-rate\" must be an integer"},
        {R"({"frame-rate": -2})", "\"frame-rate\" must be at least -1"},
        {R"({"frame-rate": 18446744073709551615})", "\"frame-rate\" must be at most 1000"},
        {R"({"verbose": 1})", "\"verbose\" must be true or false"},
        {R"({"server": 5})", "\"server\" must be a string"},
        {R"({"platform": "windows"})", "\"platform\" must be one of android, ios, osx-editor, other, webgl"},
        {R"({"content-query": "md5"})", "\"content-query\" must be one of digest, stamp"},
        {R"({"connect-timeout": 0})", "\"connect-timeout\" must be more than 0"},
        {R"({"exit-after-start": "soon"})", "\"exit-after-start\" must be a number"},
        {R"({"log-files": 0})", "\"log-files\" must be at least 1"},
        {R"({"lua-instruction-budget": 999})", "\"lua-instruction-budget\" must be at least 10000"},
        {R"({"lua-instruction-budget": 1e9})", "\"lua-instruction-budget\" must be an integer"},
        {R"({"lua-memory-bytes": 4096})", "\"lua-memory-bytes\" must be at least 1048576"},
        {R"({"lua-memory-bytes": 18446744073709551615})", "\"lua-memory-bytes\" must be at most 17179869184"},
        {R"({"lua-host-memory-bytes": 4096})", "\"lua-host-memory-bytes\" must be at least 1048576"},
        {R"({"lua-host-memory-bytes": 18446744073709551615})", "\"lua-host-memory-bytes\" must be at most 17179869184"},
        {R"({"parallel-downloads": 0})", "\"parallel-downloads\" must be at least 1"},
        {R"({"parallel-downloads": 65})", "\"parallel-downloads\" must be at most 64"},
        {R"({"parallel-downloads": "8"})", "\"parallel-downloads\" must be an integer"},
        {R"({"ca-file": ["a.pem"]})", "\"ca-file\" must be a string"},
        {R"({"pinned-public-key": 5})", "\"pinned-public-key\" must be a string"},
        {R"({"servers": "http://a"})", "\"servers\" must be an array of 1 to 16 strings"},
        {R"({"servers": []})", "\"servers\" must be an array of 1 to 16 strings"},
        {R"({"servers": ["http://a", ""]})", "\"servers\" must hold non-empty strings only"},
        {R"({"servers": ["http://a", 5]})", "\"servers\" must hold non-empty strings only"},
        {R"({"server": "http://a", "servers": ["http://b"]})", "\"server\" must be the first of \"servers\""},
        {R"(["server"])", "s.json: must hold one JSON object"},
        {R"({"server": )", "s.json: not JSON"},
        {R"({"server": {"a": {"b": {"c": {"d": 1}}}}})", "s.json: not JSON"},
        {"{\"server\": \"" + std::string(SettingsFile::MAX_BYTES, 'x') + "\"}", "larger than 65536 bytes"},
        // A second value of a key would silently win over the first; a NUL would cut the address.
        {R"({"server": "http://a", "frame-rate": 30, "server": "http://b"})", "s.json: \"server\" is given twice"},
        {R"({"verbose": true, "verbose": true})", "s.json: \"verbose\" is given twice"},
        {R"({"server": "http://a\u0000.evil"})", "\"server\" holds a NUL character"},
        {R"({"page-url": "https://p.example/\u0000x"})", "\"page-url\" holds a NUL character"},
        {R"({"analytics-url": "https://a.example/\u0000"})", "\"analytics-url\" holds a NUL character"},
        {R"({"log-file": "/tmp/a\u0000b"})", "\"log-file\" holds a NUL character"},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters, or a failure of the oversized row would print its 65550 bytes.
        SCOPED_TRACE(c.text.substr(0, 80));
        std::string error = ErrorOf(c.text);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// The valid "server" comes first in the text and must still not be stored when "frame-rate" proves
// bad: Apply takes the whole file or nothing, leaving the defaults "" and -1.
TEST(SettingsFile, ABadFileChangesNothing) {
    LauncherOptions o;
    EXPECT_THROW(SettingsFile::Apply(R"({"server": "http://a", "frame-rate": true})", "s.json", o), std::runtime_error);
    EXPECT_EQ(o.server, "");
    EXPECT_EQ(o.frameRate, -1);
}

TEST(SettingsFile, FlagsOverrideTheFileAndAnUnreadableFileIsABadCommandLine) {
    testsupport::ScratchDir dir;
    // The braces around the stream below close it, so the text is on disk before Parse opens the
    // file.
    const auto file = dir / "launcher.json";
    { std::ofstream(file) << R"({"server": "http://from-file", "frame-rate": 30, "verbose": true})"; }
    LauncherOptions o;
    // Here 0 is a real value and not "unset", so it must replace the file's 30, while server and
    // verbose, given no flag, keep what the file said.
    ASSERT_EQ(ParseArgs(o, {"--config", file.string(), "--frame-rate", "0"}), std::nullopt);
    EXPECT_EQ(o.server, "http://from-file");
    EXPECT_EQ(o.frameRate, 0) << "the flag wins";
    EXPECT_TRUE(o.verbose);

    // The flags stand alone here, without a file, and each value lies above its minimum: 20000
    // over 10000 instructions, 2 MiB and 3 MiB over 1 MiB.
    LauncherOptions limits;
    EXPECT_EQ(ParseArgs(limits, {"--lua-instruction-budget", "20000", "--lua-memory-bytes", "2097152",
                                 "--lua-host-memory-bytes", "3145728"}),
              std::nullopt);
    EXPECT_EQ(limits.luaInstructionBudget, 20000u);
    EXPECT_EQ(limits.luaMemoryBytes, 2097152u);
    EXPECT_EQ(limits.luaHostMemoryBytes, 3145728u);
    EXPECT_EQ(LauncherOptions{}.luaHostMemoryBytes, 64u << 20);
    // Refused for different reasons: 0 and 4096 are under their minimums, 1k has a letter after
    // the number, and -5 must not wrap into a huge unsigned size.
    for (const char* bad : {"--lua-instruction-budget=0", "--lua-memory-bytes=1k", "--lua-memory-bytes=-5",
                            "--lua-host-memory-bytes=4096"}) {
        SCOPED_TRACE(bad);
        LauncherOptions refused;
        EXPECT_EQ(ParseArgs(refused, {bad}), 64);
    }

    // A file named by --config has to exist; its absence is not taken as empty settings.
    LauncherOptions missing;
    EXPECT_EQ(ParseArgs(missing, {"--config=" + (dir / "none.json").string()}), 64);
}

TEST(SettingsFile, ParallelDownloadsComesFromTheFileOrTheFlagAndOnlyOneToSixtyFourIsAccepted) {
    testsupport::ScratchDir dir;
    const auto file = dir / "launcher.json";
    { std::ofstream(file) << R"({"parallel-downloads": 4})"; }
    LauncherOptions defaults;
    EXPECT_EQ(defaults.parallelDownloads, 1) << "one file after another unless asked";
    LauncherOptions fromFile;
    ASSERT_EQ(ParseArgs(fromFile, {"--config", file.string()}), std::nullopt);
    EXPECT_EQ(fromFile.parallelDownloads, 4);
    EXPECT_NE(SettingsFile::Print(fromFile).find("\"parallel-downloads\": 4"), std::string::npos);
    // The expected number is read only when status is empty, so the 0 in the refused rows is never
    // compared.
    struct Case {
        std::string value;
        std::optional<int> status;
        int expected;
    };
    const std::vector<Case> cases = {
        {"1", std::nullopt, 1}, {"64", std::nullopt, 64}, {"8", std::nullopt, 8}, {"0", 64, 0}, {"65", 64, 0},
        {"-3", 64, 0},          {"many", 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LauncherOptions o;
        // The file's 4 is loaded in each row and no row expects 4, so an accepted value can only
        // have come from the flag. A refused flag must give 64 even though the file holds a good
        // value.
        EXPECT_EQ(ParseArgs(o, {"--config", file.string(), "--parallel-downloads", c.value}), c.status);
        if (!c.status) {
            EXPECT_EQ(o.parallelDownloads, c.expected) << "the flag wins over the file";
        }
    }
}

TEST(SettingsFile, ServersListsTheMirrorsAndServerStaysTheirFirst) {
    testsupport::ScratchDir dir;
    const auto file = dir / "launcher.json";
    { std::ofstream(file) << R"({"servers": ["http://one:1", "http://two:2", "http://three:3"]})"; }
    // Mirrors counts the addresses in effect, not the size of the list: a lone server counts as 1.
    struct Case {
        std::vector<std::string> flags;
        std::optional<int> status;
        std::string server;
        size_t mirrors;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, "http://one:1", 3},
        {{"--server", "http://one:1"}, std::nullopt, "http://one:1", 1}, // the one-entry form replaces the list
        {{"--servers", "http://four:4,http://five:5"}, std::nullopt, "http://four:4", 2},
        {{"--server", "http://four:4", "--servers", "http://four:4", "http://five:5"},
         std::nullopt,
         "http://four:4",
         2},
        {{"--server", "http://six:6", "--servers", "http://four:4"}, 64, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        LauncherOptions o;
        std::vector<std::string> args{"--config", file.string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(ParseArgs(o, args), c.status);
        // A refused command line leaves nothing to compare; its "" and 0 are only there to
        // complete the row.
        if (c.status) continue;
        EXPECT_EQ(o.server, c.server);
        // An empty list and a list of one both come out as 1, so the check does not depend on how
        // a single server is stored.
        EXPECT_EQ(std::max<size_t>(o.servers.size(), 1), c.mirrors);
        // Only real lists are printed and read back. Apply refuses a "server" that is not the
        // first of "servers", so a print in which the two disagree would throw here.
        if (c.mirrors > 1) {
            LauncherOptions printed;
            SettingsFile::Apply(SettingsFile::Print(o), "printed", printed);
            EXPECT_EQ(printed.servers, o.servers);
        }
    }
}
