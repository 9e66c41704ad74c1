// mirto-pack content --previous, run as the built tool: which files get a patch from which earlier
// release and a compressed form, that each patch gives the new file back from the old one, that
// the same input gives the same bytes, and what the tool refuses.
#include "support/ChildProcess.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include "engine/core/Md5.h"
#include "engine/core/Zstd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The index names files by the MD5 of their content, so the tests build their lookup keys with
// this.
std::string Md5(const std::string& s) { return engine::Md5Hex(s.data(), s.size()); }

// Bytes no compressor shrinks.
std::string Noise(size_t size, uint64_t seed) {
    std::string s(size, '\0');
    // The generator would stay at zero forever if it started there; the added 1 makes seed 0 start
    // from 1. The output depends on size and seed alone, so a test can call Noise again with the
    // same arguments to get the same file.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return s;
}

// Overwrites 2000 bytes from one third of the way in. For 300000 bytes that is 100000 to 101999,
// so an edit of an edited file hits the same stretch again, and all versions agree everywhere
// else. The string is taken by value, so the caller keeps the old version.
std::string Edited(std::string s, int seed) {
    s.replace(s.size() / 3, 2000, Pattern(2000, seed));
    return s;
}

// Only "k77" depends on the value, so Json(1) and Json(2) differ in a single digit of a long,
// repetitive text. That makes it a good case for both a small patch and a compressed form. The
// last "end" entry takes up the trailing comma.
std::string Json(int value) {
    std::string text = "{";
    for (int i = 0; i < 6000; ++i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i == 77 ? value : i) + ",";
    return text + "\"end\": 1}";
}

// An index line's fields by kind, target and base.
struct IndexEntry {
    // The path is relative to the release's folder, and size and md5 describe the stored patch or
    // compressed file, not the file it gives back.
    std::string path;
    int64_t size = 0;
    std::string md5;
};

class PatchPacker : public ::testing::Test {
protected:
    // Packs the current state of src/ into the named folder and returns the exit status, or -1
    // when the run yields none. Tests change src/ between calls to produce successive releases.
    int Pack(const std::string& out, int small, std::vector<std::string> extra, std::string* output = nullptr) {
        std::vector<std::string> args{MIRTO_PACK_PATH, "content",
                                      "--src",         (dir / "src").string(),
                                      "--out",         (dir / out).string(),
                                      "--large",       "1",
                                      "--zip",         "-1",
                                      "--small",       std::to_string(small)};
        args.insert(args.end(), extra.begin(), extra.end());
        // A fresh number for each run keeps every log apart, so the output read back belongs to
        // this run alone.
        const std::string log = (dir / ("pack" + std::to_string(++runs) + ".log")).string();
        const int status = testsupport::ChildProcess::Run(args, 120, log).value_or(-1);
        if (output) *output = ReadFile(log);
        return status;
    }
    // Reads the header line, then splits each line at '|'. A line "patch|T|x|B|p|12|M" gives the
    // key "patch:T:B" with path p, size 12 and md5 M; the third field is not used. Two lines with
    // the same key would leave only the later one.
    std::map<std::string, IndexEntry> Index(const std::string& out) const {
        std::map<std::string, IndexEntry> entries;
        std::istringstream in(ReadFile(dir / out / "patches.idx"));
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "MIRTO-PATCH-INDEX 1");
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string s; std::getline(fields, s, '|');) f.push_back(s);
            EXPECT_EQ(f.size(), 7u) << line;
            // EXPECT_EQ records a failure but carries on, so this check is what keeps a short line
            // from being indexed past its end.
            if (f.size() == 7) entries[f[0] + ":" + f[1] + ":" + f[3]] = {f[4], std::stoll(f[5]), f[6]};
        }
        return entries;
    }
    // Decodes a frame against the old file into a buffer of exactly the new file's size. A
    // compressed form has no old file, so it is decoded with an empty base.
    static std::string Apply(const std::string& frame, const std::string& base, size_t size) {
        std::string out(size, '\0');
        engine::Zstd::Decode({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()},
                             {reinterpret_cast<const uint8_t*>(base.data()), base.size()},
                             {reinterpret_cast<uint8_t*>(out.data()), out.size()}, 28, "frame");
        return out;
    }

    testsupport::ScratchDir dir;
    int runs = 0;
};

} // namespace

