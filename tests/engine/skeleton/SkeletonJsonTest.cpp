/*
 * Checks the skeleton JSON reader from both sides: well-formed documents must yield the expected
 * bones, slots, animations and curves, and bad ones must throw SkeletonJsonError with a message
 * that locates the problem. The refusal cases go through ErrorOf, which turns the exception into
 * text, while WithBone and WithTimeline wrap a fragment in an otherwise valid document so that the
 * fragment is what gets refused. The remaining tests cover the size and count limits and reading
 * from disk, where messages must carry the path.
 */
#include "engine/skeleton/SkeletonJson.h"

#include "ScratchDir.h"
#include "SkeletonFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace engine {
namespace {

// Only SkeletonJsonError is caught, so an exception of another type escapes and fails the calling
// test. Accepted input gives "(no error)", which contains none of the expected fragments, so a
// document that should have been refused fails the caller's search.
std::string ErrorOf(const std::string& json) {
    try {
        SkeletonJson::Read(json, "bad.skeleton.json");
    } catch (const SkeletonJsonError& e) {
        return e.what();
    }
    return "(no error)";
}

// One valid bone plus `rest` inside the top-level object.
std::string WithBone(const std::string& rest) { return R"({"bones":[{"name":"root"}])" + rest + "}"; }
// Declares slot "s" on "root" and animation "a" around the fragment, so color timelines have a
// valid target and the error path begins with animations[0].timelines[0]. The argument must be one
// complete timeline object, because it is pasted straight between the array brackets.
std::string WithTimeline(const std::string& timeline) {
    return WithBone(R"(,"slots":[{"name":"s","bone":"root"}],"animations":[{"name":"a","timelines":[)" + timeline +
                    "]}]");
}

TEST(SkeletonJsonTest, ReadsBonesSlotsRegionsEventsAndAnimations) {
    auto data = skeletontest::ArmSkeleton();
    EXPECT_EQ(data->name, "arm.skeleton.json");
    EXPECT_EQ(data->atlas, "Test/Atlas");
    ASSERT_EQ(data->bones.size(), 3u);
    // A parent is stored as an index into the same bones array, not as a name.
    EXPECT_EQ(data->bones[2].parent, 1);
    EXPECT_FLOAT_EQ(data->bones[0].rotation, 90);
    EXPECT_FLOAT_EQ(data->bones[1].length, 2);
    EXPECT_FLOAT_EQ(data->bones[1].scaleX, 1);
    ASSERT_EQ(data->slots.size(), 2u);
    EXPECT_EQ(data->slots[0].attachments.size(), 2u);
    EXPECT_EQ(data->slots[0].attachments[1].sprite, "cape"); // the sprite defaults to the region's name
    EXPECT_FLOAT_EQ(data->slots[0].attachments[0].height, 40);
    ASSERT_EQ(data->animations.size(), 6u);
    const Animation* turn = data->FindAnimation("turn");
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(turn, nullptr);
    EXPECT_FLOAT_EQ(turn->duration, 1); // from its last key
    // The curve sits on the key that starts a segment and shapes the way to the next key, so the
    // first key is the one to look at.
    EXPECT_EQ(data->FindAnimation("grow")->timelines[0].keys[0].curve.GetType(), Curve::Type::Bezier);
    EXPECT_EQ(data->FindAnimation("jump")->timelines[0].keys[0].curve.GetType(), Curve::Type::Stepped);
    EXPECT_EQ(data->FindAnimation("beat")->events.size(), 3u);
}

TEST(SkeletonJsonTest, MalformedOrOutOfBoundsInputIsRefusedNamingThePlace) {
    // The expected text is a fragment that must occur in the message, not the whole message. The
    // JSON is an owned string because several cases are put together at run time.
    struct Case {
        std::string json;
        const char* expected;
    };
    // Similar cases separate different checks. 1e400 does not fit a double and fails while
    // parsing, whereas 1e300 parses and then fails the range check on x. Two keys at time 1 are
    // refused because times must strictly increase, and a duration of 0.5 is refused because a key
    // sits at 1. A parent must be declared earlier, which also rules out cycles and a bone being
    // its own parent.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"{\"bones\":[{\"name\":\"root\"}", "not valid JSON"},
        {"[]", "top level: must be an object"},
        {R"({"bones":[{"name":"a","x":1e400}]})", "not valid JSON (a number out of range)"},
        {"{}", "\"bones\" is missing"},
        {R"({"bones":[]})", "at least one bone"},
        {R"({"bones":{}})", "bones: must be an array"},
        {R"({"bones":[{"name":""}]})", "bones[0].name: must not be empty"},
        {R"({"bones":[{"name":7}]})", "bones[0].name: must be a string"},
        {R"({"bones":[{"name":"a"},{"name":"a"}]})", "bones[1]: the name \"a\" is used twice"},
        {R"({"bones":[{"name":"a","parent":"b"},{"name":"b","parent":"a"}]})",
         "bones[0].parent: \"b\" is not a bone declared before \"a\""},
        {R"({"bones":[{"name":"a","parent":"a"}]})", "\"a\" is not a bone declared before \"a\""},
        {R"({"bones":[{"name":"a","x":1e300}]})", "bones[0].x: must lie in"},
        {R"({"bones":[{"name":"a","length":-1}]})", "bones[0].length: must lie in 0.."},
        {R"({"bones":[{"name":"a","rotation":"90"}]})", "bones[0].rotation: must be a number"},
        {WithBone(R"(,"slots":[{"name":"s","bone":"nope"}])"), "slots[0].bone: \"nope\" is not a bone"},
        {WithBone(R"(,"slots":[{"name":"s","bone":"root","color":[1,1,2,1]}])"), "slots[0].color[2]: must lie in 0..1"},
        {WithBone(R"(,"slots":[{"name":"s","bone":"root","color":[1,1,1]}])"), "slots[0].color: must be an array of 4"},
        {WithBone(R"(,"slots":[{"name":"s","bone":"root","attachment":"x"}])"),
         "slots[0].attachment: \"x\" is not one of the slot's regions"},
        {WithBone(R"(,"slots":[{"name":"s","bone":"root","regions":[{"name":"r","width":-2}]}])"),
         "slots[0].regions[0].width"},
        {WithBone(R"(,"events":[{"name":"e","int":1.5}])"), "events[0].int: must be an integer"},
        {WithTimeline(R"({"type":"spin","bone":"root","keys":[{"value":[1]}]})"),
         "animations[0].timelines[0].type: \"spin\" is not"},
        {WithTimeline(R"({"type":"rotate","bone":"x","keys":[{"value":[1]}]})"),
         "timelines[0].bone: \"x\" is not a bone"},
        {WithTimeline(R"({"type":"color","slot":"x","keys":[{"value":[1,1,1,1]}]})"),
         "timelines[0].slot: \"x\" is not a slot"},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[]})"), "a timeline needs at least one key"},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[{"value":[1,2]}]})"),
         "keys[0].value: must be an array of 1"},
        {WithTimeline(R"({"type":"translate","bone":"root","keys":[{"value":[1]}]})"), "must be an array of 2"},
        {WithTimeline(R"({"type":"color","slot":"s","keys":[{"value":[1,1,1,-1]}]})"),
         "keys[0].value[3]: must lie in 0..1"},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[{"time":1,"value":[1]},{"time":1,"value":[2]}]})"),
         "keys[1].time: key times must increase"},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[{"time":-1,"value":[1]}]})"),
         "keys[0].time: must lie in 0..3600"},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[{"time":4000,"value":[1]}]})"), "must lie in 0..3600"},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[{"value":[1],"curve":"bouncy"}]})"),
         "keys[0].curve: \"bouncy\""},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[{"value":[1],"curve":[1.5,0,0.5,1]}]})"),
         "keys[0].curve[0]: must lie in 0..1"},
        {WithTimeline(R"({"type":"rotate","bone":"root","keys":[{"value":[1],"curve":[0,0,1]}]})"),
         "keys[0].curve: must be"},
        {WithBone(
             R"(,"animations":[{"name":"a","duration":0.5,"timelines":[{"type":"rotate","bone":"root","keys":[{"time":1,"value":[0]}]}]}])"),
         "animations[0].duration: ends before its last key at 1 s"},
        {WithBone(R"(,"animations":[{"name":"a","events":[{"name":"missing"}]}])"),
         "animations[0].events[0].name: \"missing\" is not an event"},
        {WithBone(R"(,"animations":[{"name":"a"},{"name":"a"}])"), "animations[1]: the name \"a\" is used twice"},
        {R"({"bones":[{"name":")" + std::string(300, 'n') + R"("}]})", "longer than 256 bytes"},
        {std::string(40, '[') + std::string(40, ']'), "nested deeper than 16 levels"},
        {R"({"bones":[{"name":"a\u0000b"}],"slots":[{"name":"s","bone":"a\nb"}]})", "\"a\\x0Ab\" is not a bone"},
    };
    for (const Case& c : cases) {
        // The trace is cut to 200 characters because the overlong-name case alone holds more than
        // 300.
        SCOPED_TRACE(c.json.substr(0, 200));
        const std::string error = ErrorOf(c.json);
        // The source name that ErrorOf passed in must appear in each refusal.
        EXPECT_NE(error.find("skeleton bad.skeleton.json: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // A message stays on one line even when a name from the input contains a line break: the
        // last case's "a\nb" is shown as a\x0Ab.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(SkeletonJsonTest, SizeAndCountLimitsAreEnforced) {
    // Spaces alone are not valid JSON either, so finding "larger than" shows that the size, one
    // byte over the limit, is what gets reported.
    EXPECT_NE(ErrorOf(std::string(SkeletonJson::Limits::MAX_BYTES + 1, ' ')).find("larger than"), std::string::npos);

    std::string bones = R"({"bones":[{"name":"b0"})";
    // The bound is inclusive and b0 is already there, which makes 513 bones against a limit of
    // 512. Each bone names the one before it as its parent, so the count is the only rule broken.
    for (size_t i = 1; i <= SkeletonJson::Limits::MAX_BONES; ++i)
        bones += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string(i - 1) + "\"}";
    EXPECT_NE(ErrorOf(bones + "]}").find("bones: more than 512 entries"), std::string::npos);

    // A long chain within the limit is walked without recursion.
    std::string chain = R"({"bones":[{"name":"b0"})";
    // With the strict bound, b0 plus 511 more gives exactly 512 bones, the largest count accepted.
    for (size_t i = 1; i < SkeletonJson::Limits::MAX_BONES; ++i)
        chain += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string(i - 1) + R"(","x":1})";
    auto data = SkeletonJson::Read(chain + "]}", "chain");
    // The last of 512 bones has index 511, so its parent is 510.
    EXPECT_EQ(data->bones.back().parent, static_cast<int>(SkeletonJson::Limits::MAX_BONES) - 2);
}

