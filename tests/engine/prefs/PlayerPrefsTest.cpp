/*
 * Drives a process-wide preferences store through its static functions, checking typed values,
 * keys, files, threads and processes. The fixture opens a store in a scratch folder before each
 * test and closes it afterwards; a test body may close it or open another path, which then becomes
 * the store that later calls use. A forked child stands for another user of the same file, and a
 * killed writer shows what a sudden end leaves in it.
 */
#include "engine/prefs/PlayerPrefs.h"
#include "support/ScratchDir.h"
#include "support/TestSeed.h"

#include "engine/device/Application.h"

#include "KilledWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

class PlayerPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = m_Scratch.Path().string();
        m_Path = m_Dir + "/prefs.sqlite3";
        PlayerPrefs::Open(m_Path);
    }
    // Runs also after bodies that have closed the store themselves, so Close has to be harmless
    // when nothing is open.
    void TearDown() override { PlayerPrefs::Close(); }

    // Runs body in a child process and returns its exit code (-1 when it did not exit normally).
    template <typename F>
    static int InChild(F&& body) {
        pid_t pid = ::fork();
        // _exit ends the child as soon as body returns, so it does not go on into the test runner
        // or destroy its copy of the fixture. The exit code is the child's only answer, since a
        // failed EXPECT there would not reach the parent.
        if (pid == 0) ::_exit(body());
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    testsupport::ScratchDir m_Scratch{"prefstest"};
    std::string m_Dir;
    std::string m_Path;
};

TEST_F(PlayerPrefsTest, ValuesOfEachTypeComeBackExactly) {
    const std::string strings[] = {"", "plain", "开始下载=====", std::string("nul\0inside", 10),
                                   std::string(100000, 'x')};
    for (const auto& s : strings) {
        SCOPED_TRACE(s.substr(0, 20));
        PlayerPrefs::SetString("s", s);
        EXPECT_EQ(PlayerPrefs::GetString("s", "default"), s);
    }
    for (int v : {0, -1, 42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(v);
        PlayerPrefs::SetInt("i", v);
        EXPECT_EQ(PlayerPrefs::GetInt("i", 7), v);
    }
    const float floats[] = {0.0f,
                            -0.0f,
                            0.1f,
                            -3.25e-38f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float v : floats) {
        SCOPED_TRACE(v);
        PlayerPrefs::SetFloat("f", v);
        float got = PlayerPrefs::GetFloat("f", 7.0f);
        EXPECT_EQ(got, v);
        // -0.0f == 0.0f is true, so the comparison above cannot see a lost sign.
        EXPECT_EQ(std::signbit(got), std::signbit(v));
    }
    // NaN is unequal to itself, so it stays out of the loop above. SQLite turns a bound NaN into
    // NULL, which must not make the key look missing or give the default 7.
    PlayerPrefs::SetFloat("f", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(PlayerPrefs::GetFloat("f", 7.0f)));
    EXPECT_TRUE(PlayerPrefs::HasKey("f"));
}

TEST_F(PlayerPrefsTest, MissingKeysAndKeysOfAnotherTypeGiveTheCallersDefault) {
    EXPECT_FALSE(PlayerPrefs::HasKey("ZipVersion"));
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion"), 0);
    EXPECT_EQ(PlayerPrefs::GetString("missing"), "");
    EXPECT_EQ(PlayerPrefs::GetFloat("missing"), 0.0f);

    PlayerPrefs::SetInt("n", 5);
    EXPECT_TRUE(PlayerPrefs::HasKey("n"));
    // The stored 5 is not converted to "5" or 5.0f: a getter of another type answers as if the key
    // were absent, though HasKey is true.
    EXPECT_EQ(PlayerPrefs::GetString("n", "d"), "d");
    EXPECT_EQ(PlayerPrefs::GetFloat("n", 1.5f), 1.5f);

    // A set of another type replaces the value and its type.
    PlayerPrefs::SetString("n", "5");
    EXPECT_EQ(PlayerPrefs::GetInt("n", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetString("n"), "5");
    PlayerPrefs::SetFloat("n", 2.5f);
    EXPECT_EQ(PlayerPrefs::GetString("n", "d"), "d");
    EXPECT_EQ(PlayerPrefs::GetFloat("n"), 2.5f);
}

TEST_F(PlayerPrefsTest, DeleteKeyRemovesOneKeyAndDeleteAllRemovesEvery) {
    PlayerPrefs::SetString("My_AndroidId", "a");
    PlayerPrefs::SetString("My_PromotId", "b");
    PlayerPrefs::SetInt("Hall", 3);
    PlayerPrefs::DeleteKey("My_AndroidId");
    PlayerPrefs::DeleteKey("never-set");
    EXPECT_FALSE(PlayerPrefs::HasKey("My_AndroidId"));
    EXPECT_EQ(PlayerPrefs::GetString("My_AndroidId", "gone"), "gone");
    EXPECT_EQ(PlayerPrefs::GetString("My_PromotId"), "b");
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("My_PromotId"));
    EXPECT_FALSE(PlayerPrefs::HasKey("Hall"));
}

TEST_F(PlayerPrefsTest, KeysAreDataEvenWhenTheyLookLikeSql) {
    const std::string keys[] = {"it's", "\"quoted\"", "x'); DROP TABLE prefs; --", "%", "_",
                                "",     "键",         std::string("a\0b", 3),      "a"};
    // All keys are set before the first is read, so two keys falling together would show. Were
    // "a\0b" cut at its NUL, it would share a row with "a", and index 7 would read back 8.
    for (size_t i = 0; i < std::size(keys); ++i) PlayerPrefs::SetInt(keys[i], static_cast<int>(i));
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(PlayerPrefs::GetInt(keys[i], -1), static_cast<int>(i));
    }
    // As an SQL pattern, % would match every key; the last and first keys, with values 8 and 0,
    // show that the deletion did not spread to them.
    PlayerPrefs::DeleteKey("%");
    EXPECT_FALSE(PlayerPrefs::HasKey("%"));
    EXPECT_EQ(PlayerPrefs::GetInt("a", -1), static_cast<int>(std::size(keys) - 1));
    EXPECT_EQ(PlayerPrefs::GetInt("it's", -1), 0);
}

