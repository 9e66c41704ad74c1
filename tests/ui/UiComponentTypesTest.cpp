/*
 * Checks that the UI components can be found by name and built from a template with their stored
 * fields, references and event bindings. The fixture registers the types and supplies the one
 * asset the template asks for. The test then parses the JSON, instantiates it under the canvas and
 * reads the components back, without running a frame, so all it checks is in place once
 * instantiation returns. After that it clones one object and fires the events of another.
 */
#include "ui/UiComponentTypes.h"

#include "Core/ui/ButtonDragComponent.h"
#include "Core/ui/TextVerticalGradientTwoColor.h"
#include "engine/assets/ComponentRegistry.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/LogSinks.h"
#include "engine/skeleton/SkeletonFixture.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTestFixture.h"
#include "ui/MouseClick.h"
#include "ui/OutlineEx.h"
#include "ui/TextSpacing.h"
#include "ui/TextSpacingEx.h"

#include <string>

using namespace engine;

namespace {

// One object per registered type, with the fields a scene would set, and an input field whose
// events are bound to the logging component.
constexpr const char* EVERYTHING = R"({"format": 1, "objects": [
  {"name": "Root", "parent": -1, "components": [{"type": "RectTransform"}, {"type": "FullScreenManager"},
     {"type": "EventSystemValue"}, {"type": "Rotate"}]},
  {"name": "Label", "parent": 0, "components": [
     {"type": "TextSpacing", "fields": {"fSpacing": 2.5}},
     {"type": "TextSpacingEx", "fields": {"spacing_x": 4}},
     {"type": "TextVerticalGradientTwoColor", "fields": {"colorTop": [0, 0, 1, 1], "colorBottom": [1, 1, 0, 1]}},
     {"type": "OutlineEx", "fields": {"OutlineColor": [0, 1, 0, 1], "OutlineWidth": 5}}]},
  {"name": "Clicks", "parent": 0, "components": [
     {"type": "MouseClick", "fields": {"skeletonDataAsset": {"asset": "arm", "type": "text"}, "animationName": "turn"}}]},
  {"name": "Name", "parent": 0, "components": [
     {"type": "InputField", "fields": {"onValueChanged": [{"object": "Name", "component": "Sample", "method": "OnValueChange"}],
                                       "onEndEdit": [{"object": "Name", "component": "Sample", "method": "OnEndEdit"}]}},
     {"type": "Sample"}]},
  {"name": "View", "parent": 0, "components": [{"type": "ScrollRect"}]},
  {"name": "Content", "parent": 4},
  {"name": "Row", "parent": 5},
  {"name": "Play", "parent": 6, "components": [{"type": "ButtonDragComponent", "fields": {"interactable": false}}]}
]})";

class UiComponentTypesTest : public uitest::UiTest {
protected:
    UiComponentTypesTest() { RegisterUiComponentTypes(); }
    // Held by the fixture because the resolver hands out a reference to this very object; it has
    // to stay alive while the template and its instances use it.
    TextAsset arm{"arm", skeletontest::ARM_SKELETON};
    // Any key other than "arm" gives an empty reference.
    ObjectTemplate::AssetResolver resolve = [this](const TemplateAssetKey& key) {
        return key.asset == "arm" ? AssetRef<Asset>(&arm) : AssetRef<Asset>();
    };
};

} // namespace

TEST_F(UiComponentTypesTest, EveryEffectAndBehaviourIsRegisteredAndCarriedByTemplates) {
    // The list includes CarouselUpdate and NewBehaviourScript, which the template does not use;
    // for these two the lookup is the only check.
    for (const char* type : {"TextSpacing", "TextSpacingEx", "TextVerticalGradientTwoColor", "OutlineEx",
                             "CarouselUpdate", "EventSystemValue", "FullScreenManager", "MouseClick",
                             "NewBehaviourScript", "Rotate", "Sample", "ButtonDragComponent"})
        EXPECT_NE(ComponentRegistry::Instance().Find(type), nullptr) << type;
    // The fixture has already registered everything once. The template is parsed and built after
    // this second call, so the types must still work then.
    RegisterUiComponentTypes(); // registering again is harmless

    ObjectTemplate tpl("Everything", TemplateDocument::Parse(EVERYTHING, "Everything.prefab.json"), resolve);
    GameObject& root = tpl.Instantiate(canvasObject);
    GameObject& label = *root.FindChild("Label");
    // The template lists only the four effects on this object, so the text widget found here was
    // added while the object was being built.
    EXPECT_NE(label.GetComponent<Text>(), nullptr) << "the effects need a text widget";
    EXPECT_EQ(label.GetComponent<TextSpacing>()->fSpacing, 2.5f);
    EXPECT_EQ(label.GetComponent<TextSpacingEx>()->SpacingX(), 4.0f);
    EXPECT_EQ(label.GetComponent<TextVerticalGradientTwoColor>()->colorBottom, (Color{1, 1, 0, 1}));
    EXPECT_EQ(label.GetComponent<OutlineEx>()->OutlineWidth, 5);
    EXPECT_EQ(label.GetComponent<OutlineEx>()->OutlineColor, (Color{0, 1, 0, 1}));
    MouseClick& clicks = *root.FindChild("Clicks")->GetComponent<MouseClick>();
    // The field holds skeleton data, but the template points it at a text asset, so the text has
    // to be parsed on the way. Finding the "turn" animation shows that the contents arrived.
    ASSERT_NE(clicks.skeletonDataAsset, nullptr) << "read from the text asset";
    EXPECT_NE(clicks.skeletonDataAsset->FindAnimation("turn"), nullptr);
    EXPECT_EQ(clicks.animationName, "turn");
    // The path follows the parent numbers in the template: object 7 under 6, 5 and 4.
    ButtonDragComponent& play = *root.FindChild("View/Content/Row/Play")->GetComponent<ButtonDragComponent>();
    EXPECT_FALSE(play.Interactable()) << "the button's own fields come along";
    // The template sets no scroll view for the button; the one it holds is found on an ancestor,
    // three levels up.
    EXPECT_EQ(play.ScrollRect.Get(), root.FindChild("View")->GetComponent<ScrollRect>());

    // A copy of a spaced label keeps the stored spacing, not the one only code sets.
    label.GetComponent<TextSpacingEx>()->SetSpacingY(7);
    // At this moment the source has spacings of 4 and 7. The copy gets the 4, which is a template
    // field, and starts with 0 for the other.
    GameObject& copy = label.Clone(canvasObject);
    EXPECT_EQ(copy.GetComponent<TextSpacingEx>()->SpacingX(), 4.0f);
    EXPECT_EQ(copy.GetComponent<TextSpacingEx>()->SpacingY(), 0.0f);

    // Capturing starts just before the events fire, so messages from building the objects are not
    // in the list.
    ScopedLogCapture logs;
    InputField& name = *root.FindChild("Name")->GetComponent<InputField>();
    // Fired by hand, without typing into the field. The lines in the log prove that the object,
    // component and method names in the template were bound to the handlers on the same object,
    // each event to its own.
    name.onValueChanged.Invoke("ab");
    name.onEndEdit.Invoke("ab");
    EXPECT_EQ((*logs).Messages(LogLevel::Info),
              (std::vector<std::string>{"Sample:OnValueChange[Name] (ab)", "Sample:OnEndEdit[Name] (ab)"}));
}
