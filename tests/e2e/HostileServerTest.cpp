// The launcher against a hostile content server of our own (on 127.0.0.1): wrong bytes of the
// right length, endless bodies, a version record built to crash a parser, a list naming the
// launcher's own record, and a server that fails every content request. Counted: requests, bytes
// on disk, the launcher's memory and the size of its log.
#include "EndToEndFixture.h"

#include "TestServer.h"
#include "ZipWriter.h"

#include "Main/update/PatchIndex.h"

#include "engine/core/FileUtil.h"
#include "engine/core/Md5.h"
#include "engine/core/Zstd.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace e2e;

namespace {

constexpr size_t MIB = 1024 * 1024;

// What the launcher may hold at its peak while a server sends it far more: a sanitizer build's
// launcher carries shadow memory on top, so its bound is looser (the normal build keeps it tight).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long MAX_PEAK_KIB = 1024 * 1024;
#else
// In KiB, to compare with PeakRssKiB(): 200 * 1024 is 204800, below the 262144 KiB that the 256
// MiB decompression bomb would take if it were held whole.
constexpr long MAX_PEAK_KIB = 200 * 1024;
#endif

// The resident set's high-water mark of a running process, in KiB (0 once it is gone).
long PeakRssKiB(pid_t pid) {
    // The number follows the six characters of "VmHWM:"; stol() skips the blanks and stops at the
    // unit, so "VmHWM:   51200 kB" gives 51200. A process that has ended has no such line, and the
    // loop then falls through to 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// SetUp() publishes version 1 into the app only. A test then publishes its server release, spoils
// files where needed, and calls Serve() before RunWatched() or Count(), since both use the server
// it creates. The launcher talks to that server directly, not through the base fixture's proxy.
class HostileServer : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        harness->Publish(Base(), 1, -1, 1, false, true);
    }
    // Starts the hostile server over the published server folder.
    testsupport::TestServer& Serve() {
        server = std::make_unique<testsupport::TestServer>(harness->ServerRoot().string());
        return *server;
    }
    // Runs the launcher to its end, watching its memory; the status (128 + signal when killed).
    std::optional<int> RunWatched(double seconds) {
        auto launcher = harness->StartLauncher(server->BaseUrl(), seconds);
        // The launcher gets 30 seconds beyond its own limit, so one that hangs ends the loop and
        // not the whole test run. Since the kernel keeps the high-water mark, sampling every 20 ms
        // can miss only growth after the last reading.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 30);
        while (launcher->Running() && std::chrono::steady_clock::now() < deadline) {
            peakKiB = std::max(peakKiB, PeakRssKiB(launcher->Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return launcher->Wait(10);
    }
    int Count(const std::string& name, const char* method) const {
        return server->RequestCount(ContentPath(name), method);
    }
    uintmax_t LogBytes() const {
        // Logs are numbered by run, so this is the log of the latest launcher started: after the
        // first, "run1.log".
        return fs::file_size(harness->Root() / ("run" + std::to_string(harness->Runs()) + ".log"));
    }
    std::string LocalRecord() const { return LauncherHarness::ReadFile(harness->DataFolder() / "version.txt"); }
    // When LocalRecord() equals this after a run, the data folder still claims only the version
    // the app shipped with, so the unfinished update was not recorded.
    std::string PackagedRecord() const {
        return LauncherHarness::ReadFile(harness->AppDir() / "StreamingAssets/version.txt");
    }

    // A release whose big bundle changed in a few places and whose new level file is compressible,
    // packed with patches from the release the app ships (which the first start extracts).
    void PublishPatchedRelease() {
        // The order matters: version 1 goes to both the app and the server, its server folder is
        // copied aside, and only then does version 2 replace it. The copy is what the packer
        // compares with to make patches.
        ContentSource v1 = Base();
        v1.main["GameRes/big.unity3d"] = Pattern(400000, 7);
        harness->Publish(v1, 1, -1, 1, true, true);
        const fs::path previous = harness->Root() / "release1";
        fs::copy(harness->ContentDir(), previous, fs::copy_options::recursive);
        ContentSource v2 = v1;
        std::string big = v1.main["GameRes/big.unity3d"];
        // 5000 of the 400000 bytes change and the length stays the same, so nearly all of the
        // bundle can be taken from the old one.
        big.replace(100000, 5000, Pattern(5000, 8));
        v2.main["GameRes/big.unity3d"] = big;
        std::string level;
        for (int i = 0; i < 6000; ++i) level += "{\"cell\": " + std::to_string(i % 97) + "},";
        v2.main["config/level.json"] = level;
        // Kept because the tests find the level's index line by its size: 6000 cells with numbers
        // from 0 to 96 come to 77380 bytes.
        levelSize = level.size();
        harness->Publish(v2, 1, -1, 2, true, false, "other", {"--previous", previous.string()});
    }
    // The index's lines after its header, as written.
    std::vector<std::string> IndexLines() const {
        std::istringstream in(LauncherHarness::ReadFile(harness->ContentDir() / PatchIndex::FILE_NAME));
        std::vector<std::string> lines;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    void WriteIndex(const std::vector<std::string>& lines) const {
        // Puts back the header that IndexLines() drops, so lines read there can be changed and
        // written here as a complete index.
        std::string text = std::string(PatchIndex::HEADER) + "\n";
        for (const std::string& l : lines) text += l + "\n";
        LauncherHarness::WriteFile(harness->ContentDir() / PatchIndex::FILE_NAME, text);
    }

    std::unique_ptr<testsupport::TestServer> server;
    long peakKiB = 0;
    size_t levelSize = 0;
};

// The fields of an index line.
std::vector<std::string> Fields(const std::string& line) {
    // "patch|a|b" gives three fields. An empty line gives none, so callers that look at the first
    // field need lines with text; an empty field after a final bar is not returned.
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string s; std::getline(in, s, '|');) f.push_back(s);
    return f;
}
std::string Join(const std::vector<std::string>& f) {
    std::string out;
    // The bar is left out while the result is still empty, so the first field must have text for
    // Join() to undo Fields().
    for (const std::string& s : f) out += (out.empty() ? "" : "|") + s;
    return out;
}

} // namespace

TEST_F(HostileServer, WrongBytesOfTheRightLengthAreFetchedAgainAndNeverRecordedAsCurrent) {
    ContentSource v2 = Base();
    v2.main["GameRes/hall/lobby.unity3d"] = Pattern(40000, 2);
    harness->Publish(v2, 1, -1, 2, true, false);
    const std::string right = LauncherHarness::ReadFile(harness->ContentDir() / "GameRes/hall/lobby.unity3d");
    Serve();
    // Held by the handler itself: the server's threads may outlive this body's locals.
    auto gets = std::make_shared<std::atomic<int>>(0);
    server->Handle("GET", ContentPath("GameRes/hall/lobby.unity3d"), [right, gets](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        // The count is raised before the comparison, so requests 1 and 2 get the wrong bytes and
        // request 3 the right ones. It is atomic because the server may answer on several threads.
        r.body = ++*gets <= 2 ? Pattern(right.size(), 99) : right; // a stale cache object, twice
        return r;
    });
    ASSERT_EQ(RunWatched(60), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    // Exactly three: each wrong body costs one more fetch, and the right one is not asked for
    // again.
    EXPECT_EQ(gets->load(), 3);
    EXPECT_TRUE(LogHas("does not match its list"));
}

TEST_F(HostileServer, AnEndlessBodyFillsNeitherTheDiskNorTheMemory) {
    ContentSource v2 = Base();
    v2.main["big/a.bin"] = Pattern(50000, 3);
    harness->Publish(v2, 1, -1, 2, true, false);
    Serve();
    // The list says 50000 bytes and the body brings 20 MiB. The handler shares the one block
    // through the pointer, which also keeps it alive after the test body ends.
    auto flood = std::make_shared<const std::string>(Pattern(20 * MIB, 4));
    server->Handle("HEAD", ContentPath("big/a.bin"),
                   [](const testsupport::HttpRequest&) { return testsupport::HttpResponse{}; });
    server->Handle("GET", ContentPath("big/a.bin"), [flood](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        r.body = *flood;
        // The body ends when the connection closes, so no announced length warns the launcher; the
        // list's size is its only measure.
        r.closeDelimited = true;
        return r;
    });
    EXPECT_EQ(RunWatched(6), 3) << "no outcome: the file never arrives";
    // What is on disk may reach the listed size but not go past it, however much arrives.
    EXPECT_LE(engine::FileLength((harness->DataFolder() / "big/a.bin").string()), 50000);
    EXPECT_EQ(LocalRecord(), PackagedRecord()) << "nothing recorded as current";
    EXPECT_LT(peakKiB, MAX_PEAK_KIB) << "peak resident set in KiB";
    EXPECT_LT(LogBytes(), 4 * MIB);
}

TEST_F(HostileServer, HostileVersionRecordsNeverCrashTheLauncherAndAreAskedOncePerSecond) {
    harness->Publish(Base(), 1, -1, 2, true, false);
    Serve();
    // 70000 nested arrays would exhaust the stack of a parser that recurses without a limit. The
    // other record is valid JSON of more than 8 MiB, aimed at memory instead.
    const std::string deep = "{\"largeVersion\":" + std::string(70000, '[') + std::string(70000, ']') + "}";
    const std::string endless = "{\"largeVersion\":1,\"pad\":\"" + std::string(8 * MIB, 'x') + "\"}";
    auto asked = std::make_shared<std::atomic<int>>(0);
    server->Handle("GET", ContentPath("version.txt"), [deep, endless, asked](const testsupport::HttpRequest&) {
        testsupport::HttpResponse r;
        const int n = ++*asked;
        // Odd requests get the deep record and even ones the long one, so the lower bound of two
        // requests below proves that both were served.
        r.body = n % 2 ? deep : endless;
        r.closeDelimited = n % 2 == 0;
        return r;
    });
    EXPECT_EQ(RunWatched(5), 3) << "no crash, no outcome";
    EXPECT_GE(asked->load(), 2);
    EXPECT_LE(asked->load(), 8) << "the record keeps its once-per-second retry";
    EXPECT_LT(peakKiB, MAX_PEAK_KIB);
    EXPECT_LT(LogBytes(), 1 * MIB);
    EXPECT_EQ(LocalRecord(), PackagedRecord());
}

TEST_F(HostileServer, AListEntryNamingTheVersionRecordIsRefused) {
    ContentSource v2 = Base();
    v2.main["config/game.json"] = R"({"tables":5})";
    harness->Publish(v2, 1, -1, 2, true, false);
    const fs::path list = harness->ContentDir() / "files.txt";
    const std::string bogus = R"({"largeVersion":1,"zipVersion":-1,"smallVersion":2})";
    LauncherHarness::WriteFile(harness->ContentDir() / "version.txt.bogus", bogus);
    std::string text = LauncherHarness::ReadFile(list);
    // The entry goes first, so the rest of the list has to be handled after the refusal. The run
    // must still end with 0, with the server's real record in place.
    text =
        "version.txt|" + engine::Md5Hex(bogus.data(), bogus.size()) + "|" + std::to_string(bogus.size()) + "\n" + text;
    LauncherHarness::WriteFile(list, text);
    Serve();
    ASSERT_EQ(RunWatched(60), 0) << harness->LastLog();
    EXPECT_TRUE(LogHas("names the launcher's version record"));
    EXPECT_EQ(LocalRecord(), LauncherHarness::ReadFile(harness->ContentDir() / "version.txt"));
}

TEST_F(HostileServer, AServerFailingEveryContentRequestIsAskedAtMost40TimesIn10Seconds) {
    ContentSource v2 = Base();
    v2.main["config/game.json"] = R"({"tables":6})";
    harness->Publish(v2, 1, -1, 2, true, false);
    Serve();
    server->SetStatus(ContentPath("config/game.json"), 503);
    EXPECT_EQ(RunWatched(10), 3);
    // Both methods count, as either puts load on the server. At least 2 shows that the launcher
    // does retry, and 40 in 10 seconds allows four a second on average.
    const int requests = Count("config/game.json", "HEAD") + Count("config/game.json", "GET");
    EXPECT_GE(requests, 2);
    EXPECT_LE(requests, 40);
    EXPECT_LT(LogBytes(), 1 * MIB);
    EXPECT_EQ(LocalRecord(), PackagedRecord());
}

TEST_F(HostileServer, ASecondLauncherOnTheSameDataFolderExitsAtOnceWith4) {
    harness->Publish(Base(), 1, -1, 2, true, false);
    Serve();
    // The unanswered record request keeps the first launcher alive in a known state. The test
    // waits for that request to arrive, because starting the second launcher sooner could let it
    // take the data folder first.
    server->Stall(ContentPath("version.txt"));
    auto first = harness->StartLauncher(server->BaseUrl(), 30);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count("version.txt", "GET") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Count("version.txt", "GET"), 1) << "the first launcher holds the data folder";
    auto second = harness->RunLauncher(server->BaseUrl(), 30);
    EXPECT_EQ(second, 4);
    // The second launcher is the latest run, so its number picks the right output, which must name
    // the first one's process.
    const std::string out =
        LauncherHarness::ReadFile(harness->Root() / ("run" + std::to_string(harness->Runs()) + ".out"));
    EXPECT_NE(out.find("data folder in use by process " + std::to_string(first->Pid())), std::string::npos) << out;
    server->ReleaseStalls();
    first->Signal(SIGTERM);
    first->Wait(10);
}

TEST_F(HostileServer, ACutPackageDownloadIsResumedInTheSameRun) {
    // Publishes the app's package again, with zip version 2 in place of SetUp()'s -1, so that this
    // test's update comes as an archive.
    harness->Publish(Base(), 1, 2, 1, false, true);
    ContentSource v2 = Base();
    v2.main["GameRes/events/winter.unity3d"] = Pattern(3 * MIB, 21);
    harness->Publish(v2, 1, 2, 2, true, false);
    const uint64_t archive = fs::file_size(harness->ContentDir() / "Hall.zip");
    Serve();
    // Only the first answer is cut. For an archive of 3000001 bytes it stops after 1500000, and
    // the next request must ask for "bytes=1500000-"; starting over would send no range.
    server->CutAfter(archive / 2, ContentPath("Hall.zip"), 1);
    ASSERT_EQ(RunWatched(60), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    const auto last = server->LastRequest(ContentPath("Hall.zip"));
    EXPECT_EQ(last.Header("Range").value_or(""), "bytes=" + std::to_string(archive / 2) + "-");
    EXPECT_NE(last.target.find("Hall.zip?v=2"), std::string::npos) << last.target;
    EXPECT_FALSE(fs::exists(harness->DataRoot() / "temp.zip"));
}

TEST_F(HostileServer, AnArchiveBombIsRefusedAndLeavesNothingBehind) {
    harness->Publish(Base(), 1, 2, 1, false, true);
    harness->Publish(Base(), 1, 2, 2, true, false);
    const fs::path zip = harness->ContentDir() / "Hall.zip";
    {
        testsupport::ZipWriter w(zip.string());
        // 200 MiB of zeros pack into a small archive, so the download itself gives no hint of the
        // size. No trace of the entry may remain, not even a partial file.
        w.File("big/zeros.bin", std::string(200 * MIB, '\0'));
        w.Close();
    }
    Serve();
    EXPECT_EQ(RunWatched(30), 5) << harness->LastLog();
    EXPECT_FALSE(fs::exists(harness->DataFolder() / "big/zeros.bin"));
    EXPECT_FALSE(fs::exists(harness->DataRoot() / "temp.zip"));
    EXPECT_EQ(LocalRecord(), PackagedRecord());
    EXPECT_TRUE(LogHas("update failed: "));
}

TEST_F(HostileServer, ALyingPatchIndexEndsWithTheWholeFilesAndTheServersContent) {
    PublishPatchedRelease();
    // The bundle's patch and the level's compressed form each name the other's bytes: both
    // download and verify, neither gives its file.
    std::vector<std::string> lines = IndexLines();
    std::vector<std::string>*patch = nullptr, *level = nullptr;
    std::vector<std::vector<std::string>> fields;
    for (const std::string& line : lines) fields.push_back(Fields(line));
    // The pointers lead into the vector of fields, so they are taken only after it is filled;
    // adding a line later could move the elements.
    for (auto& f : fields) {
        if (f[0] == "patch") patch = &f;
        if (f[0] == "whole" && f[2] == std::to_string(levelSize)) level = &f;
    }
    ASSERT_TRUE(patch && level) << LauncherHarness::ReadFile(harness->ContentDir() / PatchIndex::FILE_NAME);
    // Fields 4 to 6 are the stored file's name, size and MD5. Swapped together they still agree
    // with each other, so the lie shows only when the result is compared with the file it should
    // give.
    for (size_t i : {4, 5, 6}) std::swap((*patch)[i], (*level)[i]);
    lines.clear();
    for (const auto& f : fields) lines.push_back(Join(f));
    WriteIndex(lines);
    Serve();
    ASSERT_EQ(RunWatched(60), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_TRUE(LogHas("\"GameRes/big.unity3d\" is fetched whole: the patch: the frame gives")) << harness->LastLog();
    EXPECT_TRUE(LogHas("\"config/level.json\" is fetched whole: the compressed form: the frame gives"));
    // One GET each: the fallback to the whole file happens once and is not repeated.
    EXPECT_EQ(Count("GameRes/big.unity3d", "GET"), 1);
    EXPECT_EQ(Count("config/level.json", "GET"), 1);
}

TEST_F(HostileServer, ADecompressionBombIsRefusedWithinTheListedSize) {
    PublishPatchedRelease();
    // A few KiB that would expand to 256 MiB, in place of the level's compressed form.
    const std::string zeros(256 * MIB, '\0');
    std::string bomb;
    ASSERT_TRUE(engine::Zstd::Compress({reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size()}, {},
                                       {3, false, 0}, MIB,
                                       [&](std::span<const uint8_t> p) { bomb.append(p.begin(), p.end()); }));
    std::vector<std::string> lines = IndexLines();
    for (std::string& line : lines) {
        std::vector<std::string> f = Fields(line);
        // Only the level's line changes. Its listed result size stays at 77380 bytes, which is the
        // limit that the 268435456 bytes of the frame break.
        if (f[0] != "whole" || f[2] != std::to_string(levelSize)) continue;
        LauncherHarness::WriteFile(harness->ContentDir() / f[4], bomb);
        // Size and digest are those of the bomb itself, so the download passes its check and the
        // refusal has to come from the decompression.
        f[5] = std::to_string(bomb.size());
        f[6] = engine::Md5Hex(bomb.data(), bomb.size());
        line = Join(f);
    }
    WriteIndex(lines);
    Serve();
    ASSERT_EQ(RunWatched(60), 0) << harness->LastLog();
    ExpectDataFolderCurrent();
    EXPECT_TRUE(LogHas("\"config/level.json\" is fetched whole: the compressed form: the frame gives 268435456 bytes"))
        << harness->LastLog();
    // The bundle's line was left alone, so its patch must still be used: one refused form does not
    // turn the others off.
    EXPECT_TRUE(LogHas("\"GameRes/big.unity3d\" came as a patch"));
    EXPECT_LT(peakKiB, MAX_PEAK_KIB) << "peak resident set in KiB";
}
