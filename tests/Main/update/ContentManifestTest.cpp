// The manifest's text: what the packer writes reads back the same; every malformed or oversized
// text is refused with a reason naming the manifest; digests and sizes are compared exactly.
#include "Main/update/ContentManifest.h"

#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

const std::string EMPTY_SHA = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The arguments are pasted in as raw JSON, so a case can pass a fraction, a quoted string or an
// array where a number or object belongs. `format` is fixed at 1 and every key is present; cases
// that break those write their text out in full.
std::string Doc(const std::string& serial, const std::string& expires, const std::string& files) {
    return "{\"format\":1,\"serial\":" + serial + ",\"expires\":" + expires + ",\"files\":" + files + "}";
}

} // namespace

// The second name is not ASCII and holds a slash, so the round trip also covers how `ToJson` and
// `Parse` treat such keys.
TEST(ContentManifestTest, WhatIsWrittenReadsBackTheSame) {
    ContentManifest m;
    m.serial = 1766500000;
    m.expires = 1769092000;
    m.files["version.txt"] = ManifestEntry::Of("{}");
    m.files["资源/files.txt"] = ManifestEntry::Of("");
    ContentManifest again = ContentManifest::Parse(m.ToJson());
    EXPECT_EQ(again.serial, m.serial);
    EXPECT_EQ(again.expires, m.expires);
    EXPECT_EQ(again.files, m.files);
    EXPECT_EQ(m.files["资源/files.txt"].sha256, EMPTY_SHA);
}

TEST(ContentManifestTest, MalformedTextIsRefusedWithItsReason) {
    const std::string entry = "{\"a\":{\"sha256\":\"" + EMPTY_SHA + "\",\"size\":0}}";
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each text is meant to break one rule, so the expected reason shows which check refused it.
    // 18446744073709551615 is 2^64 - 1, above the signed 64-bit maximum. The 64 capital A's have
    // the right length and are hex digits, so only their case is wrong. The last text is one byte
    // over the limit and all blanks: "larger than" is expected rather than "not JSON", so size has
    // to be checked before parsing.
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"[]", "not a JSON object"},
        {"{\"format\":2,\"serial\":1,\"expires\":1,\"files\":{}}", "format is not 1"},
        {Doc("0", "1", entry), "\"serial\" is below 1"},
        {Doc("1.5", "1", entry), "\"serial\" is not a 64-bit integer"},
        {Doc("18446744073709551615", "1", entry), "\"serial\" is not a 64-bit integer"},
        {Doc("1", "\"tomorrow\"", entry), "\"expires\" is not"},
        {"{\"format\":1,\"serial\":1,\"files\":{}}", "\"expires\" is missing"},
        {Doc("1", "1", "[]"), "\"files\" is not an object"},
        {Doc("1", "1", "{\"a\":{\"sha256\":\"" + std::string(64, 'A') + "\",\"size\":0}}"), "no lower-case SHA-256"},
        {Doc("1", "1", "{\"a\":{\"sha256\":\"" + EMPTY_SHA + "\",\"size\":-1}}"), "\"size\" is below 0"},
        {Doc("1", "1", "{\"\":{\"sha256\":\"" + EMPTY_SHA + "\",\"size\":0}}"), "empty or too long"},
        {Doc("1", "1", "{\"a\":[[[[[[[[1]]]]]]]]}"), "nested deeper than"},
        {std::string(ContentManifest::MAX_BYTES + 1, ' '), "larger than"},
    };
    for (const Case& c : cases) {
        // Cut to 120 characters so that the oversized case does not flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 120));
        try {
            (void)ContentManifest::Parse(c.text);
            // Reached only when `Parse` does not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // `rfind` with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind("manifest.json: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_LT(std::string(e.what()).size(), 400u) << "the reason quotes the text only briefly";
        }
    }
}

TEST(ContentManifestTest, BytesAndFilesMatchOnlyByExactDigestAndSize) {
    testsupport::ScratchDir dir("manifest");
    ContentManifest m;
    m.files["files.txt"] = ManifestEntry::Of("a|b|1\n");
    testsupport::WriteFile(dir / "same", "a|b|1\n");
    // Same length as the listed 6 bytes, so only the digest can tell it apart; "longer" has 7
    // bytes and is expected to be reported by its size.
    testsupport::WriteFile(dir / "other", "a|c|1\n");
    testsupport::WriteFile(dir / "longer", "a|b|1\n\n");

    EXPECT_EQ(m.Mismatch("files.txt", "a|b|1\n"), std::nullopt);
    EXPECT_EQ(m.FileMismatch("files.txt", (dir / "same").string()), std::nullopt);
    struct Case {
        std::optional<std::string> why;
        std::string reason;
    };
    // The calls run while this list is built, so the files must already be written. A name the
    // manifest does not list is a mismatch whatever its bytes, and a file that does not exist is
    // reported with size -1.
    const std::vector<Case> cases = {
        {m.Mismatch("files.txt", "a|c|1\n"), "has SHA-256"},
        {m.Mismatch("files.txt", "a|b|1\n\n"), "has 7 bytes, the signed manifest lists 6"},
        {m.Mismatch("poker.txt", ""), "\"poker.txt\" is not in the signed manifest"},
        {m.FileMismatch("files.txt", (dir / "other").string()), "has SHA-256"},
        {m.FileMismatch("files.txt", (dir / "longer").string()), "has 7 bytes"},
        {m.FileMismatch("files.txt", (dir / "absent").string()), "has -1 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Fatal, because the next line dereferences `why`; a match that should have been refused
        // ends the test here.
        ASSERT_TRUE(c.why);
        EXPECT_NE(c.why->find(c.reason), std::string::npos) << *c.why;
    }
}
