/*
 * Calls the two logging handlers directly with an input field and compares the captured lines in
 * full, for a short text and for one long enough to be cut.
 */
#include "ui/Sample.h"

#include "engine/core/LogSinks.h"
#include "engine/ui/UiTestFixture.h"

#include <string>

using namespace engine;

namespace {
using SampleTest = uitest::UiTest;
} // namespace

TEST_F(SampleTest, LogsChangesAndTheEndOfEditingWithTheTextAndTheFieldsName) {
    GameObject& o = Widget("NameField", {300, 40});
    InputField& field = o.AddComponent<InputField>();
    Sample& sample = GameObject::Create("Logger").AddComponent<Sample>();
    field.SetText("玩家 one");
    ScopedLogCapture logs;
    sample.OnValueChange(field);
    sample.OnEndEdit(field);
    EXPECT_EQ((*logs).Messages(LogLevel::Info), (std::vector<std::string>{"Sample:OnValueChange[NameField] (玩家 one)",
                                                                          "Sample:OnEndEdit[NameField] (玩家 one)"}));

    // A long text is logged in a bounded piece, cut between characters.
    std::string longText;
    for (int i = 0; i < 200; ++i) longText += "中";
    field.SetText(longText);
    (*logs).Clear();
    sample.OnEndEdit(field);
    const std::string line = (*logs).Messages(LogLevel::Info).at(0);
    // Each of the 200 characters takes three bytes in UTF-8, 600 in all. The 255 bytes kept are 85
    // whole characters, so no character is split before the dots.
    EXPECT_EQ(line, "Sample:OnEndEdit[NameField] (" + longText.substr(0, 255) + "...)");
}