TEST_F(PatchPacker, AChangedFileGetsAPatchFromEachEarlierReleaseThatGivesItBack) {
    const std::string bundle1 = Pattern(300000, 1), bundle2 = Edited(bundle1, 2), bundle3 = Edited(bundle2, 3);
    const std::string rewritten1 = Noise(200000, 4), rewritten3 = Noise(200000, 5);
    WriteFile(dir / "src/main/big.bundle", bundle1);
    WriteFile(dir / "src/main/rewritten.bin", rewritten1);
    WriteFile(dir / "src/main/small.txt", "tiny one");
    WriteFile(dir / "src/main/same.bin", Noise(100000, 6));
    WriteFile(dir / "src/modules/Poker/Poker/table.json", Json(1));
    ASSERT_EQ(Pack("r1", 1, {}), 0);
    // Only the bundle changes for r2. The JSON file is the same in r1 and r2, so for r3 both
    // earlier releases offer one and the same base for it.
    WriteFile(dir / "src/main/big.bundle", bundle2);
    ASSERT_EQ(Pack("r2", 2, {}), 0);
    WriteFile(dir / "src/main/big.bundle", bundle3);
    WriteFile(dir / "src/main/rewritten.bin", rewritten3);
    WriteFile(dir / "src/main/small.txt", "tiny two");
    WriteFile(dir / "src/modules/Poker/Poker/table.json", Json(2));
    const std::vector<std::string> previous{"--previous", (dir / "r1").string(), "--previous", (dir / "r2").string()};
    std::string output;
    ASSERT_EQ(Pack("r3", 3, previous, &output), 0) << output;

    const auto index = Index("r3");
    for (const std::string& base : {Md5(bundle1), Md5(bundle2)}) {
        SCOPED_TRACE(base);
        // The key holds content hashes only, so a patch is found by what the old and new files
        // contain, whatever their names are.
        auto it = index.find("patch:" + Md5(bundle3) + ":" + base);
        ASSERT_NE(it, index.end());
        const std::string patch = ReadFile(dir / "r3" / it->second.path);
        EXPECT_EQ(static_cast<int64_t>(patch.size()), it->second.size);
        EXPECT_EQ(Md5(patch), it->second.md5);
        EXPECT_LT(patch.size(), 10000u) << "little more than what changed";
        EXPECT_EQ(Apply(patch, base == Md5(bundle1) ? bundle1 : bundle2, bundle3.size()), bundle3);
    }
    const std::string json = Json(2);
    ASSERT_TRUE(index.count("patch:" + Md5(json) + ":" + Md5(Json(1)))) << "module lists are patched too";
    // A compressed form needs no earlier file, and its base field is "-".
    auto whole = index.find("whole:" + Md5(json) + ":-");
    ASSERT_NE(whole, index.end()) << "compressible text gets a compressed form";
    EXPECT_EQ(Apply(ReadFile(dir / "r3" / whole->second.path), "", json.size()), json);
    EXPECT_LE(whole->second.size, static_cast<int64_t>(json.size() * 4 / 5));
    // The search covers the whole key, so a match as target or as base fails, and so does a
    // compressed form as well as a patch.
    for (const auto& [key, entry] : index) {
        EXPECT_EQ(key.find(Md5(rewritten3)), std::string::npos) << "a rewritten file's patch is not worth it";
        EXPECT_EQ(key.find(Md5("tiny two")), std::string::npos) << "below the threshold";
        EXPECT_EQ(key.find(Md5(Noise(100000, 6))), std::string::npos) << "unchanged and incompressible";
    }
    // The three are the bundle from r1, the bundle from r2, and the JSON from the one version both
    // releases share.
    EXPECT_NE(output.find("patches: 3 patches"), std::string::npos) << output;

    // The same input gives the same bytes.
    ASSERT_EQ(Pack("again", 3, previous), 0);
    EXPECT_EQ(ReadFile(dir / "again/patches.idx"), ReadFile(dir / "r3/patches.idx"));
    for (const auto& [key, entry] : index)
        EXPECT_EQ(ReadFile(dir / "again" / entry.path), ReadFile(dir / "r3" / entry.path)) << key;
}

