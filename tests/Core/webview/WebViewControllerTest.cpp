/*
 * Drives WebViewController against a local HTTP server and, except in one test, a headless web
 * view. The view's page sends a browserInfo message with JSON data, the controller reads it into a
 * BrowserInfo, UpdateCodeUser posts that record with a user id, and the answer fills the promotion
 * fields and preferences. Start creates the controller and runs the frame that opens the page, and
 * PostBrowserInfo plays the page's part. FinishRequests must run before a test looks at the
 * outcome of a post, because requests go on over several frames.
 */
#include "Core/webview/WebViewController.h"
#include "support/ScopedLocale.h"
#include "support/ScratchDir.h"

#include "Core/config/GameConfig.h"
#include "engine/core/LogSinks.h"
#include "engine/device/Application.h"
#include "engine/prefs/PlayerPrefs.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/webkit/WebKitWebView.h"
#include "engine/webview/HeadlessWebView.h"
#include "support/TestServer.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using engine::LogLevel;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

namespace {

namespace fs = std::filesystem;

constexpr const char* PAGE_PATH = "/Download/Phone/Android/infoRV.html";
constexpr const char* DEVICE_INFO_PATH = "/config/searchDeviceInfo";

// Leaves letters, digits and the four marks - _ . ~ as they are and writes other bytes as a
// percent sign and two hex digits, so {"a" becomes %7B%22a%22. The loop takes unsigned bytes
// because std::isalnum must not get a negative value; a UTF-8 character is encoded byte by byte, 浏
// as %E6%B5%8F.
std::string PercentEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for the percent sign, two digits and the closing zero.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

class WebViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences are opened first because the controller writes to them as soon as it is
        // created.
        engine::PlayerPrefs::Open(m_Dir + "/prefs.sqlite3");
        engine::Application::SetIdentifier("com.example.cards");
        engine::Application::SetDeviceUniqueIdentifier("device-7f3a");
        GameConfig::SetServerBaseUrl(server.BaseUrl());
        server.Handle("GET", PAGE_PATH, [](const HttpRequest&) {
            return HttpResponse{200, std::nullopt, {}, "<html/>"};
        });
        // The answer is read when a request arrives, so a test can change it between two requests.
        // The lock is shared with SetAnswer, as the handler may run while the test does.
        server.Handle("POST", DEVICE_INFO_PATH, [this](const HttpRequest&) {
            std::lock_guard lock(m_AnswerMutex);
            return m_Answer;
        });
    }
    void TearDown() override {
        // The objects go before the preferences they use are closed. Clearing the factory keeps
        // the browser-engine view of one test out of the next.
        engine.DestroyAll();
        engine::PlayerPrefs::Close();
        engine::WebView::SetFactory(nullptr);
    }

    void SetAnswer(HttpResponse answer) {
        std::lock_guard lock(m_AnswerMutex);
        m_Answer = std::move(answer);
    }

    // Creates the bridge and runs its first frame.
    WebViewController& Start() {
        auto& controller = engine::GameObject::Create("WebViewController").AddComponent<WebViewController>();
        engine.RunFrame();
        return controller;
    }
    // Needs a controller that has run its first frame, since GetWebView is null before that. The
    // cast throws if the view is of another kind.
    engine::HeadlessWebView& ViewOf(WebViewController& controller) {
        return dynamic_cast<engine::HeadlessWebView&>(*controller.GetWebView());
    }
    // Takes the same way as a message from the page: a URL with encoded data, sent from the
    // server's origin, which the controller accepts.
    void PostBrowserInfo(WebViewController& controller, const std::string& json) {
        ViewOf(controller).DeliverMessageUrl("app://browserInfo?data=" + PercentEncode(json), server.BaseUrl());
    }
    // Runs frames until every device-info request has been answered and handled.
    void FinishRequests(WebViewController& controller) {
        // A request is a routine on the controller, so no routines means nothing is pending. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(engine.RunUntil([&] { return controller.RoutineCount() == 0; }, 10));
    }

    // Declared before the engine, so the server is still there when the engine is destroyed.
    testsupport::TestServer server;
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    testsupport::ScratchDir m_Scratch{"webviewtest"};
    std::string m_Dir = m_Scratch.Path().string();
    std::mutex m_AnswerMutex;
    // The usual good answer: data.deviceInfo ends up as the promotion id and data.code as the
    // promotion code.
    HttpResponse m_Answer{
        200, std::nullopt, {}, R"({"code":0,"msg":"ok","data":{"code":"C1","deviceInfo":"P1"},"success":true})"};
};