TEST_F(PlayerPrefsTest, ValuesSurviveReopeningAndAreSeenAtOnceByAnotherProcess) {
    PlayerPrefs::SetInt("ZipVersion", 12);
    PlayerPrefs::SetString("AndroidId", "dev-1");
    // The other process opens its own connection while ours stays open.
    EXPECT_EQ(InChild([&] {
                  PlayerPrefs::Open(m_Path);
                  int ok = PlayerPrefs::GetInt("ZipVersion") == 12 && PlayerPrefs::GetString("AndroidId") == "dev-1";
                  PlayerPrefs::SetInt("FromChild", 9);
                  PlayerPrefs::Close();
                  return ok ? 0 : 1;
              }),
              0);
    // Read through the connection that was open all along, so a copy of the values taken at
    // opening would not be enough.
    EXPECT_EQ(PlayerPrefs::GetInt("FromChild"), 9);

    PlayerPrefs::Close();
    PlayerPrefs::Open(m_Path);
    EXPECT_EQ(PlayerPrefs::GetInt("ZipVersion"), 12);
    EXPECT_EQ(PlayerPrefs::GetString("AndroidId"), "dev-1");
}

TEST_F(PlayerPrefsTest, OpensLazilyInThePersistentDataFolder) {
    PlayerPrefs::Close();
    const std::string persistent = m_Dir + "/persistent/nested";
    Application::SetPersistentDataPath(persistent);
    // Setting the folder opens nothing, and the empty path says so. The first SetInt then creates
    // the missing folders as well as the file, whereas an explicit Open below a missing folder is
    // an error in the next test.
    EXPECT_EQ(PlayerPrefs::Path(), "");
    PlayerPrefs::SetInt("k", 1);
    EXPECT_EQ(PlayerPrefs::Path(), persistent + "/prefs.sqlite3");
    EXPECT_TRUE(fs::exists(persistent + "/prefs.sqlite3"));
}

TEST_F(PlayerPrefsTest, UnusableFilesRaiseAnErrorNamingTheFile) {
    // A valid store with enough rows to span several pages, then damaged inside a page.
    for (int i = 0; i < 400; ++i) PlayerPrefs::SetString("key" + std::to_string(i), std::string(200, 'v'));
    PlayerPrefs::Close();
    {
        // Fold the log into the main file so the damage below is what a reader meets.
        PlayerPrefs::Open(m_Path);
        PlayerPrefs::Close();
    }
    const std::string damaged = m_Dir + "/damaged.sqlite3";
    fs::copy_file(m_Path, damaged);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // The first page, bytes 0 to 4095, stays whole with its file header, so the file still
        // looks like a database; the junk covers bytes 4104 to 4167.
        f.seekp(4096 + 8); // second page, inside its header
        const std::string junk(64, '\x7f');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const std::string garbage = m_Dir + "/garbage.sqlite3";
    std::ofstream(garbage, std::ios::binary) << std::string(8192, 'G');
    fs::create_directory(m_Dir + "/folder.sqlite3");

    for (const std::string& path : {garbage, damaged, m_Dir + "/folder.sqlite3", m_Dir + "/no/such/prefs.sqlite3"}) {
        SCOPED_TRACE(path);
        try {
            PlayerPrefs::Open(path);
            // Damage that the open check misses must still surface as an error, never as a default.
            for (int i = 0; i < 400; ++i) PlayerPrefs::GetString("key" + std::to_string(i));
            ADD_FAILURE() << "no error";
        } catch (const PlayerPrefsError& ex) {
            EXPECT_NE(std::string(ex.what()).find(path), std::string::npos) << ex.what();
        }
        PlayerPrefs::Close();
    }
}

