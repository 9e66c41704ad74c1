/*
 * Checks the static state of Utils: that Reset clears it, that the reflection and progress hooks
 * pass on what they are given, and that md5file digests a file. The values are static, so they
 * outlast a single test. ExpectInitialState describes the start values once and is used both
 * before the changes and after Reset.
 */
#include "Core/utils/Utils.h"
#include "support/ScratchDir.h"

#include "UtilsTestAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// A new static is covered only if it gets a check here and a changed value in the Reset test.
void ExpectInitialState() {
    EXPECT_FALSE(Utils::IsUpdate);
    EXPECT_FALSE(Utils::Reflect.IsSet());
    EXPECT_FALSE(Utils::OnUpdate);
    EXPECT_FALSE(Utils::OnFixUpdate);
    EXPECT_FALSE(Utils::OnViewUpdate);
    EXPECT_FALSE(Utils::DownLoadGameFiles);
    EXPECT_FALSE(Utils::OnDownLoadGameFiles);
    EXPECT_FALSE(Utils::OnApplicationPauseCallBack);
    EXPECT_FALSE(Utils::version.has_value());
    EXPECT_TRUE(UtilsTestAccess::UnRegisterEventActions().empty());
    EXPECT_TRUE(UtilsTestAccess::ServerCardValueSprite().empty());
}

TEST(UtilsTest, ResetRestoresEveryStaticToItsStartValue) {
    // Checked before anything changes, so the values expected after Reset are known to be the real
    // start values.
    ExpectInitialState();

    // From here on, each value that ExpectInitialState looks at is changed, so one that Reset left
    // out would show.
    Utils::IsUpdate = true;
    Utils::Reflect += [](const std::string&) { return engine::HotObject{}; };
    Utils::OnUpdate = [](float) {};
    Utils::OnFixUpdate = [] {};
    Utils::OnViewUpdate = [] {};
    Utils::DownLoadGameFiles = [](const std::string&, std::function<void()>) {};
    Utils::OnDownLoadGameFiles = [](ProgressCallback) {};
    Utils::OnApplicationPauseCallBack = [](bool) {};
    Utils::version = Version{};
    UtilsTestAccess::UnRegisterEventActions().push_back([] {});
    UtilsTestAccess::ServerCardValueSprite()[1] = "Card101";

    Utils::Reset();
    ExpectInitialState();
}

TEST(UtilsTest, ReflectHookCreatesObjectsThroughTheLastAppendedReflector) {
    // Static because the created HotObject keeps a pointer to its type.
    static engine::HotType startUp{"HotFix.Script.StartUp", [] { return std::make_shared<int>(42); }, {}};
    std::vector<std::string> asked;
    Utils::Reflect += [&](const std::string& name) {
        asked.push_back(name);
        return engine::HotObject{};
    };
    Utils::Reflect += [&](const std::string& name) {
        asked.push_back(name);
        return name == startUp.fullName ? engine::HotObject{startUp.factory(), &startUp} : engine::HotObject{};
    };
    // Both reflectors are asked, in the order they were added, and the answer of the last one is
    // returned, so asked has two entries after this one call.
    engine::HotObject made = Utils::Reflect("HotFix.Script.StartUp");
    ASSERT_TRUE(made);
    EXPECT_EQ(made.type, &startUp);
    EXPECT_EQ(*std::static_pointer_cast<int>(made.instance), 42);
    EXPECT_EQ(asked.size(), 2u);
    // The last reflector answers an unknown name with an empty object, and that is what the caller
    // gets.
    EXPECT_FALSE(Utils::Reflect("Unknown.Class"));
}

TEST(UtilsTest, ProgressHookHandsTheCallbackOn) {
    ProgressCallback stored;
    // The hook stores the callback and does not run it, so the test can report progress later,
    // after the hook has returned.
    Utils::OnDownLoadGameFiles = [&](ProgressCallback cb) { stored = std::move(cb); };
    float last = -1;
    Utils::OnDownLoadGameFiles([&](const std::string&, const std::string&, float f) { last = f; });
    ASSERT_TRUE(stored);
    stored("files.txt", "", 0.25f);
    EXPECT_FLOAT_EQ(last, 0.25f);
}

TEST(UtilsTest, Md5FileGivesTheLowerCaseDigestOfTheFile) {
    const testsupport::ScratchDir scratch("utils-md5");
    const auto path = scratch / "abc.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // md5file reads it. Binary mode keeps it at exactly three bytes.
    std::ofstream(path, std::ios::binary) << "abc";
    EXPECT_EQ(Utils::md5file(path.string()), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