TEST_F(WebViewControllerTest, EveryStartClearsThePromotionKeysThenFirstFrameOpensThePage) {
    // Old values from an earlier run, to show that they are blanked and not merely absent.
    engine::PlayerPrefs::SetString("My_AndroidId", "old-device");
    engine::PlayerPrefs::SetString("My_PromotId", "old-promotion");

    auto& controller = engine::GameObject::Create("WebViewController").AddComponent<WebViewController>();
    EXPECT_EQ(WebViewController::Ianstance.Get(), &controller);
    EXPECT_TRUE(engine::PlayerPrefs::HasKey("My_AndroidId"));
    // The keys stay and hold an empty string. The default "missing" would come back if they had
    // been deleted.
    EXPECT_EQ(engine::PlayerPrefs::GetString("My_AndroidId", "missing"), "");
    EXPECT_EQ(engine::PlayerPrefs::GetString("My_PromotId", "missing"), "");
    // Creating the component sets Ianstance and blanks the keys; the view is made in the first
    // frame.
    EXPECT_EQ(controller.GetWebView(), nullptr);

    engine.RunFrame();
    auto& view = ViewOf(controller);
    EXPECT_EQ(view.Url(), server.BaseUrl() + PAGE_PATH);
    EXPECT_TRUE(view.IsShown());
    EXPECT_EQ(view.EvaluatedScripts(), std::vector<std::string>{"checkAndInitFacebookPixel('com.example.cards');"});
    EXPECT_EQ(controller.AndroidId, "device-7f3a");
    // AndroidId and My_AndroidId are separate keys: the first receives the device's identifier,
    // the second was only blanked.
    EXPECT_EQ(engine::PlayerPrefs::GetString("AndroidId"), "device-7f3a");
    ASSERT_TRUE(engine.RunUntil([&] { return view.IsPageLoaded(); }, 10));
    EXPECT_EQ(server.RequestCount(PAGE_PATH), 1);
}

TEST_F(WebViewControllerTest, PackageIdentifierCannotChangeTheSetUpScript) {
    // An identifier with a quote, a closing script tag and a line break, the characters that could
    // end the string it is placed in.
    engine::Application::SetIdentifier("x');steal(document.cookie);//</script>\n");
    auto& controller = Start();
    EXPECT_EQ(ViewOf(controller).EvaluatedScripts(),
              std::vector<std::string>{
                  "checkAndInitFacebookPixel('x\\');steal(document.cookie);//\\u003C/script\\u003E\\n');"});
}

