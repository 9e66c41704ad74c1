/*
 * Compresses data into zstd frames, with or without an older version as prefix, and decodes them
 * again into an output of known size. Frame and Decode wrap the two calls for strings, and
 * Versions supplies an old and a changed text to make patches from. The tests cover the round
 * trip, the size bound, frames that must be refused with a named reason, a wrong base, and a
 * mapped base that shrinks during use.
 */
#include "engine/core/Zstd.h"

#include "engine/core/MappedFile.h"
#include "engine/core/MappedReadGuard.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

using engine::Zstd;

namespace {

// A view, not a copy: the string must live as long as the span is used.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Collects the pieces that Compress hands out into one string. The largest possible bound means
// the size can never be the reason for a failure here.
std::string Frame(const std::string& data, const std::string& prefix = {}, Zstd::Options o = {}) {
    std::string out;
    EXPECT_TRUE(Zstd::Compress(Bytes(data), Bytes(prefix), o, std::numeric_limits<uint64_t>::max(),
                               [&](std::span<const uint8_t> p) { out.append(p.begin(), p.end()); }));
    return out;
}

// The caller states the exact decoded size, since the output is allocated beforehand and a frame
// of another size is an error.
std::string Decode(const std::string& frame, size_t size, const std::string& prefix = {}, int windowLogMax = 27) {
    std::string out(size, '\0');
    Zstd::Decode(Bytes(frame), Bytes(prefix), std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()),
                 windowLogMax, "frame");
    return out;
}

// An old version and a new one that differs in a few places.
struct Versions {
    std::string old = testsupport::Pattern(300000, 1);
    // Reads old, so it must stay declared after it. Both replacements keep their length and leave
    // later offsets unchanged; with the tail the result is 300004 bytes.
    std::string changed = [this] {
        std::string s = old;
        s.replace(1000, 4000, testsupport::Pattern(4000, 2));
        s.replace(200000, 100, testsupport::Pattern(100, 3));
        return s + "tail";
    }();
};

} // namespace

TEST(Zstd, APatchAgainstTheOldVersionIsSmallAndGivesTheNewOneBack) {
    Versions v;
    // The window is sized for both versions together, about 600000 bytes, so that the end of the
    // new one can still refer to the start of the old one.
    const std::string patch = Frame(v.changed, v.old, {19, true, Zstd::WindowLogFor(v.old.size() + v.changed.size())});
    // The edits come to 4104 bytes (4000 + 100 + 4), against 300004 for the whole text.
    EXPECT_LT(patch.size(), 8000u) << "the patch carries little more than what changed";
    EXPECT_EQ(Decode(patch, v.changed.size(), v.old), v.changed);
    EXPECT_EQ(Frame(v.changed, v.old), Frame(v.changed, v.old)) << "the same bytes give the same frame";
}

TEST(Zstd, CompressionStopsOnceTheFrameOutgrowsItsBound) {
    const std::string noise = testsupport::Pattern(100000, 7);
    size_t handed = 0;
    // The bound is half the input. Compress reports the overrun by returning false, and what it
    // handed out before that must stay within the bound as well.
    EXPECT_FALSE(Zstd::Compress(Bytes(noise), {}, {}, 50000, [&](std::span<const uint8_t> p) { handed += p.size(); }));
    EXPECT_LE(handed, 50000u);
}

TEST(Zstd, FramesThatDoNotFitTheirOutputOrLimitsAreRefused) {
    Versions v;
    const std::string patch = Frame(v.changed, v.old);
    const std::string whole = Frame(v.changed);
    std::string damaged = patch;
    // XOR with a nonzero value changes the byte whatever it was.
    damaged[damaged.size() / 2] ^= 0x55;
    const std::string big(1 << 20, 'x');
    // The window is 2^20 bytes; its case below allows 2^19 and is refused although size and
    // content are right.
    const std::string wide = Frame(big, {}, {3, false, 20});
    struct Case {
        const char* name;
        std::string frame;
        size_t size;
        std::string prefix;
        int windowLogMax;
        // Text the error must contain, so that a frame refused for another reason does not pass. A
        // damaged byte can fail in different ways, so that case asks for less.
        const char* reason;
    } cases[] = {
        {"not a frame", "plain text, not zstd", 20, {}, 27, "not a zstd frame"},
        {"a smaller output than recorded", whole, v.changed.size() - 1, {}, 27, "are expected"},
        {"a larger output than recorded", whole, v.changed.size() + 1, {}, 27, "are expected"},
        {"bytes after the frame", whole + "x", v.changed.size(), {}, 27, "follow the frame"},
        {"two frames", whole + whole, v.changed.size(), {}, 27, "follow the frame"},
        {"cut off", whole.substr(0, whole.size() - 5), v.changed.size(), {}, 27, "cut off"},
        {"a window above the limit", wide, big.size(), {}, 19, "above the limit"},
        {"damaged", damaged, v.changed.size(), v.old, 27, "frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)Decode(c.frame, c.size, c.prefix, c.windowLogMax);
            // Unlike FAIL, this does not return, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // Position 0 means the message starts with the label that Decode passed in.
            EXPECT_EQ(std::string(e.what()).rfind("frame: ", 0), 0u) << e.what();
        }
    }
}

TEST(Zstd, APatchDecodedAgainstAnotherBaseNeverGivesTheNewVersion) {
    Versions v;
    const std::string patch = Frame(v.changed, v.old);
    std::string other = v.old;
    // The first byte after the replaced range 1000 to 4999, where both versions agree and a patch
    // would draw on the base.
    other[5000] ^= 1;
    std::string out;
    try {
        out = Decode(patch, v.changed.size(), other);
    } catch (const std::runtime_error&) {
        return; // refused outright is as good
    }
    EXPECT_NE(out, v.changed);
}

// Another program shortening a mapped base during the apply must not end the process.
TEST(Zstd, ABaseShortenedWhileMappedEndsTheDecodeWithAnErrorInsteadOfTheProcess) {
    const Versions v;
    const std::string patch = Frame(v.changed, v.old);
    testsupport::ScratchDir scratch{"zstd-mapped"};
    const std::string path = (scratch.Path() / "base").string();
    testsupport::WriteFile(path, v.old);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const engine::MappedFile base = engine::MappedFile::ForReading(fd, v.old.size(), path);
    // The file is cut after it was mapped: the mapping keeps its length, but touching its pages
    // now raises SIGBUS.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0); // every page of the mapping is gone now
    std::string out(v.changed.size(), '\0');
    try {
        Zstd::Decode(Bytes(patch), base.Bytes(), std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()),
                     27, "patch");
        // Does not return from the test, so the descriptor is still closed below.
        ADD_FAILURE() << "the decode read a shortened mapping without failing";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cut short while it was read"), std::string::npos) << e.what();
    }
    ::close(fd);
    // The guard is per step: the next decode, from memory, works as ever.
    EXPECT_EQ(Decode(patch, v.changed.size(), v.old), v.changed);
}

TEST(MappedReadGuard, AStepThatTouchesNoLostPageRunsToItsEnd) {
    int value = 0;
    // The step receives its state through the pointer, and true means it ran to its end.
    EXPECT_TRUE(engine::MappedReadGuard::Run([](void* c) { *static_cast<int*>(c) = 7; }, &value));
    EXPECT_EQ(value, 7);
}
