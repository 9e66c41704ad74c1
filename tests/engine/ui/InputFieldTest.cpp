/*
 * Checks how an input field edits its text and when an edit ends; typed text is queued in the
 * input and handled by running a frame. The fixture's listeners collect the change and end-edit
 * events, so tests can compare what was reported as well as the final text. The last test is about
 * a slider's fill and leaves the field alone.
 */
#include "engine/ui/InputField.h"

#include "UiTestFixture.h"
#include "engine/input/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <string>
#include <vector>

using namespace engine;

namespace {
class InputFieldTest : public uitest::UiTest {
protected:
    InputFieldTest() {
        GameObject::Create("EventSystem").AddComponent<EventSystem>();
        GameObject& o = Widget("Name", {300, 40});
        field = &o.AddComponent<InputField>();
        label = &Widget("Text", {300, 40}, &o).AddComponent<Text>();
        label->SetFont(uitest::FixtureFont());
        field->SetTextComponent(label);
        field->onValueChanged.AddListener([this](const std::string& s) { changes.push_back(s); });
        field->onEndEdit.AddListener([this](const std::string& s) { ends.push_back(s); });
    }
    void Type(const std::string& s) {
        Input::AddText(s);
        engine.RunFrame();
    }
    InputField* field = nullptr;
    Text* label = nullptr;
    std::vector<std::string> changes, ends;
};
} // namespace

TEST_F(InputFieldTest, TypedTextGoesInAtTheCaretUntilALineBreakEndsTheEdit) {
    Type("ignored");
    EXPECT_EQ(field->GetText(), "") << "not focused";
    field->ActivateInputField();
    Type("h\xC3\xA9");
    Type("llo");
    field->SetCaretPosition(1);
    // The first backspace removes the h, the second finds nothing before the caret, and X goes in
    // at the start. The whole frame's input is reported as one change.
    Type("\b\bX");
    EXPECT_EQ(field->GetText(), "X\xC3\xA9llo");
    EXPECT_EQ(field->CaretPosition(), 1);
    EXPECT_EQ(label->GetText(), field->GetText()) << "the text widget shows it";
    // The exclamation mark is kept, the line break ends the edit, and what follows it in the same
    // input is dropped.
    Type("!\nlost");
    EXPECT_FALSE(field->IsFocused());
    EXPECT_EQ(changes, (std::vector<std::string>{"h\xC3\xA9", "h\xC3\xA9llo", "X\xC3\xA9llo", "X!\xC3\xA9llo"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"X!\xC3\xA9llo"}));
}

TEST_F(InputFieldTest, ACharacterLimitKeepsWholeCharacters) {
    field->SetCharacterLimit(3);
    field->ActivateInputField();
    // The literal is split because c and d are hex digits and would be read as part of the escape
    // before them. The limit counts characters: the three kept take five bytes.
    Type("ab\xE4\xB8\xAD"
         "cd");
    EXPECT_EQ(field->GetText(), "ab\xE4\xB8\xAD");
    field->SetText("wxyz");
    EXPECT_EQ(field->GetText(), "wxy");
}

TEST_F(InputFieldTest, APressElsewhereEndsTheEdit) {
    field->ActivateInputField();
    Type("a");
    Input::SetMousePosition({5, 5});
    Input::SetMouseButton(0, true);
    engine.RunFrame();
    EXPECT_FALSE(field->IsFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"a"}));
}

TEST_F(InputFieldTest, SliderFillFollowsTheValueInItsCopiesToo) {
    GameObject& o = Widget("Slider", {200, 20});
    Slider& slider = o.AddComponent<Slider>();
    RectTransform& fill = *Widget("Fill", {0, 0}, &o).GetComponent<RectTransform>();
    slider.SetFillRect(&fill);
    slider.SetValue(0.25f);
    EXPECT_EQ(fill.AnchorMax(), Vector2(0.25f, 1));
    EXPECT_EQ(fill.Size(), Vector2(50, 20));
    GameObject& copy = o.Clone(canvasObject);
    Slider& copied = *copy.GetComponent<Slider>();
    // The copy's fill reference must lead to its own child, or this would stretch the first
    // slider's fill from a quarter to the full width.
    copied.SetValue(1.0f);
    EXPECT_EQ(copied.FillRect(), copy.FindChild("Fill")->GetComponent<RectTransform>()) << "the copy's own fill";
    EXPECT_EQ(copied.FillRect()->AnchorMax(), Vector2(1, 1));
    EXPECT_EQ(fill.AnchorMax(), Vector2(0.25f, 1));
}