TEST_F(PatchPacker, LimitsAndTamperedReleasesGetNoPatchAndTheSignedManifestListsTheIndex) {
    const std::string v1 = Pattern(300000, 1), v2 = Edited(v1, 2);
    WriteFile(dir / "src/main/big.bundle", v1);
    // Both files hold the same content in each release, so any difference in how they are treated
    // comes from the altered copy in r1.
    WriteFile(dir / "src/main/other.bundle", v1);
    ASSERT_EQ(Pack("r1", 1, {}), 0);
    WriteFile(dir / "src/main/big.bundle", v2);
    WriteFile(dir / "src/main/other.bundle", v2);
    WriteFile(dir / "r1/other.bundle", Edited(v1, 9)); // no longer what r1 lists
    std::string output;
    // The limit of 200000 lies below the 300000 bytes of both bundles, while the next run packs
    // the same files without it.
    ASSERT_EQ(Pack("capped", 2, {"--previous", (dir / "r1").string(), "--patch-max-size", "200000"}, &output), 0);
    EXPECT_TRUE(Index("capped").empty()) << "files above the size limit get no patch";
    ASSERT_EQ(Pack("tampered", 2, {"--previous", (dir / "r1").string()}, &output), 0);
    EXPECT_NE(output.find("other.bundle is not the file its release lists"), std::string::npos) << output;
    size_t patches = 0;
    // rfind at position 0 is a prefix test, which leaves out compressed forms. Both targets share
    // one hash, so a patch made from the altered file would show up as a second key with another
    // base.
    for (const auto& [key, entry] : Index("tampered")) patches += key.rfind("patch:", 0) == 0;
    EXPECT_EQ(patches, 1u) << "only big.bundle, from the intact file";

    ASSERT_EQ(testsupport::ChildProcess::Run({MIRTO_PACK_PATH, "keygen", "--secret", (dir / "k.secret").string(),
                                              "--public", (dir / "k.pub").string()},
                                             60, (dir / "keygen.log").string()),
              0);
    ASSERT_EQ(Pack("signed", 2, {"--previous", (dir / "r1").string(), "--secret", (dir / "k.secret").string()}), 0);
    const std::string manifest = ReadFile(dir / "signed/manifest.json");
    EXPECT_NE(manifest.find("\"patches.idx\""), std::string::npos) << manifest;
}

TEST_F(PatchPacker, AnEarlierReleaseInsideTheOutputOrAReservedNameIsRefused) {
    WriteFile(dir / "src/main/a.txt", "a");
    ASSERT_EQ(Pack("out", 1, {}), 0);
    // The copy is made beside out/ and then moved in, because a recursive copy straight into
    // out/keep would walk into its own result.
    fs::copy(dir / "out", dir / "keep", fs::copy_options::recursive);
    fs::rename(dir / "keep", dir / "out/keep");
    std::string output;
    // With --clean the output folder is emptied, so an earlier release that is this folder, or
    // lies inside it as in the next run, would be gone before it could be read.
    EXPECT_EQ(Pack("out", 2, {"--clean", "--previous", (dir / "out").string()}, &output), 1);
    EXPECT_NE(output.find("which this pack empties"), std::string::npos) << output;
    EXPECT_EQ(Pack("out", 2, {"--clean", "--previous", (dir / "out/keep").string()}, &output), 1);
    EXPECT_TRUE(fs::exists(dir / "out/keep/files.txt")) << "a refused run changes nothing";
    EXPECT_EQ(Pack("other", 2, {"--previous", (dir / "src").string()}, &output), 1);
    EXPECT_NE(output.find("is not a release's server folder"), std::string::npos) << output;
    for (const char* reserved : {"patches.idx", "patches/x.bin"}) {
        SCOPED_TRACE(reserved);
        WriteFile(dir / "src/main" / reserved, "x");
        // The run counter gives each round an output folder of its own.
        EXPECT_EQ(Pack(std::string("reserved") + std::to_string(runs), 2, {}, &output), 1);
        EXPECT_NE(output.find("is reserved for the patch index"), std::string::npos) << output;
        // Each round creates only one of the two paths, and remove_all accepts a missing one.
        // Clearing both keeps the first name from causing the second round's refusal.
        fs::remove_all(dir / "src/main/patches.idx");
        fs::remove_all(dir / "src/main/patches");
    }
}
