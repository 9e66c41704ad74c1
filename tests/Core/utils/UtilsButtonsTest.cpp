/*
 * Tests the button helpers in Utils on a small panel, with the grey material served from a bundle
 * in bundle mode. SetButtonStateEnable switches the buttons below an object first and then greys
 * the active images, so a failed material load still leaves the buttons switched. Null objects and
 * objects without a button are logged and otherwise left alone.
 */
#include "../assets/RegistryFixture.h"

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

using assettest::RegistryTest;
using engine::LogLevel;

namespace {

class UtilsButtonsTest : public RegistryTest {
protected:
    // The three objects split the cases: root has a button but no image, child an image but no
    // button, and hidden has both. Root must be declared first because the others are parented to
    // it while the members are initialised.
    engine::GameObject& root = engine::GameObject::Create("panel");
    engine::GameObject& child = engine::GameObject::Create("ok", &root);
    engine::GameObject& hidden = engine::GameObject::Create("hidden", &root);
    engine::Button& rootButton = root.AddComponent<engine::Button>();
    engine::Button& hiddenButton = hidden.AddComponent<engine::Button>();
    engine::Image& childImage = child.AddComponent<engine::Image>();
    engine::Image& hiddenImage = hidden.AddComponent<engine::Image>();

    void SetUp() override {
        RegistryTest::SetUp();
        hidden.SetActive(false);
        // The bundle is put in place before bundle mode starts, and the base SetUp has to run
        // before either step.
        WriteBundle("gameres/hall/materials.unity3d");
        InitializeBundleMode();
    }
};

} // namespace

TEST_F(UtilsButtonsTest, DisablingGreysActiveImagesAndDisablesEveryButton) {
    Utils::SetButtonStateEnable(&root, false);
    EXPECT_FALSE(rootButton.Enabled());
    EXPECT_FALSE(hiddenButton.Enabled()) << "inactive buttons too";
    // Loads the material by the same bundle and name as the helper, so the images can be compared
    // by pointer. The count of 1 below shows that this second request did not load the bundle
    // again.
    auto gray = MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat");
    ASSERT_TRUE(gray && gray->material);
    EXPECT_EQ(childImage.MaterialRef().Get(), gray->material.Get());
    EXPECT_NE(hiddenImage.MaterialRef().Get(), gray->material.Get()) << "inactive images are skipped";
    EXPECT_EQ(Count("gameres/hall/materials.unity3d"), 1) << "served from the material cache";

    Utils::SetButtonStateEnable(&root, true, false);
    EXPECT_TRUE(rootButton.Enabled());
    EXPECT_EQ(childImage.MaterialRef().Get(), gray->material.Get()) << "nothing restores the material";
}

TEST_F(UtilsButtonsTest, AbsentObjectsAndObjectsWithoutButtonsAreReportedAndLeftAlone) {
    Utils::SetButtonStateEnable(nullptr, false);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "btn is null"));
    Utils::SetButtonStateEnable(&child, false);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "无button组件"));
    EXPECT_FALSE(childImage.MaterialRef()) << "nothing greyed";

    Utils::OnSetButtonStatusEnable(&rootButton, false);
    // This helper changes whether the button is interactable, a different switch from the Enabled
    // state tested above.
    EXPECT_FALSE(rootButton.Interactable());
    // No expectation follows: the test passes if the null call simply returns.
    Utils::OnSetButtonStatusEnable(nullptr, true);
}

TEST_F(UtilsButtonsTest, AMissingGreyMaterialEndsTheGreyingWithALoggedErrorNotARaisedOne) {
    MaterialManager::LoadMaterial("Hall/Elsewhere", "ImageGray_mat");
    EXPECT_NO_THROW(Utils::SetButtonStateEnable(&root, false));
    EXPECT_FALSE(rootButton.Enabled()) << "the buttons were switched first";
    // Lets a frame pass before the log is searched for the error.
    engine.RunFrame();
    EXPECT_TRUE(log->Contains(LogLevel::Error, "grey button material"));
}
