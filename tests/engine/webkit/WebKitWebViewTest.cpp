#include "engine/webkit/WebKitWebView.h"

#include "engine/core/LogSinks.h"
#include "engine/device/Application.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/webkit/GLibMainContext.h"
#include "support/ScopedLocale.h"
#include "support/ScratchDir.h"
#include "support/TestServer.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace engine {
namespace {

// An upper limit for a wait, not a delay: RunUntil ends as soon as its condition holds.
constexpr double PAGE_DEADLINE_SECONDS = 60;

// The content type matters: it makes the browser parse the body as a page and run its scripts.
testsupport::HttpResponse Html(std::string body) {
    return testsupport::HttpResponse{
        200, std::nullopt, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)};
}

// A loopback port that was free a moment ago and has no listener now.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the zeroed address, which asks the kernel to choose one, and
    // getsockname reads the choice back. The || chain keeps the order: no bind without a socket,
    // no getsockname without a bind. As listen is never called, a later connection finds nobody
    // there.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot find a free loopback port");
    ::close(fd);
    // sin_port is in network byte order, while callers print the number into a URL: the bytes 1F
    // 90 must give 8080, not the 36895 a little-endian machine would read.
    return ntohs(address.sin_port);
}

class WebKitWebViewTest : public ::testing::Test {
protected:
    // The first view of the process starts the toolkit, which sets the locale.
    testsupport::ScopedLocale locale;

    // The order counts: the display is opened and the data folder set before the first view
    // exists. A skip or a failed assertion here leaves view null, which is harmless because gtest
    // then does not run the test body.
    void SetUp() override {
        auto& display = testsupport::XvfbDisplay::Shared();
        if (!display.Running()) GTEST_SKIP() << "needs a virtual display: " << display.Error();
        ASSERT_EQ(WebKitWebView::OpenDisplay(), "") << "Xvfb runs on " << display.Name();
        // The browser's storage goes under the data folder of the first view's time.
        Application::SetPersistentDataPath(scratch.Path().string());
        view = &host.AddComponent<WebKitWebView>();
        // Each message is copied into heard, so tests can look at it after the callback has
        // returned.
        view->OnMessageReceived([this](WebView&, const WebViewMessage& m) { heard.push_back(m); });
    }

    // Finds the first message with this path, or null. The pointer goes into the vector, so it
    // holds only until the next message is added: don't keep it across a run of the engine.
    const WebViewMessage* Heard(const std::string& path) const {
        auto it = std::find_if(heard.begin(), heard.end(), [&](const WebViewMessage& m) { return m.path == path; });
        return it == heard.end() ? nullptr : &*it;
    }
    // Succeeds at once if the path was heard earlier, so it cannot wait for a second message of
    // the same path.
    bool RunUntilHeard(const std::string& path) {
        return engine.RunUntil([&] { return Heard(path) != nullptr; }, PAGE_DEADLINE_SECONDS);
    }

    // Declared ahead of the engine and so destroyed after it.
    testsupport::ScratchDir scratch{"webkit-view"};
    Engine engine;
    GameObject& host = GameObject::Create("web");
    WebKitWebView* view = nullptr;
    std::vector<WebViewMessage> heard;
};

TEST_F(WebKitWebViewTest, ThePageRunsAndItsPostsNavigationsAndEvaluatedScriptsArriveWithItsOrigin) {
    testsupport::TestServer server;
    // The page sends one message by post, one plain text that is no bridge address, and one
    // message by navigation. The timer lets the script finish before the navigation starts.
    server.Handle("GET", "/page.html", [](const testsupport::HttpRequest&) {
        return Html(R"(<!doctype html><script>
function echo(x) { window.postMessage('mirto://evaluated?arg=' + encodeURIComponent(x), location.origin); }
window.postMessage('mirto://measured?screen=' + screen.width + 'x' + screen.height +
                   '&ua=' + encodeURIComponent(navigator.userAgent), location.origin);
window.postMessage('not a bridge message', '*');
setTimeout(function () { location.href = 'mirto://navigated?k=v%20w'; }, 0);
</script>)");
    });
    view->Load(server.Url("/page.html"));
    // Asked for before the page has loaded: it runs once the page has, so echo exists.
    view->EvaluateJavaScript("echo('it\\'s');");
    view->Show();

    // The three come by different routes and may arrive in any order; the chain copes, as a path
    // already heard passes immediately.
    ASSERT_TRUE(RunUntilHeard("evaluated") && RunUntilHeard("navigated") && RunUntilHeard("measured"));
    // This reference into heard stays valid because the engine does not run again until the checks
    // on it are done.
    const WebViewMessage& measured = *Heard("measured");
    EXPECT_EQ(measured.origin, server.BaseUrl());
    EXPECT_EQ(measured.args.at("screen"),
              std::to_string(testsupport::XvfbDisplay::WIDTH) + "x" + std::to_string(testsupport::XvfbDisplay::HEIGHT));
    EXPECT_EQ(measured.args.at("ua"), view->UserAgent());
    EXPECT_FALSE(view->UserAgent().empty());
    // The script text is echo('it\'s'), and the argument crosses the bridge as a URL query, so
    // this covers both the quoting and the decoding.
    EXPECT_EQ(Heard("evaluated")->args.at("arg"), "it's");
    EXPECT_EQ(Heard("navigated")->args.at("k"), "v w");
    EXPECT_EQ(Heard("navigated")->origin, server.BaseUrl());
    EXPECT_EQ(heard.size(), 3u) << "only bridge texts are relayed";
    EXPECT_TRUE(view->IsShown());

    // The navigation was cancelled: the page is still there to answer.
    view->EvaluateJavaScript("echo('still here');");
    // Waits for the count, the three so far plus one, because "evaluated" was heard before and
    // RunUntilHeard would return without waiting.
    ASSERT_TRUE(engine.RunUntil([&] { return heard.size() == 4; }, PAGE_DEADLINE_SECONDS));
    EXPECT_EQ(heard.back().args.at("arg"), "still here");
    EXPECT_EQ(heard.back().origin, server.BaseUrl());
}