TEST_F(WebViewControllerTest, PartialFingerprintTakesDefaultsAndLogsAllSeventeenCaptions) {
    auto& controller = Start();
    // Six known keys, with the other eleven left out, plus an unknown "extra", which is ignored
    // without a warning.
    const std::string data = R"({"userAgent":"Mozilla/5.0","colorDepth":24,"deviceMemory":8,"pixelRatio":2.625,)"
                             R"("sessionStorage":true,"timezone":"Asia/Shanghai","extra":[1,2]})";
    // Started after the page was opened, so it holds only the lines of this message.
    engine::ScopedLogCapture logs;
    PostBrowserInfo(controller, data);

    // The data line comes first, then the captions in a fixed order. A key that was left out shows
    // as empty text, 0 or False, and numbers print without needless decimals: 8, but 2.625.
    EXPECT_EQ(logs->Messages(LogLevel::Info), (std::vector<std::string>{
                                                  "Received data from WebView: " + data,
                                                  "User Agent: Mozilla/5.0",
                                                  "Language: ",
                                                  "Color Depth: 24",
                                                  "Device Memory: 8 GB",
                                                  "Pixel Ratio: 2.625",
                                                  "Hardware Concurrency (Cores): 0",
                                                  "Screen Resolution: ",
                                                  "Available Screen Resolution: ",
                                                  "Timezone Offset (minutes): 0",
                                                  "Timezone: Asia/Shanghai",
                                                  "Session Storage Supported: True",
                                                  "Local Storage Supported: False",
                                                  "IndexedDB Supported: False",
                                                  "Platform: ",
                                                  "IP Address: ",
                                                  "GPU Info: ",
                                                  "Touch Support: False",
                                              }));
    EXPECT_TRUE(logs->Messages(LogLevel::Warning).empty());
    ASSERT_NE(controller.GetBrowserInfo(), nullptr);
    EXPECT_EQ(controller.GetBrowserInfo()->colorDepth, 24);

    // A newer record replaces the older one as a whole.
    PostBrowserInfo(controller, R"({"language":"zh-CN"})");
    // Back to the default: the 24 of the earlier record is not carried over.
    EXPECT_EQ(controller.GetBrowserInfo()->colorDepth, 0);
    EXPECT_EQ(controller.GetBrowserInfo()->language, "zh-CN");
}

TEST_F(WebViewControllerTest, WrongTypedKeyReadsAsMissingWithAWarningNamingIt) {
    auto& controller = Start();
    engine::ScopedLogCapture logs;
    // Four values do not fit their fields: text for a number, a number for a truth value,
    // 5000000000, which is more than a 32-bit integer holds, and null for text. The good
    // deviceMemory among them must still be read.
    PostBrowserInfo(
        controller,
        R"({"colorDepth":"24","deviceMemory":4,"touchSupport":1,"timezoneOffset":5000000000,"gpuInfo":null})");
    const BrowserInfo* info = controller.GetBrowserInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->colorDepth, 0);
    EXPECT_FLOAT_EQ(info->deviceMemory, 4.0f);
    EXPECT_FALSE(info->touchSupport);
    EXPECT_EQ(info->timezoneOffset, 0);
    auto warnings = logs->Messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 4u);
    for (const char* key : {"\"colorDepth\"", "\"touchSupport\"", "\"timezoneOffset\"", "\"gpuInfo\""})
        EXPECT_TRUE(logs->Contains(LogLevel::Warning, key)) << key;
    EXPECT_EQ(logs->Count(LogLevel::Info, ": "), 18u); // the data line and every caption
}

