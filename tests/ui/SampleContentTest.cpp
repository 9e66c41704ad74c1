/*
 * Loads two packed sample bundles, instantiates their templates under the test canvas and checks
 * the resulting components after a frame has run. Without MIRTO_SAMPLE_BUNDLES_DIR the whole
 * content compiles to nothing. The fixture registers the component types and creates the event
 * system, then loads the shared bundle ahead of the promo bundle that depends on it. Each test
 * asserts both pointers before calling Show, which dereferences promo unchecked.
 */
#ifdef MIRTO_SAMPLE_BUNDLES_DIR

#include "Core/ui/ButtonDragComponent.h"
#include "Core/ui/TextVerticalGradientTwoColor.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/TextAsset.h"
#include "engine/ui/BitmapFontReader.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"
#include "ui/CarouselUpdate.h"
#include "ui/MouseClick.h"
#include "ui/NewBehaviourScript.h"
#include "ui/OutlineEx.h"
#include "ui/TextSpacing.h"
#include "ui/UiComponentTypes.h"

#include <memory>
#include <string>

using namespace engine;

namespace {

// The sample bundle "Promo" as the packer wrote it, with the "Shared" bundle it depends on.
class SampleContentTest : public uitest::UiTest {
protected:
    SampleContentTest() {
        RegisterUiComponentTypes();
        GameObject::Create("EventSystem").AddComponent<EventSystem>();
        shared = AssetBundle::LoadFromFile(std::string(MIRTO_SAMPLE_BUNDLES_DIR) + "/gameres/shared.unity3d");
        promo = AssetBundle::LoadFromFile(std::string(MIRTO_SAMPLE_BUNDLES_DIR) + "/gameres/promo.unity3d");
    }
    ~SampleContentTest() override {
        // Teardown runs in the reverse order of setup: the objects go while the assets they use
        // are still loaded, then promo, then the bundle it depends on. The null checks cover a
        // load that failed in the constructor.
        engine.DestroyAll();
        if (promo) promo->Unload(true);
        if (shared) shared->Unload(true);
    }

    // Throws on an unknown template name, so the test fails with that name instead of going on
    // with an empty reference. The returned object is owned by the scene and goes away with
    // DestroyAll.
    GameObject& Show(const char* name) {
        AssetRef<ObjectTemplate> tpl = promo->LoadAsset<ObjectTemplate>(name);
        if (!tpl) throw std::runtime_error(std::string("no template ") + name);
        return tpl->Instantiate(canvasObject);
    }

    std::unique_ptr<AssetBundle> shared;
    std::unique_ptr<AssetBundle> promo;
};

} // namespace

TEST_F(SampleContentTest, TheBannerShowsItsFirstEntryAndItsSixImages) {
    ASSERT_TRUE(shared && promo);
    GameObject& banner = Show("Banner");
    engine.RunFrame();
    CarouselUpdate* carousel = banner.GetComponent<CarouselUpdate>();
    ASSERT_NE(carousel, nullptr);
    ASSERT_EQ(carousel->uu.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // A fatal assertion, because the next line dereferences the entry. Names count from 1, so
        // uu[0] must be "banner1" and uu[5] "banner6".
        ASSERT_TRUE(carousel->uu[i]) << i;
        EXPECT_EQ(carousel->uu[i]->Name(), "banner" + std::to_string(i + 1));
    }
    EXPECT_EQ(banner.FindChild("txt_lunbo")->GetComponent<Text>()->GetText(), "Easy, instant withdrawal");
    EXPECT_EQ(banner.FindChild("lunboImage")->GetComponent<Image>()->GetSprite(), carousel->uu[0].Get());
    // The three seconds pass in a single frame, which is enough for the carousel to replace its
    // first text.
    clock->Advance(3);
    engine.RunFrame();
    EXPECT_EQ(carousel->txt_lunbo->GetText(), "No Bot certified assuring only genuine players");
}

