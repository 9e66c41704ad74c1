// The sync's decisions on their own: a list's text and what the data folder holds go in; what is
// kept, fetched, replaced, resumed or refused comes out. No server, no disk.
#include "Main/update/SyncPlan.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Action = SyncPlan::Action;

// The trailing slash counts: Relative cuts exactly this many characters, so "/data/mirto/a.bin"
// becomes "a.bin", the form of the Disk keys. Without the slash each name would keep a leading "/"
// and no lookup would match.
const std::string DATA = "/data/mirto/";
const std::string MD5_A = "0cc175b9c0f1b6a831c399e269772661";
const std::string MD5_B = "92eb5ffee6ae2fec3ad71c777531578f";

// What the data folder holds at a path relative to it; a path that is not in the map is missing.
struct OnDisk {
    std::optional<std::string> md5; // nullopt: there, but it cannot be read
    std::optional<PartialDownloadRecord> partial;
    int64_t length = 0;
};
using Disk = std::map<std::string, OnDisk>;

OnDisk File(std::optional<std::string> md5) {
    OnDisk file;
    file.md5 = std::move(md5);
    return file;
}

// length bytes of digest held, with the record of a partial download of (md5, size) beside them.
OnDisk PartialFile(const std::string& md5, int64_t size, int64_t length, const std::string& held = MD5_B) {
    // The held digest defaults to MD5_B so that it differs from the MD5_A the table lists; that
    // way the decision rests on the record. Passing MD5_A for held makes the file current, and the
    // record must then be ignored.
    OnDisk file = File(held);
    file.partial.emplace();
    file.partial->md5 = md5;
    file.partial->size = size;
    file.length = length;
    return file;
}

std::string Relative(const std::string& localPath) { return localPath.substr(DATA.size()); }

// Gives Decide one LocalFile per placed path, in the same order, because results are matched to
// paths by index alone.
std::vector<SyncPlan::LocalFile> Facts(const SyncPlan::Placement& placed, const Disk& disk) {
    std::vector<SyncPlan::LocalFile> local(placed.localPaths.size());
    for (size_t i = 0; i < placed.localPaths.size(); ++i) {
        auto it = disk.find(Relative(placed.localPaths[i]));
        if (it == disk.end()) continue;
        local[i].digest.exists = true;
        local[i].digest.md5 = it->second.md5;
        // A file that is there without a digest stands for a failed read: exists is true, md5 is
        // empty and error is set.
        if (!it->second.md5) local[i].digest.error = "cannot be read";
        if (it->second.partial) local[i].partial = std::make_unique<const PartialDownloadRecord>(*it->second.partial);
        local[i].length = it->second.length;
    }
    return local;
}

// The text with every "|m|" standing for a well-formed digest field, so that tables of names stay short.
std::string Listed(std::string text) {
    // The search resumes on the digest's last digit, so the inserted text is passed over and the
    // closing bar is still ahead. For "b|m|1" the bar is found at 1, the digest fills 2 to 33, the
    // next search starts at 33 and the closing bar sits at 34.
    for (size_t at = text.find("|m|"); at != std::string::npos; at = text.find("|m|", at + MD5_A.size()))
        text.replace(at + 1, 1, MD5_A);
    return text;
}

std::vector<std::string> Names(const SyncPlan::Placement& placed) {
    std::vector<std::string> names;
    for (const std::string& path : placed.localPaths) names.push_back(Relative(path));
    return names;
}

