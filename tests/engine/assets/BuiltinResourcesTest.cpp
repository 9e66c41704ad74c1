/*
 * Checks BuiltinResources, which hands out templates and assets by path, either registered from
 * code or read from a resources folder. The first test uses only code templates; the others share
 * a fixture that writes a small folder and points the engine's service at it. Look-ups give strong
 * references, and an asset that nothing holds stays loaded until UnloadUnusedAssets is called and
 * a frame has run. Paths leave out file endings, and the requested type decides whether an asset
 * found there fits.
 */
#include "engine/assets/BuiltinResources.h"
#include "engine/runtime/Engine.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(BuiltinResources, InstantiatedTemplatesAreLiveCopiesUnderTheParent) {
    Engine e(std::make_shared<ManualClock>());
    auto& res = e.GetService<BuiltinResources>();
    GameObject& tpl = res.CreateTemplate("LoadView");
    GameObject::Create("Slider", &tpl).AddComponent<Slider>();
    GameObject::Create("txt_proress", &tpl).AddComponent<Text>().SetText("0%");
    // The template and its children are made like ordinary objects, yet stay inactive; only the
    // copy made by Instantiate becomes active.
    EXPECT_FALSE(tpl.ActiveInHierarchy()) << "templates never run";

    auto& canvas = GameObject::Create("Canvas");
    canvas.AddComponent<Canvas>();
    GameObject& view = res.Instantiate("LoadView", &canvas);
    EXPECT_TRUE(view.ActiveInHierarchy());
    EXPECT_EQ(view.Parent(), &canvas);
    auto* slider = view.FindChild("Slider")->GetComponent<Slider>();
    slider->SetValue(1.5f);
    EXPECT_EQ(slider->Value(), 1.0f) << "clamped to the range";
    // The copy has its own components: moving its slider to 1 leaves the template's at 0, so later
    // copies start from the same state.
    EXPECT_EQ(tpl.FindChild("Slider")->GetComponent<Slider>()->Value(), 0.0f);
    EXPECT_EQ(view.FindChild("txt_proress")->GetComponent<Text>()->GetText(), "0%");
    // The static look-up finds the template that was created through the service. For an unknown
    // name it returns null, whereas Instantiate, which returns a reference, has to throw.
    EXPECT_EQ(BuiltinResources::LoadTemplate("LoadView"), &tpl);
    EXPECT_EQ(BuiltinResources::LoadTemplate("Missing"), nullptr);
    EXPECT_THROW(res.Instantiate("Missing", nullptr), std::runtime_error);
}

#include "engine/assets/Material.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/PngCodec.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "engine/core/LogSinks.h"

#include "ScratchDir.h"
#include "TestFiles.h"

namespace {

// Builds the folder anew for each test. A malformed material is always among the files, so every
// test also shows that it does not keep the sound ones from loading.
class ResourcesFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto png = PngCodec::Encode(64, 32, std::vector<uint8_t>(64 * 32 * 4, 9));
        std::string pic(png.begin(), png.end());
        Put("Shared/panel.png", pic);
        // The shader is known by the name declared inside it, "UI/Gray", not by its file name; the
        // material below refers to it that way.
        Put("Shared/gray.shader",
            "shader \"UI/Gray\"\nproperty _Color color 1 1 1 1\nstage fragment\nvoid main() {}\n");
        Put("Hall/Materials/ImageGray_mat.mat.json",
            R"({"shader": "UI/Gray", "color": [0.5, 0.5, 0.5, 1],
                "properties": {"_MainTex": {"texture": {"asset": "panel", "type": "texture", "bundle": "Shared"}}}})");
        Put("Hall/icons.png", pic);
        // The sidecar cuts the 64 by 32 picture into a left and a right half, each 32 wide. bg.png
        // gets no sidecar, to cover the other case.
        Put("Hall/icons.sprite.json",
            R"({"sprites": [{"name": "btn_ok", "rect": [0, 0, 32, 32]}, {"name": "btn_no", "rect": [32, 0, 32, 32]}]})");
        Put("Hall/bg.png", pic);
        Put("Hall/rules.txt", "be nice");
        // The parent is given as a position in the list, so 0 puts "Buttons" under "Lobby".
        Put("Hall/Lobby.prefab.json", R"({"objects": [{"name": "Lobby"}, {"name": "Buttons", "parent": 0}]})");
        Put("Hall/broken.mat.json", "{not json");
        m_Res.SetResourcesFolder((m_Dir / "Resources").string());
    }
    void Put(const std::string& path, const std::string& data) {
        testsupport::WriteFile(m_Dir / "Resources" / path, data);
    }

    // The order matters: m_Res is taken from m_Engine, so the engine must be declared first. The
    // folder, declared before both, is removed only after the engine is gone.
    testsupport::ScratchDir m_Dir;
    Engine m_Engine{std::make_shared<ManualClock>()};
    BuiltinResources& m_Res = m_Engine.GetService<BuiltinResources>();
};

} // namespace