TEST_F(WebViewControllerTest, MessagesThatAreNotAFingerprintChangeNothing) {
    auto& controller = Start();
    // Gives the record a known language, so a case that wrongly got through would change "en".
    PostBrowserInfo(controller, R"({"language":"en"})");
    auto& view = ViewOf(controller);
    // reachesData: the message passed the origin and path checks, so its data line is logged.
    struct Case {
        const char* name;
        engine::WebViewMessage message;
        bool warns;
        bool reachesData;
    } cases[] = {
        {"other path", {"close", {{"data", R"({"language":"fr"})"}}, server.BaseUrl(), ""}, false, false},
        {"path differs in case",
         {"BrowserInfo", {{"data", R"({"language":"fr"})"}}, server.BaseUrl(), ""},
         false,
         false},
        {"no data argument", {"browserInfo", {{"info", "{}"}}, server.BaseUrl(), ""}, true, false},
        {"data not JSON", {"browserInfo", {{"data", "language=fr"}}, server.BaseUrl(), ""}, true, true},
        {"data an array", {"browserInfo", {{"data", R"([{"language":"fr"}])"}}, server.BaseUrl(), ""}, true, true},
        {"foreign host", {"browserInfo", {{"data", R"({"language":"fr"})"}}, "https://evil.example", ""}, true, false},
        {"same host other port",
         {"browserInfo",
          {{"data", R"({"language":"fr"})"}},
          "http://127.0.0.1:" + std::to_string(server.Port() + 1),
          ""},
         true,
         false},
        {"no origin", {"browserInfo", {{"data", R"({"language":"fr"})"}}, "", ""}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ScopedLogCapture logs;
        // Hands over a ready message, without a URL to parse, so a case can set the path,
        // arguments and origin by itself.
        view.DeliverMessage(c.message);
        EXPECT_EQ(controller.GetBrowserInfo()->language, "en");
        EXPECT_TRUE(logs->Messages(LogLevel::Error).empty());
        // A message with another path is passed over in silence. One that claims to be browserInfo
        // but has a wrong origin or unusable data gives exactly one warning.
        EXPECT_EQ(logs->Messages(LogLevel::Warning).size(), c.warns ? 1u : 0u);
        EXPECT_EQ(logs->Messages(LogLevel::Info).size(), c.reachesData ? 1u : 0u);
    }

    // The page's own origin, spelled differently, is still the page.
    view.DeliverMessage({"browserInfo",
                         {{"data", R"({"language":"de"})"}},
                         "HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/",
                         ""});
    // The scheme's case and a trailing slash make no difference to the origin.
    EXPECT_EQ(controller.GetBrowserInfo()->language, "de");
}

TEST_F(WebViewControllerTest, UpdateCodeUserPostsTheIndentedRecordWithTheUserIdLast) {
    auto& controller = Start();
    // The record brings its own "userId" of 5, which must not reach the service; the id handed to
    // UpdateCodeUser takes its place.
    PostBrowserInfo(controller,
                    R"({"userAgent":"UA \"quoted\" 浏览器","language":"en-US","colorDepth":24,"deviceMemory":0.1,)"
                    R"("pixelRatio":2.625,"hardwareConcurrency":8,"screenResolution":"1080x2400",)"
                    R"("availableScreenResolution":"1080x2320","timezoneOffset":-480,"timezone":"Asia/Shanghai",)"
                    R"("sessionStorage":true,"localStorage":true,"indexedDb":false,"platform":"Linux armv8l",)"
                    R"("ipAddress":"10.0.0.2","gpuInfo":"Adreno","touchSupport":true,"userId":5})");
    engine::ScopedLogCapture logs;
    controller.UpdateCodeUser("42");
    FinishRequests(controller);

    // Compared byte for byte: four-space indentation, a fixed key order, quotes escaped again,
    // Chinese text kept as it is, and 0.1 printed short, without the extra digits of its binary
    // value.
    const std::string expected = R"({
    "userAgent": "UA \"quoted\" 浏览器",
    "language": "en-US",
    "colorDepth": 24,
    "deviceMemory": 0.1,
    "pixelRatio": 2.625,
    "hardwareConcurrency": 8,
    "screenResolution": "1080x2400",
    "availableScreenResolution": "1080x2320",
    "timezoneOffset": -480,
    "timezone": "Asia/Shanghai",
    "sessionStorage": true,
    "localStorage": true,
    "indexedDb": false,
    "platform": "Linux armv8l",
    "ipAddress": "10.0.0.2",
    "gpuInfo": "Adreno",
    "touchSupport": true,
    "userId": 42
})";
    HttpRequest post = server.LastRequest(DEVICE_INFO_PATH);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, expected);
    EXPECT_EQ(post.Header("Content-Type").value_or(""), "application/json");
    // The record is logged twice, under two different captions, with the same text that was sent.
    EXPECT_TRUE(logs->Contains(LogLevel::Info, "哇塞后=========" + expected));
    EXPECT_TRUE(logs->Contains(LogLevel::Info, "准备上传本地信息=======" + expected));
}