// Each row runs the whole chain: the text is parsed, the entries are placed under DATA, and Decide
// weighs them against the row's disk. Among the rows with a record, resuming needs the same
// digest, the same size and fewer bytes than listed: 4 of 10 resumes, while 10 of 10 has nothing
// left to ask for and still fails the digest, so it is replaced.
TEST(SyncPlanTest, EachListedFileIsKeptFetchedReplacedOrResumedByWhatTheDataFolderHolds) {
    const std::string upper = "0CC175B9C0F1B6A831C399E269772661";
    const struct {
        const char* name;
        std::string list;
        Disk disk;
        std::vector<std::pair<std::string, Action>> actions;
        // The expected total adds the listed sizes of the entries not kept. A resumed file counts
        // in full: 10, not the 6 bytes still absent. In the repeated-path row, "a" takes the last
        // line's MD5_A and size 10, matches the disk and adds nothing, so the total is the 3 of
        // "b".
        int64_t allSize;
    } cases[] = {
        {"a missing file is fetched", "a.bin|" + MD5_A + "|10\n", {}, {{"a.bin", Action::Fetch}}, 10},
        {"a current file is kept and not counted",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", File(MD5_A)}},
         {{"a.bin", Action::Keep}},
         0},
        {"another digest is replaced",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", File(MD5_B)}},
         {{"a.bin", Action::Replace}},
         10},
        {"a digest in capitals never matches",
         "a.bin|" + upper + "|10\n",
         {{"a.bin", File(MD5_A)}},
         {{"a.bin", Action::Replace}},
         10},
        {"a file that cannot be read is replaced",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", File(std::nullopt)}},
         {{"a.bin", Action::Replace}},
         10},
        {"a partial download of this very entry is resumed",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", PartialFile(MD5_A, 10, 4)}},
         {{"a.bin", Action::Resume}},
         10},
        {"a partial download as long as its entry is replaced",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", PartialFile(MD5_A, 10, 10)}},
         {{"a.bin", Action::Replace}},
         10},
        {"a partial download of another version is replaced",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", PartialFile(MD5_B, 10, 4)}},
         {{"a.bin", Action::Replace}},
         10},
        {"a partial download of another size is replaced",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", PartialFile(MD5_A, 11, 4)}},
         {{"a.bin", Action::Replace}},
         10},
        {"a current file is kept whatever record lies beside it",
         "a.bin|" + MD5_A + "|10\n",
         {{"a.bin", PartialFile(MD5_A, 10, 4, MD5_A)}},
         {{"a.bin", Action::Keep}},
         0},
        {"a repeated path: one action, the later line's digest and size, the first line's place",
         "a|" + MD5_B + "|5\nb|" + MD5_A + "|3\na|" + MD5_A + "|10\n",
         {{"a", File(MD5_A)}},
         {{"a", Action::Keep}, {"b", Action::Fetch}},
         3},
        {"CR LF lines read like LF lines",
         "a|" + MD5_A + "|1\r\nb|" + MD5_B + "|2\r\n",
         {{"a", File(MD5_A)}},
         {{"a", Action::Keep}, {"b", Action::Fetch}},
         2},
        {"an empty list does nothing", "", {}, {}, 0},
        {"a list of current files does nothing",
         "a|" + MD5_A + "|1\nsub/b|" + MD5_B + "|2\n",
         {{"a", File(MD5_A)}, {"sub/b", File(MD5_B)}},
         {{"a", Action::Keep}, {"sub/b", Action::Keep}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileListMap list = FileListMap::Parse(c.list, "files.txt");
        const SyncPlan::Placement placed = SyncPlan::Place("files.txt", list, DATA);
        EXPECT_TRUE(placed.refused.empty());
        const SyncPlan::Actions plan = SyncPlan::Decide(placed, Facts(placed, c.disk));
        std::vector<std::pair<std::string, Action>> actions;
        const std::vector<std::string> names = Names(placed);
        // Pairs each action with its path by index, which is the order Place gave; comparing the
        // pairs checks order and count as well as the choices.
        for (size_t i = 0; i < plan.actions.size(); ++i) actions.emplace_back(names[i], plan.actions[i]);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(plan.allSize, c.allSize);
    }
}

TEST(SyncPlanTest, TheTotalOfTheDownloadsStopsAtTheLargestSizeInsteadOfOverflowing) {
    FileListMap list;
    const int64_t max = std::numeric_limits<int64_t>::max();
    // Five below the largest value, so adding the 10 of "b" would pass it by 5. Signed overflow is
    // undefined in C++, so the sum has to be capped before it is made.
    list.Set("a", {"a", MD5_A, max - 5});
    list.Set("b", {"b", MD5_B, 10});
    const SyncPlan::Placement placed = SyncPlan::Place("files.txt", list, DATA);
    EXPECT_EQ(SyncPlan::Decide(placed, Facts(placed, {})).allSize, max);
}

// Names are judged after "." and empty segments are dropped, so "./version.txt" is still the
// version record and "a//b" collides with an earlier "a/b". When two entries clash the earlier
// keeps its place, whichever of them is the folder.
TEST(SyncPlanTest, EntriesThatMustNotBeUsedAreRefusedWithALineNamingTheListAndTheEntry) {
    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> placed;
        std::vector<std::string> refusals; // each a part of one refusal line, in order
    } cases[] = {
        {"names are placed under the data folder in list order, \".\" and empty segments dropped",
         "b|m|1\n./a//c|m|2\n",
         {"b", "a/c"},
         {}},
        {"names that climb out or are absolute",
         "../x|m|1\nok|m|1\n/abs|m|1\n",
         {"ok"},
         {"file list files.txt: entry \"../x|m|1\" skipped, ", "file list files.txt: entry \"/abs|m|1\" skipped, "}},
        {"a name with a backslash", "a\\b|m|1\n", {}, {"entry \"a\\b|m|1\" skipped, "}},
        {"the launcher's own version record, however written",
         "version.txt|m|1\n./version.txt|m|1\n",
         {},
         {"entry \"version.txt|m|1\" refused, it names the launcher's version record",
          "entry \"./version.txt|m|1\" refused, it names the launcher's version record"}},
        {"a file, then a folder of the same name",
         "a|m|1\na/b|m|1\n",
         {"a"},
         {"entry \"a/b|m|1\" skipped, its path is a file and a folder of the list at once"}},
        {"a folder, then a file of the same name",
         "a/b|m|1\na|m|1\n",
         {"a/b"},
         {"entry \"a|m|1\" skipped, its path is a file and a folder of the list at once"}},
        {"two names for one file: the later goes",
         "a/b|m|1\na//b|m|1\n",
         {"a/b"},
         {"entry \"a//b|m|1\" skipped, its path is a file and a folder"}},
        {"an empty name is passed over without a line", " |m|1\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileListMap list = FileListMap::Parse(Listed(c.list), "files.txt");
        const SyncPlan::Placement placed = SyncPlan::Place("files.txt", list, DATA);
        EXPECT_EQ(Names(placed), c.placed);
        ASSERT_EQ(placed.refused.size(), c.refusals.size());
        // The expected pieces go through Listed as well, since a refusal quotes the entry with its
        // full digest.
        for (size_t i = 0; i < c.refusals.size(); ++i)
            EXPECT_NE(placed.refused[i].find(Listed(c.refusals[i])), std::string::npos) << placed.refused[i];
    }
}

TEST(SyncPlanTest, ARefusedEntryIsQuotedOnlyInABoundedPiece) {
    // The "../" gets the entry refused. Both its name and its digest field hold about 100,000
    // characters, so quoting either one whole would make the line very long.
    const std::string name = "../" + std::string(100000, 'x');
    FileListMap list;
    list.Set(name, {name, std::string(100000, 'f'), 1});
    const SyncPlan::Placement placed = SyncPlan::Place("files.txt", list, DATA);
    ASSERT_EQ(placed.refused.size(), 1u);
    EXPECT_LT(placed.refused[0].size(), engine::Log::RECORD_LIMIT);
}

TEST(SyncPlanTest, TheCheckOnlyPassStopsAtTheFirstFileThatIsNotCurrent) {
    std::string five;
    // All five share MD5_A, so File(MD5_B) makes any one of them stale.
    for (const char* n : {"1", "2", "3", "4", "5"}) five += std::string(n) + "|" + MD5_A + "|1\n";
    const struct {
        const char* name;
        std::string list;
        Disk disk;
        // Zero-based index into the placed paths: the third file is 2. nullopt means nothing is
        // stale, which differs from 0, the first file.
        std::optional<size_t> stale;
        // Tells whether the stale file is on disk: true for an outdated or unreadable one, false
        // for a missing one, and false too when nothing is stale.
        bool exists;
    } cases[] = {
        {"every file current",
         five,
         {{"1", File(MD5_A)}, {"2", File(MD5_A)}, {"3", File(MD5_A)}, {"4", File(MD5_A)}, {"5", File(MD5_A)}},
         std::nullopt,
         false},
        {"the third stale and the fifth missing: the third",
         five,
         {{"1", File(MD5_A)}, {"2", File(MD5_A)}, {"3", File(MD5_B)}, {"4", File(MD5_A)}},
         2,
         true},
        {"the first missing", five, {{"2", File(MD5_A)}}, 0, false},
        {"an unreadable file counts as stale", five, {{"1", File(std::nullopt)}}, 0, true},
        {"an empty list", "", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileListMap list = FileListMap::Parse(c.list, "a.txt");
        const SyncPlan::Placement placed = SyncPlan::Place("module list", list, DATA);
        std::vector<engine::FileDigest> digests;
        // DecideCheck takes digests alone, so records and lengths play no part in this pass.
        for (const auto& local : Facts(placed, c.disk)) digests.push_back(local.digest);
        const SyncPlan::Check check = SyncPlan::DecideCheck(placed, digests);
        EXPECT_EQ(check.stale, c.stale);
        EXPECT_EQ(check.exists, c.exists);
    }
}

} // namespace
