/*
 * Checks which kind of view PlatformWebView::Install picks and that WebView::Create then builds
 * that kind. The choice is steered by the display variables of the environment and by the flag
 * given to Install. What Install chose stays in force for later Create calls, so the fixture
 * clears the factory after each test.
 */
#include "engine/webview/PlatformWebView.h"

#include "engine/core/LogSinks.h"
#include "engine/device/Application.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/webkit/WebKitWebView.h"
#include "engine/webview/HeadlessWebView.h"
#include "support/ScopedEnv.h"
#include "support/ScopedLocale.h"
#include "support/ScratchDir.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

using testsupport::ScopedEnv;

class PlatformWebViewTest : public ::testing::Test {
protected:
    void TearDown() override { WebView::SetFactory(nullptr); }
    // The first browser-engine view of the process starts the toolkit, which sets the locale.
    testsupport::ScopedLocale locale;
    // Declared before host, since members are built in order and the object is created while the
    // engine exists.
    Engine engine;
    GameObject& host = GameObject::Create("web");
};

TEST_F(PlatformWebViewTest, WithoutADisplayOrWhenAskedTheViewIsHeadless) {
    {
        // Both overrides end with this block, so the second half sets DISPLAY afresh.
        ScopedEnv x("DISPLAY", nullptr);
        ScopedEnv wayland("WAYLAND_DISPLAY", "");
        EXPECT_FALSE(PlatformWebView::DisplayPresent());
        EXPECT_EQ(PlatformWebView::Install(false), WebViewKind::Headless);
        EXPECT_NE(dynamic_cast<HeadlessWebView*>(&WebView::Create(host)), nullptr);
    }
    // A display name is enough for DisplayPresent; the true passed to Install must still win over
    // it.
    ScopedEnv x("DISPLAY", ":99");
    EXPECT_TRUE(PlatformWebView::DisplayPresent());
    ScopedLogCapture logs;
    EXPECT_EQ(PlatformWebView::Install(true), WebViewKind::Headless);
    EXPECT_TRUE(logs->Contains(LogLevel::Info, "web view: headless, as asked"));
    EXPECT_NE(dynamic_cast<HeadlessWebView*>(&WebView::Create(host)), nullptr);
}

TEST_F(PlatformWebViewTest, WithADisplayTheBrowserEngineIsChosen) {
    auto& display = testsupport::XvfbDisplay::Shared();
    if (!display.Running()) GTEST_SKIP() << "needs a virtual display: " << display.Error();
    testsupport::ScratchDir scratch{"platform-view"};
    // Set before the view is created, because the browser's storage goes under this folder.
    Application::SetPersistentDataPath(scratch.Path().string());
    EXPECT_EQ(PlatformWebView::Install(false), WebViewKind::WebKit);
    EXPECT_NE(dynamic_cast<WebKitWebView*>(&WebView::Create(host)), nullptr);
}

} // namespace
} // namespace engine