TEST_F(SampleContentTest, TheLabelIsSpacedGradedAndOutlined) {
    ASSERT_TRUE(shared && promo);
    GameObject& label = Show("Label");
    engine.RunFrame();
    ASSERT_NE(label.GetComponent<TextSpacing>(), nullptr);
    EXPECT_EQ(label.GetComponent<TextSpacing>()->fSpacing, 6.0f);
    OutlineEx* outline = label.GetComponent<OutlineEx>();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->OutlineWidth, 3);
    Text& text = *label.GetComponent<Text>();
    EXPECT_EQ(text.GetMaterial()->ShaderName(), "OutlineEx_");
    // Masks the two lowest channel bits and wants both set; further channels may be enabled as
    // well.
    EXPECT_EQ(canvas->AdditionalShaderChannels() & 3u, 3u);
    const auto& mesh = text.Mesh().vertices;
    // Six vertices per glyph make 66 here, not the four of a plain quad. Vertices 0 and 2 belong
    // to the first glyph's first triangle, one at its top edge and one at its bottom edge.
    ASSERT_EQ(mesh.size(), 11u * 6u) << "eleven glyphs (no quads for spaces), as triangle lists";
    // Channels are scaled by 255 and rounded: 0.86 gives 219.3, so 219, and 0.25 gives 63.75, so
    // 64.
    EXPECT_EQ(mesh[0].color, (Color32{255, 219, 64, 255})) << "top colour (1, 0.86, 0.25)";
    EXPECT_EQ(mesh[2].color, (Color32{255, 107, 0, 255})) << "bottom colour (1, 0.42, 0)";
    EXPECT_NE(mesh[0].uv2.x, 0.0f) << "the glyph's texture rectangle is recorded";
}

TEST_F(SampleContentTest, TheListButtonsPassTheirDragsToTheListThreeLevelsUp) {
    ASSERT_TRUE(shared && promo);
    GameObject& list = Show("ScrollList");
    engine.RunFrame();
    ScrollRect* scroll = list.GetComponent<ScrollRect>();
    ASSERT_NE(scroll, nullptr);
    auto buttons = list.GetComponentsInChildren<ButtonDragComponent>();
    ASSERT_EQ(buttons.size(), 4u);
    // Compares pointers, so a button bound to some other ScrollRect fails too, and the message
    // names that button.
    for (ButtonDragComponent* b : buttons) EXPECT_EQ(b->ScrollRect.Get(), scroll) << b->GetGameObject().Name();
}

// The description is drawn by the build (the digits rendered from the default face): the table
// follows whatever it says, and every digit has a glyph of its own in the atlas.
TEST_F(SampleContentTest, TheScoreFontTakesTheDescriptionsTable) {
    ASSERT_TRUE(shared && promo);
    AssetRef<TextAsset> description = promo->LoadAsset<TextAsset>("digits_fnt");
    ASSERT_TRUE(description);
    // The expected values come from parsing the same description the font was built from, so
    // redrawn digits need no new numbers here.
    const BitmapFont parsed = BitmapFontReader::Read("digits_fnt", description->Text());
    ASSERT_EQ(parsed.glyphs.size(), 10u);
    GameObject& score = Show("Score");
    engine.RunFrame();
    Text& text = *score.GetComponent<Text>();
    const auto& table = text.GetFont()->CharacterTable();
    ASSERT_EQ(table.size(), 10u);
    const float w = static_cast<float>(parsed.textureWidth), h = static_cast<float>(parsed.textureHeight);
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const BitmapGlyph& g = parsed.glyphs[i];
        EXPECT_EQ(table[i].index, '0' + static_cast<int>(i));
        EXPECT_FLOAT_EQ(table[i].uv.x, static_cast<float>(g.x) / w);
        // The description measures y from the top of the picture, the table from the bottom, hence
        // the 1 minus and the negative height. In a picture 64 high, a glyph at y 16 and 32 high
        // gives uv.y 0.75 and height -0.5, ending at 0.25.
        EXPECT_FLOAT_EQ(table[i].uv.y, 1.0f - static_cast<float>(g.y) / h);
        EXPECT_FLOAT_EQ(table[i].uv.height, -static_cast<float>(g.height) / h);
        EXPECT_EQ(table[i].vert.y, 0.0f);
        if (i > 0) {
            EXPECT_GT(g.x, parsed.glyphs[i - 1].x) << "one cell per digit";
        }
    }
    engine.RunFrame();
    EXPECT_EQ(text.Mesh().vertices.size(), 40u) << "ten digit quads";
}

TEST_F(SampleContentTest, TheClickEffectReadsItsSkeletonFromTheBundle) {
    ASSERT_TRUE(shared && promo);
    GameObject& effect = Show("ClickEffect");
    MouseClick* click = effect.GetComponent<MouseClick>();
    ASSERT_NE(click, nullptr);
    ASSERT_NE(click->skeletonDataAsset, nullptr);
    EXPECT_EQ(click->animationName, "spin");
    EXPECT_NE(click->skeletonDataAsset->FindAnimation("spin"), nullptr);
}

#endif
