/*
 * Checks skeleton playback through Utils::OnPlaySpine, running the same tests for SkeletonGraphic
 * and SkeletonAnimation. A call starts an animation, attaches a completion handler to the
 * skeleton's animation state and records how to detach it in a static list that UtilsTestAccess
 * exposes. Utils::UnRegisterAll detaches the handlers and empties that list. Tests play time with
 * RunSeconds and count the callbacks.
 */
#include "Core/utils/Utils.h"

#include "UtilsTestAccess.h"

#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/skeleton/SkeletonJson.h"
#include "engine/ui/SkeletonGraphic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// "wave" lasts 1 second and "bow" 0.5, taken from their last keys. The callback counts below
// follow from these lengths.
constexpr const char* SKELETON = R"({
  "bones": [ { "name": "root" }, { "name": "arm", "parent": "root", "length": 3 }, { "name": "hand", "parent": "arm" } ],
  "animations": [
    { "name": "wave", "timelines": [ { "type": "rotate", "bone": "arm",
        "keys": [ { "time": 0, "value": [0] }, { "time": 1, "value": [45] } ] } ] },
    { "name": "bow", "timelines": [ { "type": "translate", "bone": "root",
        "keys": [ { "time": 0, "value": [0, 0] }, { "time": 0.5, "value": [0, -2] } ] } ] }
  ]
})";

// The UI widget and the scene component play alike.
template <class Spine>
class UtilsSpineTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    // The skeleton data is set as the component is made, before a frame can run without it.
    Spine& spine = [this]() -> Spine& {
        auto& s = engine::GameObject::Create("spine").AddComponent<Spine>();
        s.skeletonDataAsset = engine::SkeletonJson::Read(SKELETON, "utils.skeleton.json");
        return s;
    }();

    void RunSeconds(double seconds, int fps = 30) {
        // Adding 0.5 rounds to whole frames: half a second at 30 frames per second gives 15.
        const int frames = static_cast<int>(seconds * fps + 0.5);
        for (int i = 0; i < frames; ++i) {
            clock->Advance(1.0 / fps);
            engine.RunFrame();
        }
    }
};

using SpineTypes = ::testing::Types<engine::SkeletonGraphic, engine::SkeletonAnimation>;
TYPED_TEST_SUITE(UtilsSpineTest, SpineTypes);

TYPED_TEST(UtilsSpineTest, LoopingCallbackRunsAtEveryLoopUntilUnRegisterAll) {
    int f = 0;
    // The fixture is a template, so its members have to be named through this.
    Utils::OnPlaySpine(&this->spine, "wave", true, [&] { ++f; });
    EXPECT_EQ(this->spine.GetAnimationState().GetCurrent(0)->animation->name, "wave");
    this->RunSeconds(3.0);
    // Three seconds of a one second loop complete three times.
    EXPECT_EQ(f, 3);
    Utils::UnRegisterAll();
    // Two more loops pass, which would raise f to 5 if the handler were still attached.
    this->RunSeconds(2.0);
    EXPECT_EQ(f, 3);
    EXPECT_EQ(this->spine.GetAnimationState().CompleteHandlerCount(), 0u);
}

TYPED_TEST(UtilsSpineTest, SecondCallAddsAHandlerAndBothRunAtItsCompletion) {
    std::vector<std::string> calls;
    Utils::OnPlaySpine(&this->spine, "wave", false, [&] { calls.push_back("f"); });
    Utils::OnPlaySpine(&this->spine, "bow", false, [&] { calls.push_back("g"); });
    // Half a second completes "bow" but would not complete "wave". So f, given with "wave", runs
    // here because its handler belongs to the whole animation state and not to one animation.
    this->RunSeconds(0.5);
    EXPECT_EQ(calls, (std::vector<std::string>{"f", "g"}));
    this->RunSeconds(1.0);
    EXPECT_EQ(calls.size(), 2u); // a one-shot completes once
    // The detach actions stay recorded after the callbacks have run; a finished one-shot does not
    // remove its own.
    EXPECT_EQ(UtilsTestAccess::UnRegisterEventActions().size(), 2u);
}

TYPED_TEST(UtilsSpineTest, AbsentSkeletonFailsBeforeAnythingIsRecordedAndAnUnknownNameIsLogged) {
    EXPECT_THROW(Utils::OnPlaySpine(engine::WeakRef<TypeParam>{}, "wave"), engine::MissingReferenceError);
    // This component exists but has no skeleton data, which is refused with the same error as an
    // empty reference.
    auto& bare = engine::GameObject::Create("bare").AddComponent<TypeParam>();
    EXPECT_THROW(Utils::OnPlaySpine(&bare, "wave"), engine::MissingReferenceError);
    EXPECT_TRUE(UtilsTestAccess::UnRegisterEventActions().empty());

    engine::ScopedLogCapture capture;
    Utils::OnPlaySpine(&this->spine, "dance"); // no callback: the handler skips it
    // An unknown animation name is only logged, unlike an absent skeleton, which throws.
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "animation not found: \"dance\""));
    this->RunSeconds(1.0);

    // Detaching after the skeleton is gone is harmless.
    this->engine.DestroyAll();
    Utils::UnRegisterAll();
    EXPECT_TRUE(UtilsTestAccess::UnRegisterEventActions().empty());
}

} // namespace