TEST(SkeletonJsonTest, TheSampleSkeletonReads) {
    // Starts from this source file's folder as the compiler recorded it and climbs three levels,
    // so moving the test or the sample breaks the lookup.
    const auto path =
        std::filesystem::path(__FILE__).parent_path() / "../../../examples/content/bundles/Promo/coin.skeleton.json";
    auto data = SkeletonJson::ReadFile(path.string());
    EXPECT_EQ(data->bones.size(), 3u);
    EXPECT_EQ(data->animations.size(), 2u);
    EXPECT_FLOAT_EQ(data->FindAnimation("drop")->duration, 0.6f);
}

TEST(SkeletonJsonTest, ReadFileNamesThePathInItsErrors) {
    testsupport::ScratchDir dir;
    const std::string good = (dir / "arm.skeleton.json").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(good, std::ios::binary) << skeletontest::ARM_SKELETON;
    EXPECT_EQ(SkeletonJson::ReadFile(good)->bones.size(), 3u);

    const std::string missing = (dir / "missing.skeleton.json").string();
    try {
        SkeletonJson::ReadFile(missing);
        // Reached only if nothing was thrown. FAIL records a failure and returns from the test, so
        // the catch block does not see it.
        FAIL();
    } catch (const SkeletonJsonError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    const std::string big = (dir / "big.skeleton.json").string();
    // Ten bytes over the limit: a file is refused with the same exception type as an oversized
    // string.
    std::ofstream(big, std::ios::binary) << std::string(SkeletonJson::Limits::MAX_BYTES + 10, ' ');
    EXPECT_THROW(SkeletonJson::ReadFile(big), SkeletonJsonError);
}

} // namespace
} // namespace engine