TEST_F(ResourcesFolderTest, FindsAssetsByPathWithoutEndingsAndByType) {
    auto gray = m_Res.LoadAsset<Material>("Hall/Materials/ImageGray_mat");
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->Name(), "ImageGray_mat");
    EXPECT_EQ(gray->GetColor(), Color(0.5f, 0.5f, 0.5f, 1));
    ASSERT_NE(gray->GetShader(), nullptr) << "shader found by its name";
    EXPECT_EQ(gray->GetShader()->ShaderName(), "UI/Gray");
    ASSERT_NE(gray->MainTexture(), nullptr);
    // The material's reference into "Shared" and a direct look-up must meet in one texture object,
    // not two copies of the picture.
    EXPECT_EQ(gray->MainTexture(), m_Res.LoadAsset<Texture>("Shared/panel").Get());
    EXPECT_EQ(m_Res.FindShader("UI/Gray").Get(), gray->GetShader());
    EXPECT_EQ(BuiltinResources::FindShaderByName("UI/Gray"), gray->GetShader());
    EXPECT_FALSE(m_Res.FindShader("UI/None"));

    // No file is called btn_ok: the path is the sidecar's folder plus the sprite's name.
    auto ok = m_Res.LoadAsset<Sprite>("Hall/btn_ok");
    ASSERT_TRUE(ok) << "a sprite cut by a sidecar of another picture";
    EXPECT_EQ(ok->GetRect(), Rect(0, 0, 32, 32));
    auto bg = m_Res.LoadAsset<Sprite>("Hall/bg");
    ASSERT_TRUE(bg) << "a picture without a sidecar is a whole sprite";
    EXPECT_EQ(bg->GetRect(), Rect(0, 0, 64, 32));
    EXPECT_EQ(m_Res.LoadAsset<TextAsset>("Hall/rules")->Text(), "be nice");
    EXPECT_FALSE(m_Res.LoadAsset<Material>("Hall/rules")) << "another type";
    EXPECT_TRUE(m_Res.LoadAsset("Hall/rules")) << "any type";

    // Prefabs from the folder go through the same Instantiate call as templates made in code.
    GameObject& lobby = m_Res.Instantiate("Hall/Lobby", nullptr);
    EXPECT_EQ(lobby.Name(), "Lobby");
    EXPECT_NE(lobby.FindChild("Buttons"), nullptr);
}

TEST_F(ResourcesFolderTest, CodeRegisteredAssetsComeFirst) {
    // The folder holds a material at this very path, so getting back this object shows that
    // registration wins over the file.
    auto& mat = m_Res.RegisterAsset("Hall/Materials/ImageGray_mat", std::make_unique<Material>("ImageGray_mat"));
    EXPECT_EQ(m_Res.LoadAsset<Material>("Hall/Materials/ImageGray_mat").Get(), &mat);
    m_Res.RegisterAsset("Code/outline", std::make_unique<Shader>("outline", "OutlineEx_"));
    // The shader has two names: the asset is "outline", but FindShader goes by "OutlineEx_".
    EXPECT_EQ(m_Res.FindShader("OutlineEx_")->Name(), "outline");
    GameObject& view = m_Res.CreateTemplate("LoadView");
    auto tpl = m_Res.LoadAsset<ObjectTemplate>("LoadView");
    ASSERT_TRUE(tpl) << "a code template is also the template asset at its path";
    EXPECT_EQ(tpl->Prototype(), &view);
}

TEST_F(ResourcesFolderTest, RefusesPathsLeavingTheFolderAndReportsBrokenFiles) {
    // Placed beside Resources, so that the climbing paths would reach a real file if they were
    // followed.
    testsupport::WriteFile(m_Dir / "secret.txt", "secret");
    // "Hall//rules" and "./Hall/rules" would lead to an existing file once tidied up, but they are
    // refused as well: a path has to be in its plain form.
    for (const char* path : {"../secret", "/etc/hostname", "Hall/../../secret", "Hall//rules", "./Hall/rules", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(m_Res.LoadAsset<TextAsset>(path));
    }
    ScopedLogCapture log;
    EXPECT_FALSE(m_Res.LoadAsset<Material>("Hall/broken"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "broken.mat.json"));
}

TEST_F(ResourcesFolderTest, UnloadUnusedAssetsFreesWhatNothingHolds) {
    AssetRef<Material> held = m_Res.LoadAsset<Material>("Hall/Materials/ImageGray_mat");
    // The weak reference outlives the temporary strong one, so nothing holds the text when the
    // sweep runs. The texture differs: the held material still refers to it.
    WeakRef<TextAsset> rules = m_Res.LoadAsset<TextAsset>("Hall/rules").Get();
    WeakRef<Texture> panel = held->MainTexture();
    m_Res.UnloadUnusedAssets();
    m_Engine.RunFrame();
    EXPECT_FALSE(rules);
    EXPECT_TRUE(held && panel) << "held, and what it holds";
    EXPECT_TRUE(m_Res.LoadAsset<TextAsset>("Hall/rules")) << "read again on the next look-up";
}
