#include "engine/assets/ComponentRegistry.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/hotcode/HotCodeRuntime.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(ModuleComponent, ADownloadedModuleRegistersAComponentTypeThatTemplatesUse) {
    Engine engine(std::make_shared<ManualClock>());
    std::string bytes = testsupport::ReadFile(HOTCODE_COMPONENTMODULE_PATH);
    auto assembly = HotCodeRuntime::LoadAssembly(std::vector<uint8_t>(bytes.begin(), bytes.end()), "HotFix.dll.bytes");
    ASSERT_NE(assembly, nullptr);
    assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
    const ComponentTypeInfo* info = ComponentRegistry::Instance().Find("ScoreBoard");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->FindMethod("Add"), nullptr);

    ObjectTemplate tpl("Board",
                       TemplateDocument::Parse(R"({"objects": [
        {"name": "Board", "components": [{"type": "ScoreBoard", "fields": {"score": 40, "title": "Hall", "panel": {"object": "Panel"}}}]},
        {"name": "Panel", "parent": 0}]})",
                                               "Board.prefab.json"),
                       nullptr);
    GameObject& board = tpl.Instantiate();
    ASSERT_EQ(board.Components().size(), 1u);
    Component& c = *board.Components()[0];
    EXPECT_EQ(std::get<int64_t>(info->FindField("score")->get(c)), 40);
    EXPECT_EQ(std::get<std::string>(info->FindField("title")->get(c)), "Hall");
    EXPECT_EQ(std::get<WeakRef<GameObject>>(info->FindField("panel")->get(c)).Get(), board.FindChild("Panel"));
    info->FindMethod("Add")->invoke(c, EventArg(int64_t{2}));
    EXPECT_EQ(std::get<int64_t>(info->FindField("score")->get(c)), 42);

    engine.DestroyAll();
    assembly->InvokeStatic("HotFix.Script.StartUp", "Stop");
    EXPECT_EQ(ComponentRegistry::Instance().Find("ScoreBoard"), nullptr);
}