TEST_F(WebViewControllerTest, UpdateCodeUserWithoutRecordOrWithABadIdSendsNothing) {
    auto& controller = Start();
    {
        engine::ScopedLogCapture logs;
        // The id is good here, so the error comes from the record that has not arrived yet.
        controller.UpdateCodeUser("42");
        EXPECT_EQ(logs->Messages(LogLevel::Error).size(), 1u);
    }
    // An empty object is a valid record made of defaults. From here on only the id can be at
    // fault.
    PostBrowserInfo(controller, "{}");
    // Covers empty and blank text, letters, inner spaces, trailing characters, doubled signs, an
    // exponent, and 9223372036854775808, which is one more than a signed 64-bit integer can hold.
    for (const char* id : {"", "abc", "4 2", "42x", "+-42", "++42", " + 42", "9223372036854775808", "1e3", "  "}) {
        SCOPED_TRACE(id);
        engine::ScopedLogCapture logs;
        controller.UpdateCodeUser(id);
        EXPECT_EQ(logs->Messages(LogLevel::Error).size(), 1u);
        // No routine was started, so the id was refused before a request was made.
        EXPECT_EQ(controller.RoutineCount(), 0u);
    }
    EXPECT_EQ(server.RequestCount(DEVICE_INFO_PATH, "POST"), 0);

    // The smallest signed 64-bit value is still valid and must be sent without losing a digit.
    controller.UpdateCodeUser("-9223372036854775808");
    FinishRequests(controller);
    // Searching up to the closing brace proves that the number is complete and the last entry.
    EXPECT_NE(server.LastRequest(DEVICE_INFO_PATH).body.find("\"userId\": -9223372036854775808\n}"), std::string::npos);
    // A leading "+" and surrounding white space are part of a valid decimal.
    for (const char* id : {"+42", " 42", "42\n", "\t+42 "}) {
        SCOPED_TRACE(id);
        controller.UpdateCodeUser(id);
        FinishRequests(controller);
        // The sign and the white space are gone from what is sent: " 42" and "+42" both arrive as
        // 42.
        EXPECT_NE(server.LastRequest(DEVICE_INFO_PATH).body.find("\"userId\": 42\n}"), std::string::npos);
    }
}

TEST_F(WebViewControllerTest, AnswerPayloadIsStoredWhateverCodeAndSuccessSay) {
    // The answer's own code and success fields decide nothing: the "success false" case stores its
    // data all the same. The HTTP status does count, as the 503 answer carries good data and
    // stores none of it.
    struct Case {
        const char* name;
        // In the last case the padding alone is MAX_ANSWER_BYTES long, so the JSON around it takes
        // the answer over the limit.
        HttpResponse answer;
        std::string promotId; // empty: nothing stored
        std::string promotCode;
        std::vector<std::string> infoAfterResponse; // the lines after "Response: ..."
        // The start of the one expected error line; empty when no error may be logged.
        std::string error;
    } cases[] = {
        {"success with data",
         {200, std::nullopt, {}, R"({"code":0,"msg":"ok","data":{"code":"C9","deviceInfo":"P9"},"success":true})"},
         "P9",
         "C9",
         {"Code: 0", "Message: ok", "Data: Data", "Success: True"},
         ""},
        {"success false with data",
         {200,
          std::nullopt,
          {},
          R"({"code":500,"msg":"not found","data":{"code":"C2","deviceInfo":"P2"},"success":false})"},
         "P2",
         "C2",
         {"Code: 500", "Message: not found", "Data: Data", "Success: False"},
         ""},
        {"no data",
         {200, std::nullopt, {}, R"({"code":1,"msg":"none","success":true})"},
         "",
         "",
         {"Code: 1", "Message: none", "Data: ", "Success: True"},
         ""},
        {"data null",
         {200, std::nullopt, {}, R"({"data":null})"},
         "",
         "",
         {"Code: 0", "Message: ", "Data: ", "Success: False"},
         ""},
        {"not JSON", {200, std::nullopt, {}, "<html>busy</html>"}, "", "", {}, "Failed to parse API response."},
        {"JSON but not an object", {200, std::nullopt, {}, "null"}, "", "", {}, "Failed to parse API response."},
        {"HTTP error", {503, std::nullopt, {}, R"({"data":{"code":"C","deviceInfo":"P"}})"}, "", "", {}, "Error: "},
        {"answer over 1 MiB",
         {200,
          std::nullopt,
          {},
          R"({"data":{"code":"C","deviceInfo":")" + std::string(WebViewController::MAX_ANSWER_BYTES, 'x') + "\"}}"},
         "",
         "",
         {},
         "Error: "},
    };
    auto& controller = Start();
    PostBrowserInfo(controller, "{}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller serves all the cases, so the stored values are cleared before each.
        // Otherwise an id left by an earlier case could pass for a new one.
        controller.promotId.clear();
        controller.promotCode.clear();
        engine::PlayerPrefs::SetString("My_PromotId", "");
        SetAnswer(c.answer);
        engine::ScopedLogCapture logs;
        controller.UpdateCodeUser("7");
        FinishRequests(controller);

        EXPECT_EQ(controller.promotId, c.promotId);
        EXPECT_EQ(controller.promotCode, c.promotCode);
        EXPECT_EQ(engine::PlayerPrefs::GetString("My_PromotId"), c.promotId);
        auto info = logs->Messages(LogLevel::Info);
        auto response = std::find(info.begin(), info.end(), "Response: " + c.answer.body);
        // An answer that arrived whole is logged before it is parsed, so bad JSON still has its
        // "Response: " line. A failed status or an oversized answer ends before that line.
        if (c.error.empty() || c.error == "Failed to parse API response.") {
            ASSERT_NE(response, info.end());
            EXPECT_EQ(*(response - 1), "接受准备上传本地信息=======");
            // Everything logged after the response is compared, so an extra line fails as well as
            // an absent one.
            EXPECT_EQ(std::vector<std::string>(response + 1, info.end()), c.infoAfterResponse);
        } else {
            EXPECT_EQ(response, info.end());
        }
        auto errors = logs->Messages(LogLevel::Error);
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        }
    }
}

