// Button states: the interactable flag, and enabling a whole group of buttons with the grey look.
#include "Core/utils/Utils.h"

#include "Core/assets/MaterialManager.h"
#include "engine/core/Log.h"
#include "engine/routine/Task.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

namespace {

constexpr const char* GRAY_MATERIAL_BUNDLE = "Hall/Materials";
constexpr const char* GRAY_MATERIAL = "ImageGray_mat";

// Fire and forget: it has no waits, so it ends within the call; StartTask logs its error.
engine::Task<void> SwitchButtons(engine::WeakRef<engine::GameObject> btn, bool isEnable, bool isGray) {
    engine::GameObject* root = btn.Get();
    if (!root) {
        engine::Log::Error("btn is null");
        co_return;
    }
    std::vector<engine::Button*> buttons = root->GetComponentsInChildren<engine::Button>(true);
    if (buttons.empty()) {
        engine::Log::Error("无button组件");
        co_return;
    }
    for (engine::Button* button : buttons) button->SetEnabled(isEnable);
    if (!isGray) co_return;
    for (engine::Image* image : root->GetComponentsInChildren<engine::Image>(false)) {
        std::shared_ptr<MaterialRes> gray = MaterialManager::LoadMaterial(GRAY_MATERIAL_BUNDLE, GRAY_MATERIAL);
        if (!gray) throw engine::MissingReferenceError("the grey button material could not be taken from the cache");
        image->SetMaterial(gray->material);
    }
}

} // namespace

void Utils::OnSetButtonStatusEnable(engine::WeakRef<engine::Button> btn, bool isenable) {
    if (engine::Button* button = btn.Get()) button->SetInteractable(isenable);
}

void Utils::SetButtonStateEnable(engine::WeakRef<engine::GameObject> btn, bool isEnable, bool isGray) {
    engine::StartTask(SwitchButtons(std::move(btn), isEnable, isGray));
}
