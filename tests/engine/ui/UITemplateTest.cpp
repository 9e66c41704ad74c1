/*
 * Builds a panel of widgets from a JSON template and checks that fields, asset references and
 * references between objects arrive on the live components. The text is parsed into a document, an
 * ObjectTemplate joins it to an asset resolver, and Instantiate makes the objects under the
 * canvas. Two copies of one template show that references stay within their own copy. Sizes and
 * meshes are read only after a rebuild.
 */
#include "engine/assets/ComponentRegistry.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include "UiTestFixture.h"

using namespace engine;

namespace {

// A panel with an image background, a slider with its fill, a bitmap-font label, a button whose
// click presses another button, and an input field showing its text in a child label.
constexpr const char* PANEL = R"({"format": 1, "objects": [
  {"name": "Panel", "parent": -1, "components": [
     {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-100, -200]}},
     {"type": "Image", "fields": {"sprite": {"asset": "panel", "type": "sprite"}, "type": 1, "color": [1, 0, 0, 1]}}]},
  {"name": "Slider", "parent": 0, "components": [
     {"type": "RectTransform", "fields": {"sizeDelta": [200, 20]}},
     {"type": "Slider", "fields": {"fill": {"object": "Slider/Fill"}, "value": 0.5}}]},
  {"name": "Fill", "parent": 1, "components": [{"type": "RectTransform", "fields": {"sizeDelta": [0, 0]}}, {"type": "Image"}]},
  {"name": "Label", "parent": 0, "components": [
     {"type": "Text", "fields": {"text": "AB", "font": {"asset": "fixture", "type": "font"}, "fontSize": 10, "alignment": 4}}]},
  {"name": "Ok", "parent": 0, "components": [
     {"type": "Button", "fields": {"onClick": [{"object": "Other", "component": "Button", "method": "Press"}]}}]},
  {"name": "Other", "parent": 0, "components": [{"type": "Button"}]},
  {"name": "Name", "parent": 0, "components": [
     {"type": "InputField", "fields": {"text": "hi", "textComponent": {"object": "Name/Text", "component": "Text"}}}]},
  {"name": "Text", "parent": 6, "components": [{"type": "Text"}]}
]})";

class UITemplateTest : public uitest::UiTest {
protected:
    Texture texture{"atlas", 32, 32, std::vector<uint8_t>(32 * 32 * 4, 255)};
    // The 8 wide border on every side is what cuts the sliced image into nine parts.
    Sprite sprite{"panel", AssetRef<Texture>(&texture), {0, 0, 32, 32}, {0.5f, 0.5f}, {8, 8, 8, 8}};
    // The font asset takes raw bytes. The text is a plain pointer, so its length has to be
    // counted, and the count leaves out the terminating null.
    Font font{"fixture", FontFormat::BitmapFont,
              std::vector<uint8_t>(uitest::FIXTURE_FONT,
                                   uitest::FIXTURE_FONT + std::char_traits<char>::length(uitest::FIXTURE_FONT))};
    // Looks only at the asset's name, not at the requested type, and answers an unknown name with
    // an empty reference. The pointers lead to this fixture's own members, so the assets must
    // outlive what is built from them.
    ObjectTemplate::AssetResolver resolve = [this](const TemplateAssetKey& key) {
        if (key.asset == "panel") return AssetRef<Asset>(&sprite);
        if (key.asset == "fixture") return AssetRef<Asset>(&font);
        return AssetRef<Asset>();
    };
};

} // namespace

TEST_F(UITemplateTest, ATemplateCarryingWidgetsIsInstantiatedWithItsFieldsAndReferences) {
    // Templates name components by these strings, so a type missing from the registry is reported
    // here by name before the template is tried.
    for (const char* type : {"RectTransform", "Canvas", "CanvasScaler", "Text", "Image", "RawImage", "Slider", "Button",
                             "ScrollRect", "InputField", "EventSystem", "Camera"})
        EXPECT_NE(ComponentRegistry::Instance().Find(type), nullptr) << type;

    ObjectTemplate tpl("Panel", TemplateDocument::Parse(PANEL, "Panel.prefab.json"), resolve);
    GameObject& panel = tpl.Instantiate(canvasObject);
    // Made before anything is checked, so that a reference leaking into the other copy would show
    // below.
    GameObject& copy = tpl.Instantiate(canvasObject);
    Rebuild();

    Image& background = *panel.GetComponent<Image>();
    EXPECT_EQ(background.GetSprite(), &sprite);
    EXPECT_EQ(background.Type(), ImageType::Sliced);
    // The anchors span the whole canvas and sizeDelta is added to that: 1080 - 100 = 980 and 1920
    // - 200 = 1720.
    EXPECT_EQ(background.GetRectTransform().Size(), Vector2(980, 1720));
    // Nine slices with four vertices each, none shared between neighbours.
    EXPECT_EQ(background.Mesh().vertices.size(), 9u * 4);
    EXPECT_EQ(background.Mesh().vertices[0].color, Color32(255, 0, 0, 255));

    Slider& slider = *panel.FindChild("Slider")->GetComponent<Slider>();
    EXPECT_EQ(slider.Value(), 0.5f);
    EXPECT_EQ(slider.FillRect(), panel.FindChild("Slider/Fill")->GetComponent<RectTransform>());
    // The template gives the fill a zero sizeDelta, so this size is the slider's doing: 0.5 of the
    // 200 width at the full height of 20.
    EXPECT_EQ(slider.FillRect()->Size(), Vector2(100, 20));

    Text& label = *panel.FindChild("Label")->GetComponent<Text>();
    ASSERT_EQ(label.Mesh().vertices.size(), 8u) << "the font asset's glyph table";
    // The line is 13 wide and 12 high, so it starts at (-6.5, 6), and A's offsets of 1 move the
    // corner to (-5.5, 5).
    EXPECT_EQ(label.Mesh().vertices[0].position, Vector3(-5.5f, 5, 0)) << "middle centre in a 100 x 100 rectangle";

    // The two listeners add different amounts so that the sum tells who was reached: 1 for the
    // same copy, 10 for the other one, 11 for both and 0 for a binding that leads nowhere.
    int pressed = 0;
    panel.FindChild("Other")->GetComponent<Button>()->onClick.AddListener([&] { ++pressed; });
    copy.FindChild("Other")->GetComponent<Button>()->onClick.AddListener([&] { pressed += 10; });
    panel.FindChild("Ok")->GetComponent<Button>()->Press();
    EXPECT_EQ(pressed, 1) << "the binding reaches the other button of the same copy";

    // Taken from the second copy, so its references are proved as well as the first one's.
    InputField& field = *copy.FindChild("Name")->GetComponent<InputField>();
    EXPECT_EQ(field.TextComponent(), copy.FindChild("Name/Text")->GetComponent<Text>());
    EXPECT_EQ(field.TextComponent()->GetText(), "hi");
}

TEST_F(UITemplateTest, UnknownWidgetFieldsAreRefusedNamingThem) {
    const char* doc = R"({"format": 1, "objects": [{"name": "X", "parent": -1, "components": [
        {"type": "Text", "fields": {"colour": [1, 1, 1, 1]}}]}]})";
    // Parsing stays outside the try block: the document itself is well formed, and the refusal has
    // to come from Instantiate, where fields meet the component type.
    ObjectTemplate tpl("X", TemplateDocument::Parse(doc, "X.prefab.json"), resolve);
    try {
        tpl.Instantiate(canvasObject);
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
        // The message must name the offending field, or the author of a template could not find
        // the mistake.
        EXPECT_NE(std::string(e.what()).find("colour"), std::string::npos) << e.what();
    }
}
