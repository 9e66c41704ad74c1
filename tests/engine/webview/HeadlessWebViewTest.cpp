/*
 * Tests the view that shows nothing: it requests a page over HTTP, records scripts instead of
 * running them, and passes on messages that the test hands it. Views come from WebView::Create,
 * which builds this kind when no factory is set. Handlers are called during the delivery itself,
 * so only the loading test has to run the engine.
 */
#include "engine/webview/HeadlessWebView.h"

#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

class HeadlessWebViewTest : public ::testing::Test {
protected:
    // A factory may capture locals of a test body, as the counting one below does, so it must be
    // gone before another test creates a view.
    void TearDown() override { WebView::SetFactory(nullptr); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Engine engine{clock};
    GameObject& host = GameObject::Create("web");
};

TEST_F(HeadlessWebViewTest, PageIsRequestedAndAnUnreachablePageIsLoggedWithUrlAndError) {
    testsupport::TestServer server;
    server.Handle("GET", "/info.html", [](const testsupport::HttpRequest&) {
        return testsupport::HttpResponse{200, std::nullopt, {}, "<html></html>"};
    });
    // The cast to a reference throws if Create built another kind, which fails the test right
    // here.
    auto& view = dynamic_cast<HeadlessWebView&>(WebView::Create(host));
    ScopedLogCapture logs;

    view.Load(server.Url("/info.html"));
    ASSERT_TRUE(engine.RunUntil([&] { return view.IsPageLoaded(); }, 10));
    EXPECT_EQ(server.RequestCount("/info.html"), 1);
    EXPECT_TRUE(logs->Messages(LogLevel::Warning).empty());

    // Port 1 on the loopback refuses at once.
    const std::string unreachable = "http://127.0.0.1:1/info.html";
    view.Load(unreachable);
    EXPECT_EQ(view.Url(), unreachable);
    // The first load left IsPageLoaded true, so this wait works only because Load resets it;
    // otherwise the warning would be looked for too early.
    ASSERT_TRUE(engine.RunUntil([&] { return view.IsPageLoaded(); }, 10));
    auto warnings = logs->Messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(unreachable), std::string::npos) << warnings[0];
    // The address has 28 characters, so the warning must exceed 58: room for the wording and a
    // reason.
    EXPECT_GT(warnings[0].size(), unreachable.size() + 30) << "the error text is missing: " << warnings[0];
}

TEST_F(HeadlessWebViewTest, DeliveredMessagesReachCurrentSubscribersInOrder) {
    auto& view = dynamic_cast<HeadlessWebView&>(WebView::Create(host));
    std::vector<std::string> heard;
    size_t first = view.OnMessageReceived([&](WebView& from, const WebViewMessage& m) {
        EXPECT_EQ(&from, &view);
        heard.push_back("1:" + m.path + ":" + m.origin);
    });
    // Declared first and captured by reference: the handler reads its token only on delivery,
    // after the assignment, and uses it to remove itself in the middle of a delivery.
    size_t second = 0;
    second = view.OnMessageReceived([&](WebView&, const WebViewMessage& m) {
        heard.push_back("2:" + m.args.at("k"));
        view.RemoveMessageHandler(second);
    });

    view.DeliverMessageUrl("app://ping?k=%41", "https://page.example");
    view.DeliverMessage(WebViewMessage{"pong", {{"k", "B"}}, "o", "raw"});
    view.RemoveMessageHandler(first);
    view.DeliverMessage(WebViewMessage{"gone", {}, "o", "raw"});

    // Ping reaches both handlers, with %41 decoded to A; the second has then removed itself, so
    // pong reaches only the first, and gone reaches nobody.
    EXPECT_EQ(heard, (std::vector<std::string>{"1:ping:https://page.example", "2:A", "1:pong:o"}));
    EXPECT_THROW(view.DeliverMessageUrl("no separator", "o"), std::invalid_argument);
}

TEST_F(HeadlessWebViewTest, ShowAndScriptsAreRecordedAndTheFactoryCanBeReplaced) {
    auto& view = dynamic_cast<HeadlessWebView&>(WebView::Create(host));
    EXPECT_FALSE(view.IsShown());
    view.Show();
    view.EvaluateJavaScript("a();");
    view.EvaluateJavaScript("b();");
    EXPECT_TRUE(view.IsShown());
    EXPECT_EQ(view.EvaluatedScripts(), (std::vector<std::string>{"a();", "b();"}));

    int made = 0;
    WebView::SetFactory([&](GameObject& on) -> WebView& {
        ++made;
        return on.AddComponent<HeadlessWebView>();
    });
    WebView& other = WebView::Create(host);
    EXPECT_EQ(made, 1);
    // The same object now carries two views, and the new factory left the earlier one alone.
    EXPECT_NE(&other, &view);
}

} // namespace
} // namespace engine