TEST_F(PlayerPrefsTest, ALinkAtTheStoresPlaceIsRefusedAndItsTargetStaysUntouched) {
    // Another program's store (or any file) that a link beside the data folder points at.
    const std::string victim = m_Dir + "/victim.sqlite3";
    PlayerPrefs::Open(victim);
    PlayerPrefs::SetString("theirs", "keep");
    PlayerPrefs::Close();
    const std::string linked = m_Dir + "/linked.sqlite3";
    fs::create_symlink(victim, linked);
    try {
        PlayerPrefs::Open(linked);
        PlayerPrefs::SetString("ours", "x");
        ADD_FAILURE() << "the store was opened through a link";
    } catch (const PlayerPrefsError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(linked), std::string::npos) << what;
        EXPECT_NE(what.find("is a symbolic link, which is not followed"), std::string::npos) << what;
    }
    PlayerPrefs::Close();
    PlayerPrefs::Open(victim);
    EXPECT_EQ(PlayerPrefs::GetString("theirs"), "keep");
    EXPECT_FALSE(PlayerPrefs::HasKey("ours"));
}

TEST_F(PlayerPrefsTest, TwoThreadsCanSetAndGetAtOnce) {
    // Each thread has its own prefix, a0 to a99 and b0 to b99, so the value it reads back can only
    // be the one it has just set.
    auto work = [](const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            PlayerPrefs::SetInt(prefix + std::to_string(i), i);
            if (PlayerPrefs::GetInt(prefix + std::to_string(i), -1) != i) ADD_FAILURE() << prefix << i;
        }
    };
    std::thread a(work, "a"), b(work, "b");
    a.join();
    b.join();
    EXPECT_EQ(PlayerPrefs::GetInt("a99", -1), 99);
    EXPECT_EQ(PlayerPrefs::GetInt("b99", -1), 99);
}

// A writer killed at an arbitrary moment never leaves a torn value, and never loses a set that
// had already returned.
TEST_F(PlayerPrefsTest, KilledWriterNeverLeavesAHalfWrittenValue) {
    // The number at the front determines the rest, so a reader can rebuild the whole value and
    // spot a mix of two. For n = 7 it is "n7:", then 60000 + 2 * 10000 = 80000 times 'h', then
    // ":end". Values this long span many pages, which gives a kill room to land inside a write.
    auto text = [](long n) {
        return "n" + std::to_string(n) + ":" + std::string(60000 + (n % 5) * 10000, static_cast<char>('a' + n % 26)) +
               ":end";
    };
    PlayerPrefs::Close();

    const testsupport::TestSeed seed;
    std::mt19937 rng(seed.Value());
    long base = 0;
    for (int round = 0; round < 8; ++round) {
        // At least one acknowledged step, which sets all three keys, so that no key still holds a
        // value of the round before when the checks below run.
        const int acksWanted = std::uniform_int_distribution<int>(1, 30)(rng);
        auto [acks, status] = testsupport::KillWriterMidWrite(
            rng, acksWanted, base,
            [&](long n) {
                // The order matters to the checks after the kill: text is written first, then
                // count, then half, so an interrupted step leaves count behind text, or half
                // behind count, by one.
                PlayerPrefs::SetString("text", text(n));
                PlayerPrefs::SetInt("count", static_cast<int>(n));
                PlayerPrefs::SetFloat("half", static_cast<float>(n) * 0.5f);
            },
            [&] { PlayerPrefs::Open(m_Path); });
        ASSERT_EQ(acks, acksWanted) << "writer ended early, status " << status;

        PlayerPrefs::Open(m_Path);
        // With base 10 and 5 acknowledged steps, 10 to 14 have returned and the result is 14.
        const long lastReturned = base + acks - 1;
        const std::string got = PlayerPrefs::GetString("text");
        const long n = std::strtol(got.c_str() + 1, nullptr, 10);
        EXPECT_EQ(got, text(n)) << "round " << round;
        // The step after the last acknowledged one may have been committed before the kill, so n
        // may be larger.
        EXPECT_GE(n, lastReturned);
        const int count = PlayerPrefs::GetInt("count", -1);
        EXPECT_GE(count, lastReturned);
        EXPECT_LE(count, n);
        const float half = PlayerPrefs::GetFloat("half", -1.0f);
        // For count 6, half is 3.0 when its write was finished, or 2.5 when the kill came between
        // the two; both are exact in a float.
        EXPECT_TRUE(half == static_cast<float>(count) * 0.5f || half == static_cast<float>(count - 1) * 0.5f)
            << half << " with count " << count;
        PlayerPrefs::Close();
        // Numbers go on rising past those stored, so a value from an earlier round cannot satisfy
        // the next round's lower bound.
        base = n + 1;
    }
}

} // namespace
} // namespace engine