TEST_F(WebKitWebViewTest, AFrameOfAnotherOriginIsHeardWithItsOwnOriginAndNavigationsCannotBeAttributed) {
    testsupport::TestServer top;
    testsupport::TestServer other; // another port: another origin
    const std::string topOrigin = top.BaseUrl();
    // The frame tries four ways to speak: a made-up event claiming the top page's origin, a post
    // to its parent, a post to itself, and a navigation. Only the two posts may come through,
    // under the frame's own origin.
    other.Handle("GET", "/frame.html", [topOrigin](const testsupport::HttpRequest&) {
        return Html(R"(<!doctype html><script>
window.dispatchEvent(new MessageEvent('message', { data: 'mirto://browserInfo?data=%7B%7D&from=made-up-event',
                                                   origin: ')" +
                    topOrigin + R"(', source: window }));
parent.postMessage('mirto://browserInfo?data=%7B%7D&from=frame-to-parent', '*');
window.postMessage('mirto://browserInfo?data=%7B%7D&from=frame-to-itself', '*');
location.href = 'mirto://browserInfo?data=%7B%7D&from=frame-navigation';
</script>)");
    });
    const std::string frameUrl = other.Url("/frame.html");
    top.Handle("GET", "/top.html", [frameUrl](const testsupport::HttpRequest&) {
        // The top page goes on once the frame has spoken, so the frame is known by then.
        return Html("<!doctype html><iframe src=\"" + frameUrl + R"("></iframe><script>
var done = false;
window.addEventListener('message', function (event) {
  if (done || event.origin === location.origin) return;
  done = true;
  window.postMessage('mirto://top', location.origin);
  setTimeout(function () { location.href = 'mirto://topnav'; }, 0);
});
</script>)");
    });
    ScopedLogCapture logs;
    view->Load(top.Url("/top.html"));
    const std::string unattributed = "cannot be put down to one frame";
    ASSERT_TRUE(engine.RunUntil(
        [&] {
            auto warnings = logs->Messages(LogLevel::Warning);
            // Two navigations are tried, the frame's and the top page's, and each must end in one
            // warning. Waiting for both warnings also ensures that the later check for "topnav" is
            // not made too early.
            return Heard("top") && std::count_if(warnings.begin(), warnings.end(), [&](const std::string& w) {
                                       return w.find(unattributed) != std::string::npos;
                                   }) == 2;
        },
        PAGE_DEADLINE_SECONDS))
        << heard.size() << " messages; warnings: " << ::testing::PrintToString(logs->Messages(LogLevel::Warning))
        << " heard: " << [&] {
               // Built only when the assertion fails, to show what had arrived by the deadline.
               std::string all;
               for (auto& m : heard) all += m.raw + " from " + m.origin + "; ";
               return all;
           }();

    EXPECT_EQ(Heard("top")->origin, top.BaseUrl());
    std::vector<std::string> fromFrame;
    for (const auto& m : heard) {
        if (m.path != "browserInfo") continue;
        EXPECT_EQ(m.origin, other.BaseUrl()) << m.raw;
        fromFrame.push_back(m.args.at("from"));
    }
    // Sorted because the order of the two posts is not part of the test. Comparing the whole list
    // also proves that the made-up event and the frame's navigation are absent.
    std::sort(fromFrame.begin(), fromFrame.end());
    EXPECT_EQ(fromFrame, (std::vector<std::string>{"frame-to-itself", "frame-to-parent"}));
    EXPECT_EQ(Heard("topnav"), nullptr) << "a frame of another origin could have sent it";
}

TEST_F(WebKitWebViewTest, WindowsLocalFilesRedirectsOversizedTextsAndFloodsAreRefused) {
    testsupport::TestServer server;
    // Loaded by the page's iframe, so the redirect to a message address comes from the server with
    // no script involved.
    server.Handle("GET", "/elsewhere", [](const testsupport::HttpRequest&) {
        return testsupport::HttpResponse{302, std::nullopt, {{"Location", "mirto://redirected?by=server"}}, ""};
    });
    server.Handle("GET", "/page.html", [](const testsupport::HttpRequest&) {
        return Html(R"(<!doctype html><iframe src="/elsewhere"></iframe><script>
function post(text) { window.postMessage(text, location.origin); }
var opened = window.open('/page.html');
post('mirto://opened?none=' + (opened === null));
post('mirto://big?d=' + 'x'.repeat(40000));
setTimeout(function () {
  location.href = 'file:///etc/hostname';
  setTimeout(function () {
    post('mirto://still?protocol=' + location.protocol);
    for (var i = 0; i < 1000; ++i) post('mirto://flood?i=' + i);
  }, 300);
}, 0);
</script>)");
    });
    ScopedLogCapture logs;
    view->Load(server.Url("/page.html"));
    // One warning comes from the iframe's load and the other from the burst of posts, so neither
    // alone shows that the page is finished.
    ASSERT_TRUE(engine.RunUntil(
        [&] {
            return logs->Contains(LogLevel::Warning, "messages a second") &&
                   logs->Contains(LogLevel::Warning, "a redirect to a message address ignored");
        },
        PAGE_DEADLINE_SECONDS));
    engine.RunUntil([] { return false; }, 0.2); // whatever else the page posted in that second

    ASSERT_NE(Heard("opened"), nullptr);
    EXPECT_EQ(Heard("opened")->args.at("none"), "true") << "a script may not open a window";
    // The text is 40014 characters long, 14 of address and 40000 of filling, and is dropped whole
    // rather than cut.
    EXPECT_EQ(Heard("big"), nullptr);
    EXPECT_EQ(Heard("redirected"), nullptr) << "a server's redirect speaks for the server, not the page";
    EXPECT_TRUE(logs->Contains(LogLevel::Warning, "over the limit"));
    // Posted ahead of the 1000 flood messages, so they cannot have used up the budget before it.
    ASSERT_NE(Heard("still"), nullptr);
    EXPECT_EQ(Heard("still")->args.at("protocol"), "http:") << "the page did not leave for a local file";
    const auto floods =
        std::count_if(heard.begin(), heard.end(), [](const WebViewMessage& m) { return m.path == "flood"; });
    EXPECT_GT(floods, 0);
    // However slowly a loaded machine delivers the burst, most of it falls beyond the budget.
    EXPECT_LT(floods, 500);
}

TEST_F(WebKitWebViewTest, APageThatCannotLoadIsLoggedAndItsScriptsAreDropped) {
    ScopedLogCapture logs;
    // A port just given up refuses (port 1 will not do: browsers never connect to it).
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/info.html";
    view->Load(unreachable);
    // Queued while the load is pending, so its fate depends on how the load ends.
    view->EvaluateJavaScript("checkAndInitFacebookPixel('x');");
    // IsPageLoaded turns true after a failure too: it tells that loading has ended, not that it
    // succeeded.
    ASSERT_TRUE(engine.RunUntil([&] { return view->IsPageLoaded(); }, PAGE_DEADLINE_SECONDS));
    EXPECT_TRUE(logs->Contains(LogLevel::Warning, "web view could not load \"" + unreachable + "\""));
    EXPECT_TRUE(logs->Contains(LogLevel::Warning, "1 script(s) for that page dropped"));
    // Gives a wrongly kept script time to show itself: the function it calls is defined nowhere,
    // so running it would log a failure.
    engine.RunUntil([] { return false; }, 0.5);
    EXPECT_FALSE(logs->Contains(LogLevel::Warning, "script failed")) << "nothing ran on the error page";
}

TEST_F(WebKitWebViewTest, TheIdleLoopSleepsYetWakesForThePage) {
    testsupport::TestServer server;
    server.Handle("GET", "/later.html", [](const testsupport::HttpRequest&) {
        return Html("<script>setTimeout(function () { window.postMessage('mirto://later', location.origin); }, "
                    "1500);</script>");
    });
    view->Load(server.Url("/later.html"));
    const auto before = engine.Time().frameCount;
    // Nothing else is timed: without the page's descriptors in the idle wait, the loop would sleep
    // to the deadline and the message would never be heard in time.
    ASSERT_TRUE(RunUntilHeard("later"));
    const auto frames = engine.Time().frameCount - before;
    // The page speaks no sooner than 1.5 s after it runs, so 2000 frames allow at most about 1333
    // a second, far below what a loop without sleep reaches.
    EXPECT_LT(frames, 2000) << "the loop spun instead of sleeping";
    EXPECT_GT(engine.GetService<GLibMainContext>().Dispatches(), 0u);
}

} // namespace
} // namespace engine
