// mirto-pack publish, run as the built tool: the order in which a release's files go live (seen
// through inotify as the renames happen), unchanged files left alone, dropped files kept until
// --prune and its grace, and releases or live folders it refuses without touching what is live.
#include "support/ChildProcess.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// A status of -1 means the run gave no exit status, so it matches neither the 0 nor the 1 that the
// tests look for.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Names renamed into one folder, in the order the kernel reported them.
class RenameWatch {
public:
    // inotify reports this one folder and not its subfolders, so a rename into config/ never shows
    // up. The folder must exist already, and only renames after this point are seen. IN_NONBLOCK
    // lets Names stop when the queue is empty instead of waiting for more.
    explicit RenameWatch(const fs::path& folder) : m_Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_Fd < 0 || ::inotify_add_watch(m_Fd, folder.c_str(), IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify on " + folder.string() + " failed");
    }
    ~RenameWatch() { ::close(m_Fd); }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        // The bytes are read as inotify_event structures below, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t n; (n = ::read(m_Fd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len) names.emplace_back(e->name);
                // Events vary in length: a fixed header, then len bytes for the padded name. The
                // step must add both to land on the next event.
                p += sizeof(inotify_event) + e->len;
            }
        return names;
    }

private:
    int m_Fd;
};

class PublishCommand : public ::testing::Test {
protected:
    // Builds two signed releases from one source folder. Between them changed.txt and
    // config/game.json get new content, dropped.txt goes, added.txt arrives, and kept.txt and the
    // Poker rules stay as they are. Later counts such as "1 new" and "1 kept" rest on this layout.
    void SetUp() override {
        ASSERT_EQ(Tool({"keygen", "--secret", (dir / "secret").string(), "--public", (dir / "public").string()}).status,
                  0);
        testsupport::WriteFile(dir / "src/main/config/game.json", R"({"tables":4})");
        testsupport::WriteFile(dir / "src/main/kept.txt", "same in both");
        testsupport::WriteFile(dir / "src/main/changed.txt", "first");
        testsupport::WriteFile(dir / "src/main/dropped.txt", "only in the first");
        testsupport::WriteFile(dir / "src/modules/Poker/Poker/rules.txt", "rules");
        Pack("r1", 1);
        testsupport::WriteFile(dir / "src/main/changed.txt", "second");
        testsupport::WriteFile(dir / "src/main/config/game.json", R"({"tables":6})");
        fs::remove(dir / "src/main/dropped.txt");
        testsupport::WriteFile(dir / "src/main/added.txt", "new in the second");
        Pack("r2", 2);
    }
    ToolRun Tool(std::vector<std::string> args) {
        args.insert(args.begin(), MIRTO_PACK_PATH);
        // The number rises with each run, so no run overwrites the log of an earlier one.
        const std::string log = (dir / ("tool" + std::to_string(++m_Runs) + ".log")).string();
        ToolRun r;
        r.status = testsupport::ChildProcess::Run(args, 60, log).value_or(-1);
        r.output = testsupport::ReadFile(log);
        return r;
    }
    // --clean lets a test pack into the same folder again, as is done with r2. Without a secret
    // key argument the release comes out unsigned. The function returns void because a fatal gtest
    // assertion can only be used in such a function.
    void Pack(const std::string& out, int small, bool sign = true) {
        std::vector<std::string> args{
            "content", "--src",   (dir / "src").string(), "--out",  (dir / out).string(), "--large", "1", "--zip",
            "-1",      "--small", std::to_string(small),  "--clean"};
        if (sign) args.insert(args.end(), {"--secret", (dir / "secret").string()});
        ToolRun r = Tool(args);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    ToolRun Publish(const std::string& release, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"publish", "--release", (dir / release).string(), "--live", live.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Tool(args);
    }

    testsupport::ScratchDir dir;
    // No step of the fixture creates this folder; the first Publish does. It is built from dir and
    // so must be declared after it.
    fs::path live = dir / "www/StreamingAssets";

private:
    int m_Runs = 0;
};

} // namespace

