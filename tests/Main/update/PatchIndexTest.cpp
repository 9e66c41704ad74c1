/*
 * Exercises the patch index's text form in both directions, and its lookups by target digest,
 * listed size and base. Good entries go in through Add, out through ToText and back through Parse.
 * Bad text is assembled by hand, because Add checks its entries and would not produce it. A
 * refused index is expected to throw from Parse, with a message that tells which rule was broken.
 */
#include "Main/update/PatchIndex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const std::string A(32, 'a'), B(32, 'b'), C(32, 'c'), D(32, 'd');

// Every entry built here lists its target at 1000 bytes, so lookups must ask for 1000 to match. D
// stands in as the digest of the patch file itself.
PatchIndex::Entry Patch(const std::string& target, const std::string& base, int64_t size = 100) {
    return {PatchIndex::Kind::Patch, target, 1000, base, PatchIndex::PatchPath(target, base), size, D};
}
PatchIndex::Entry Whole(const std::string& target) {
    return {PatchIndex::Kind::Whole, target, 1000, {}, PatchIndex::WholePath(target), 700, D};
}

// Supplies the header and the final line break, so a case built with it can fail only on its
// fields.
std::string Line(const std::string& fields) { return std::string(PatchIndex::HEADER) + "\n" + fields + "\n"; }

} // namespace

TEST(PatchIndex, WrittenEntriesReadBackAndAreFoundByDigestSizeAndBase) {
    PatchIndex index;
    index.Add(Patch(A, C));
    index.Add(Whole(A));
    index.Add(Patch(A, B));
    const PatchIndex read = PatchIndex::Parse(index.ToText());
    EXPECT_EQ(read.Count(), 3u);
    EXPECT_EQ(read.ToText(), index.ToText());
    ASSERT_NE(read.FindPatch(A, 1000, B), nullptr);
    EXPECT_EQ(*read.FindPatch(A, 1000, B), Patch(A, B));
    EXPECT_EQ(read.FindPatch(A, 999, B), nullptr) << "another listed size is another file";
    EXPECT_EQ(read.FindPatch(A, 1000, D), nullptr);
    // The index also holds Whole(A), whose base is empty. A patch lookup with an empty base must
    // not return that entry.
    EXPECT_EQ(read.FindPatch(A, 1000, ""), nullptr);
    ASSERT_NE(read.FindWhole(A, 1000), nullptr);
    EXPECT_EQ(read.FindWhole(B, 1000), nullptr);
    PatchIndex reordered;
    reordered.Add(Patch(A, B));
    reordered.Add(Whole(A));
    reordered.Add(Patch(A, C));
    EXPECT_EQ(reordered.ToText(), index.ToText()) << "the same entries give the same bytes";
}

TEST(PatchIndex, AnIndexWithALineItCannotTrustIsRefusedWhole) {
    // The offsets used below follow from this layout: "patch" is 5 characters, so substr(5) starts
    // at the first bar. "patch|" and 32 digits make 38, so substr(38) starts at the bar after the
    // target digest.
    const std::string patch = "patch|" + A + "|1000|" + B + "|" + PatchIndex::PatchPath(A, B) + "|100|" + D;
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "line break"},
        {"no final line break", Line(patch).substr(0, Line(patch).size() - 1), "line break"},
        {"another header", "MIRTO-PATCH-INDEX 2\n" + patch + "\n", "first line"},
        {"CR LF", std::string(PatchIndex::HEADER) + "\r\n", "first line"},
        {"an empty line", Line(patch + "\n"), "fields"},
        {"too few fields", Line("patch|" + A + "|1000"), "fields"},
        {"too many fields", Line(patch + "|x"), "fields"},
        {"unknown kind", Line("delta" + patch.substr(5)), "kind"},
        {"capital digest", Line("patch|" + std::string(32, 'A') + patch.substr(38)), "digest"},
        {"signed size", Line("patch|" + A + "|+1000|" + B + "|" + PatchIndex::PatchPath(A, B) + "|100|" + D), "size"},
        {"leading zero", Line("patch|" + A + "|01000|" + B + "|" + PatchIndex::PatchPath(A, B) + "|100|" + D), "size"},
        {"huge size", Line("patch|" + A + "|9999999999999999|" + B + "|p|1|" + D), "size"},
        {"a patch larger than the file",
         Line("patch|" + A + "|10|" + B + "|" + PatchIndex::PatchPath(A, B) + "|11|" + D), "between 1"},
        {"an empty patch", Line("patch|" + A + "|10|" + B + "|" + PatchIndex::PatchPath(A, B) + "|0|" + D),
         "between 1"},
        {"its own base", Line("patch|" + A + "|1000|" + A + "|" + PatchIndex::PatchPath(A, A) + "|100|" + D), "base"},
        {"a whole form with a base", Line("whole|" + A + "|1000|" + B + "|" + PatchIndex::WholePath(A) + "|100|" + D),
         "base"},
        {"outside patches/", Line("patch|" + A + "|1000|" + B + "|files.txt|100|" + D), "below patches/"},
        {"a climbing path", Line("patch|" + A + "|1000|" + B + "|patches/../version.txt|100|" + D), "cannot be used"},
        {"a path not in its plain form", Line("patch|" + A + "|1000|" + B + "|patches//x|100|" + D), "plain form"},
        {"a repeated entry", Line(patch + "\n" + patch), "repeats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)PatchIndex::Parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // rfind with position 0 matches only at the start, so the message has to begin with
            // the index's file name.
            EXPECT_EQ(std::string(e.what()).rfind("patches.idx", 0), 0u) << e.what();
        }
    }
}

TEST(PatchIndex, TheNumberOfBasesPerFileIsBounded) {
    std::string text = std::string(PatchIndex::HEADER) + "\n";
    // The bound is inclusive, which gives MAX_BASES + 1 patch lines for one target, one more than
    // allowed.
    for (size_t i = 0; i <= PatchIndex::MAX_BASES; ++i) {
        char hex[33];
        // Pads to 32 lower-case hex digits, the form of a digest, and the 33rd byte holds the
        // terminator. Counting from i + 1 gives each line its own base, so no line is refused as a
        // repeat.
        std::snprintf(hex, sizeof hex, "%032zx", i + 1);
        text += "patch|" + A + "|1000|" + hex + "|" + PatchIndex::PatchPath(A, hex) + "|100|" + D + "\n";
    }
    text += "whole|" + A + "|1000|-|" + PatchIndex::WholePath(A) + "|100|" + D + "\n";
    try {
        (void)PatchIndex::Parse(text);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("entries name this file"), std::string::npos) << e.what();
    }
    // A target that is its own base is a caller's mistake here, hence invalid_argument. The same
    // entry read from text is a runtime_error.
    EXPECT_THROW(PatchIndex().Add(Patch(A, A)), std::invalid_argument) << "the packer's own entries are checked";
}