TEST_F(WebViewControllerTest, FailedConnectionIsLoggedOnceAndNotRetried) {
    // Port 1 on the local machine is expected to have no listener, so the connection fails without
    // any outside network.
    WebViewController::SetDeviceInfoUrl("http://127.0.0.1:1/config/searchDeviceInfo");
    auto& controller = Start();
    PostBrowserInfo(controller, "{}");
    // Set beforehand to show that a failed request leaves the stored id as it was.
    controller.promotId = "kept";
    engine::ScopedLogCapture logs;
    controller.UpdateCodeUser("7");
    FinishRequests(controller);
    auto errors = logs->Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error: ", 0), 0u);
    // "Error: " is 7 characters long, so a longer line means that a reason follows it.
    EXPECT_GT(errors[0].size(), 7u);
    EXPECT_EQ(controller.promotId, "kept");
    // The post went to the address set above, and the fixture's server saw none of it.
    EXPECT_EQ(server.RequestCount(DEVICE_INFO_PATH, "POST"), 0);
}

TEST_F(WebViewControllerTest, PageCallsLogTheirPiecesOnlyForTheExpectedCount) {
    auto& controller = Start();
    struct Case {
        // Selects the call: CallJsPay expects five pieces and CallJsRegister three, separated by
        // "||".
        bool pay;
        std::string input;
        // The raw input is logged first in all cases. With the wrong number of pieces nothing
        // follows it. Empty pieces count, so "||||" is three of them, and the payment call logs
        // only the first three of its five.
        std::vector<std::string> lines;
    } cases[] = {
        {false,
         "G1||2024-03-07 15:04||com.x",
         {"G1||2024-03-07 15:04||com.x", "GameID: G1", "Formatted Time: 2024-03-07 15:04", "App Identifier: com.x",
          "UnityCallJsRegister准备上传: "}},
        {false, "||||", {"||||", "GameID: ", "Formatted Time: ", "App Identifier: ", "UnityCallJsRegister准备上传: "}},
        {false, "G1||t", {"G1||t"}},
        {false, "a||b||c||d", {"a||b||c||d"}},
        // "|||" splits into "a", "|b"... the scan goes left to right.
        {false,
         "a|||b||c",
         {"a|||b||c", "GameID: a", "Formatted Time: |b", "App Identifier: c", "UnityCallJsRegister准备上传: "}},
        {true, "G1||t||ch||4||5", {"G1||t||ch||4||5", "GameID: G1", "payTime Time: t", "channel: ch"}},
        {true, "no pieces", {"no pieces"}},
        {true, "a||b||c||d", {"a||b||c||d"}},
        {true, "a||b||c||d||e||f", {"a||b||c||d||e||f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        engine::ScopedLogCapture logs;
        if (c.pay)
            controller.CallJsPay(c.input);
        else
            controller.CallJsRegister(c.input);
        EXPECT_EQ(logs->Messages(LogLevel::Info), c.lines);
    }

    engine::ScopedLogCapture logs;
    controller.CallJsLoadStart();
    controller.CallJsLoadEnd();
    controller.CallJsLogin();
    // Of the three calls only CallJsLoadStart writes a line.
    EXPECT_EQ(logs->Messages(LogLevel::Info), std::vector<std::string>{"CallJsLoadStart"});
    // The one script is the set-up from the first frame; none of the page calls above evaluated
    // another.
    EXPECT_EQ(ViewOf(controller).EvaluatedScripts().size(), 1u);
}

#ifdef MIRTO_SAMPLE_SITE_DIR
TEST_F(WebViewControllerTest, TheSamplePageInTheBrowserEngineMeasuresItAndRunsTheSetUpScript) {
    // The first browser-engine view of the process starts the toolkit, which sets the locale.
    testsupport::ScopedLocale locale;
    auto& display = testsupport::XvfbDisplay::Shared();
    // The browser engine needs a display, so a machine without one skips this test and does not
    // fail it.
    if (!display.Running()) GTEST_SKIP() << "needs a virtual display: " << display.Error();
    // OpenDisplay answers with an error text, and an empty one means success.
    ASSERT_EQ(engine::WebKitWebView::OpenDisplay(), "");
    std::ifstream file(std::string(MIRTO_SAMPLE_SITE_DIR) + PAGE_PATH);
    std::stringstream page;
    page << file.rdbuf();
    // An unreadable sample page is caught here and not as a long wait for a message that never
    // comes.
    ASSERT_FALSE(page.str().empty());
    // Replaces the fixture's bare page with the sample. The handler owns its copy of the text.
    server.Handle("GET", PAGE_PATH, [html = page.str()](const HttpRequest&) {
        return HttpResponse{200, std::nullopt, {{"Content-Type", "text/html; charset=utf-8"}}, html};
    });
    engine::Application::SetPersistentDataPath(m_Dir);
    // Must be in place before Start, because the controller's first frame makes its view.
    engine::WebView::SetFactory(
        [](engine::GameObject& host) -> engine::WebView& { return host.AddComponent<engine::WebKitWebView>(); });
    engine::ScopedLogCapture logs;

    WebViewController& controller = Start();
    auto& view = dynamic_cast<engine::WebKitWebView&>(*controller.GetWebView());
    // No message is faked here: the page measures the browser and posts the record by itself,
    // which takes many frames.
    ASSERT_TRUE(engine.RunUntil([&] { return controller.GetBrowserInfo() != nullptr; }, 60));
    const BrowserInfo& info = *controller.GetBrowserInfo();
    // The expected values come from the view and the display, so they hold for whichever engine
    // and display size are in use.
    EXPECT_EQ(info.userAgent, view.UserAgent());
    const std::string screen =
        std::to_string(testsupport::XvfbDisplay::WIDTH) + "x" + std::to_string(testsupport::XvfbDisplay::HEIGHT);
    EXPECT_EQ(info.screenResolution, screen);
    EXPECT_EQ(info.colorDepth, 24);
    EXPECT_GT(info.hardwareConcurrency, 0);
    EXPECT_TRUE(info.sessionStorage && info.localStorage && info.indexedDb);
    auto infos = logs->Messages(LogLevel::Info);
    auto received = std::find_if(infos.begin(), infos.end(),
                                 [](const std::string& m) { return m.rfind("Received data from WebView: {", 0) == 0; });
    ASSERT_NE(received, infos.end());
    // The data line and its seventeen captions make 18 entries, so the indexes 1 and 17 used below
    // exist.
    ASSERT_GE(infos.end() - received, 18);
    EXPECT_EQ(received[1], "User Agent: " + view.UserAgent());
    EXPECT_EQ(received[17].rfind("Touch Support: ", 0), 0u) << received[17];

    // The set-up script reached the page's function with the package id.
    std::string packageId;
    // Catches the answer to the script below, which reads the page's mirtoPackageId and sends it
    // back as a probe message.
    view.OnMessageReceived([&](engine::WebView&, const engine::WebViewMessage& m) {
        if (m.path == "probe") packageId = m.args.at("id");
    });
    view.EvaluateJavaScript(
        "window.postMessage('mirto://probe?id=' + encodeURIComponent(window.mirtoPackageId), location.origin);");
    ASSERT_TRUE(engine.RunUntil([&] { return !packageId.empty(); }, 60));
    // The id has travelled from Application through the set-up script into the page and back
    // again.
    EXPECT_EQ(packageId, "com.example.cards");
}
#endif

} // namespace

TEST_F(WebViewControllerTest, TheOriginCheckFollowsThePageTheViewShowsAfterRedirects) {
    // A second server on a port of its own, so the page it serves has another origin than the
    // configured address.
    testsupport::TestServer moved;
    moved.Handle("GET", "/page.html", [](const testsupport::HttpRequest&) {
        return HttpResponse{200, std::nullopt, {}, "<html></html>"};
    });
    server.Handle("GET", "/Download/Phone/Android/infoRV.html", [&](const testsupport::HttpRequest&) {
        return HttpResponse{302, std::nullopt, {{"Location", moved.Url("/page.html")}}, ""};
    });
    auto& controller = Start();
    auto& view = ViewOf(controller);
    // The redirect has to be followed first; after that ShownUrl names the page really shown.
    ASSERT_TRUE(engine.RunUntil([&] { return view.IsPageLoaded(); }, 10));
    EXPECT_EQ(view.ShownUrl(), moved.Url("/page.html"));
    // Sent from the configured origin, which would be accepted without the redirect.
    view.DeliverMessage({"browserInfo", {{"data", R"({"language":"xx"})"}}, server.BaseUrl(), ""});
    EXPECT_FALSE(controller.GetBrowserInfo()) << "the configured address no longer shows the page";
    view.DeliverMessage({"browserInfo", {{"data", R"({"language":"it"})"}}, moved.BaseUrl(), ""});
    ASSERT_TRUE(controller.GetBrowserInfo());
    EXPECT_EQ(controller.GetBrowserInfo()->language, "it");
}

TEST_F(WebViewControllerTest, HugeRecordsAndAnswersAreLoggedInBoundedPiecesAndSentWhole) {
    const std::string agent(100000, 'U');
    // About 100 KB, well below the answer limit of 1 MiB, so this answer is parsed and its id
    // stored.
    SetAnswer({200,
               std::nullopt,
               {},
               R"({"code":0,"msg":")" + std::string(100000, 'M') +
                   R"(","data":{"code":"C","deviceInfo":"P"},"success":true})"});
    // Starts before the controller exists, so the length check below covers the lines from
    // creation and page opening too.
    engine::ScopedLogCapture logs;
    auto& controller = Start();
    PostBrowserInfo(controller, R"({"userAgent":")" + agent + R"("})");
    controller.UpdateCodeUser("42");
    FinishRequests(controller);
    EXPECT_NE(server.LastRequest(DEVICE_INFO_PATH).body.find(agent), std::string::npos) << "the service gets it whole";
    EXPECT_TRUE(logs->Contains(LogLevel::Info, "User Agent: UUUU"));
    // Both long values have 100000 characters, yet no single log line may reach 4200 bytes. The
    // limit is for the log alone: the posted body holds the whole value.
    for (const auto& r : logs->Records()) EXPECT_LT(r.message.size(), 4200u) << r.message.substr(0, 80);
    EXPECT_EQ(controller.promotId, "P");
}