TEST_F(PublishCommand, ContentGoesLiveFirstThenTheListsTheManifestAndTheVersionRecordLast) {
    // The first release goes out before the watch is set, which makes the live folder exist and
    // keeps these renames out of the recorded order.
    ASSERT_EQ(Publish("r1").status, 0);
    struct stat keptBefore {};
    ASSERT_EQ(::stat((live / "kept.txt").c_str(), &keptBefore), 0);

    RenameWatch watch(live);
    ToolRun r = Publish("r2");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> order = watch.Names();
    // Gives the position of a name in the recorded order, or -1 if it was never renamed into the
    // folder.
    auto at = [&](const std::string& name) {
        auto it = std::find(order.begin(), order.end(), name);
        return it == order.end() ? -1 : static_cast<int>(it - order.begin());
    };
    SCOPED_TRACE(::testing::PrintToString(order));
    for (const char* content : {"added.txt", "changed.txt", "Hall.zip"}) {
        SCOPED_TRACE(content);
        // A missing name gives -1, which would pass the "comes before" check below, so its
        // presence is tested first.
        ASSERT_GE(at(content), 0);
        EXPECT_LT(at(content), at("files.txt"));
    }
    // A missing name gives -1 and fails as the right-hand side of these checks, so they also prove
    // that every file named here was renamed. Nothing is asked about the order of the manifest and
    // its signature. With version.txt last, whoever reads the new record finds the files it stands
    // for already in place.
    EXPECT_LT(at("files.txt"), at("manifest.json.sig"));
    EXPECT_LT(at("files.txt"), at("manifest.json"));
    EXPECT_LT(at("manifest.json"), at("version.txt"));
    EXPECT_EQ(at("version.txt"), static_cast<int>(order.size()) - 1);
    // Unchanged files are not rewritten: their validators stay and resumes keep working.
    EXPECT_EQ(at("kept.txt"), -1);
    EXPECT_EQ(at("Poker.txt"), -1) << "the module list did not change";
    struct stat keptAfter {};
    ASSERT_EQ(::stat((live / "kept.txt").c_str(), &keptAfter), 0);
    // A file renamed over the old one would bring a new inode, so an equal inode and modification
    // time show that kept.txt was not touched.
    EXPECT_EQ(keptAfter.st_ino, keptBefore.st_ino);
    EXPECT_EQ(keptAfter.st_mtim.tv_nsec, keptBefore.st_mtim.tv_nsec);

    for (const char* name : {"version.txt", "files.txt", "manifest.json", "changed.txt", "added.txt"})
        EXPECT_EQ(testsupport::ReadFile(live / name), testsupport::ReadFile(dir / "r2" / name)) << name;
    // The new file is added.txt. The three changed ones are changed.txt, Hall.zip and
    // config/game.json, the last of them in a subfolder the watch does not report.
    EXPECT_NE(r.output.find("publish: content: 1 new, 3 changed"), std::string::npos) << r.output;
}

TEST_F(PublishCommand, DroppedFilesStayUntilPruneFindsThemPastTheGrace) {
    ASSERT_EQ(Publish("r1").status, 0);
    ToolRun kept = Publish("r2");
    ASSERT_EQ(kept.status, 0) << kept.output;
    EXPECT_TRUE(fs::exists(live / "dropped.txt")) << "a player still syncing the first release needs it";
    EXPECT_NE(kept.output.find("dropped: 1 kept"), std::string::npos) << kept.output;

    // The same release may be published again, here just to prune. The file was dropped moments
    // ago, so the default grace still protects it.
    ToolRun withinGrace = Publish("r2", {"--prune"});
    ASSERT_EQ(withinGrace.status, 0) << withinGrace.output;
    EXPECT_TRUE(fs::exists(live / "dropped.txt")) << "pruned inside the default grace";

    // With a grace of 0 the dropped file is due at once. The check on config/game.json further
    // down shows that files the release still lists survive the pruning.
    ToolRun pruned = Publish("r2", {"--prune", "--grace", "0"});
    ASSERT_EQ(pruned.status, 0) << pruned.output;
    EXPECT_FALSE(fs::exists(live / "dropped.txt"));
    EXPECT_NE(pruned.output.find("1 removed"), std::string::npos) << pruned.output;
    EXPECT_TRUE(fs::exists(live / "config/game.json"));

    // Packed again into its folder, the second release's serial is above the first's for sure.
    Pack("r2", 2);
    ASSERT_EQ(Publish("r2").status, 0);
    // Going back to an older release is refused even with --prune, and changed.txt must keep the
    // content of the second.
    ToolRun older = Publish("r1", {"--prune", "--grace", "0"});
    EXPECT_EQ(older.status, 1);
    EXPECT_NE(older.output.find("is below the live one's"), std::string::npos) << older.output;
    EXPECT_EQ(testsupport::ReadFile(live / "changed.txt"), "second");

    // A file that comes back in a later release is published again and forgotten as dropped.
    testsupport::WriteFile(dir / "src/main/dropped.txt", "only in the first");
    // With its source folder gone, config/game.json is missing from the next release. The publish
    // below then drops it and prunes it in the same run, since the grace is 0.
    fs::remove_all(dir / "src/main/config");
    Pack("r2", 3);
    ToolRun back = Publish("r2", {"--prune", "--grace", "0"});
    ASSERT_EQ(back.status, 0) << back.output;
    EXPECT_TRUE(fs::exists(live / "dropped.txt"));
    EXPECT_FALSE(fs::exists(live / "config")) << "a folder left empty by pruning goes too";
}

