#include "engine/webview/HostPage.h"

#include "engine/core/Log.h"
#include "engine/device/Application.h"

namespace engine {

void HostPage::Call(const std::string& functionName) {
    if (Application::Platform() != RuntimePlatform::WebGLPlayer) return;
    // This desktop build has no page to reach; the line records what the page would be asked.
    Log::Info("host page call: " + functionName + "()");
}

} // namespace engine