TEST_F(PublishCommand, AReleaseOrLiveFolderItCannotTrustIsRefusedAndNothingLiveChanges) {
    ASSERT_EQ(Publish("r1").status, 0);
    const std::string liveRecord = testsupport::ReadFile(live / "version.txt");
    struct Case {
        std::string name;
        // spoil breaks one thing and mend puts it back, so each case starts from a sound r2 and
        // live folder and fails for its own reason only.
        std::function<void()> spoil;
        std::function<void()> mend;
        std::string message;
    };
    const fs::path r2 = dir / "r2";
    // Kept so that mend can write back the exact bytes the release lists.
    const std::string changed = testsupport::ReadFile(r2 / "changed.txt");
    // "SECOND" is as long as "second", so the altered file has the right size and can only be told
    // apart by its content. The message in each case must match too, which shows that the refusal
    // came from the damage done there.
    const std::vector<Case> cases = {
        {"listed file missing", [&] { fs::rename(r2 / "changed.txt", dir / "aside"); },
         [&] { fs::rename(dir / "aside", r2 / "changed.txt"); }, "which the release does not hold"},
        {"listed file altered", [&] { testsupport::WriteFile(r2 / "changed.txt", "SECOND"); },
         [&] { testsupport::WriteFile(r2 / "changed.txt", changed); }, "is not the file files.txt lists"},
        {"no version record", [&] { fs::rename(r2 / "version.txt", dir / "aside"); },
         [&] { fs::rename(dir / "aside", r2 / "version.txt"); }, "has no version.txt"},
        {"a link in the release", [&] { fs::create_symlink("/etc/passwd", r2 / "link.txt"); },
         [&] { fs::remove(r2 / "link.txt"); }, "holds a symbolic link"},
        {"an unfinished pack", [&] { fs::create_directories(r2 / ".pack-staging"); },
         [&] { fs::remove(r2 / ".pack-staging"); }, "its pack did not finish"},
        {"a link in the live folder",
         [&] {
             // The real folder is only moved aside and linked to, so its content is still
             // reachable through the link. The refusal has to come from the link itself.
             fs::rename(live / "config", dir / "aside");
             fs::create_symlink(dir / "aside", live / "config");
         },
         [&] {
             fs::remove(live / "config");
             fs::rename(dir / "aside", live / "config");
         },
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        ToolRun r = Publish("r2");
        // Mending comes before the checks, so a failed expectation does not leave the damage in
        // place for the next case.
        c.mend();
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(testsupport::ReadFile(live / "version.txt"), liveRecord);
        // Content goes live before the version record, so an unchanged version.txt alone would not
        // show that nothing went out.
        EXPECT_EQ(testsupport::ReadFile(live / "changed.txt"), "first") << "content went out before the refusal";
    }
    // An unsigned release over signed live content would be refused by every launcher that
    // requires signed content.
    Pack("unsigned", 5, false);
    ToolRun r = Publish("unsigned");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("the release is not"), std::string::npos) << r.output;
    EXPECT_EQ(testsupport::ReadFile(live / "version.txt"), liveRecord);
    // Proves that every mend worked and that the refused runs left nothing behind that blocks a
    // later publish.
    EXPECT_EQ(Publish("r2").status, 0) << "the mended release still goes out";
}

TEST_F(PublishCommand, OnePublishAtATimeAndLeftoversOfADeadOneAreCleared) {
    ASSERT_EQ(Publish("r1").status, 0);
    // Placed in a subfolder, so clearing it takes more than a look at the top of the live folder.
    testsupport::WriteFile(live / "config/.mirto-publish-12345", "half a file of a publish that died");
    {
        // Opened without O_CREAT, so the lock file must be there from the first publish. O_CLOEXEC
        // keeps the descriptor out of the tool once it is started, so the lock stays with the test
        // alone.
        const int fd = ::open((live / ".mirto-publish/lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Holding the exclusive lock makes the test play the part of a publish in progress.
        // Closing the descriptor right after the run releases it, and the next publish can go
        // ahead.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        ToolRun r = Publish("r2");
        ::close(fd);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("another publish"), std::string::npos) << r.output;
    }
    ToolRun r = Publish("r2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(live / "config/.mirto-publish-12345"));
    // The one dropped file is dropped.txt; counting the leftover as well would give 2.
    EXPECT_NE(r.output.find("dropped: 1 kept"), std::string::npos) << "a leftover is no dropped file: " << r.output;
}
