#include "Main/analytics/LoadingBuriedPoint.h"

#include "Core/config/GameConfig.h"
#include "engine/core/LogSinks.h"
#include "engine/core/WallClock.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using engine::LogLevel;
using engine::NetworkInterfaceInfo;
using engine::UnicastAddress;

namespace {

// Used both for the server's handler and for the expected URL, so the two cannot drift apart.
constexpr const char* ENDPOINT_PATH = "/adjust/inputText";

// Takes its arguments in the field order of NetworkInterfaceInfo, which is filled by position; a
// field inserted there would shift the values. The default leaves an interface without addresses.
NetworkInterfaceInfo Interface(std::string name, std::string description, int type, bool up,
                               std::vector<UnicastAddress> addresses = {}) {
    return NetworkInterfaceInfo{std::move(name), std::move(description), type, up, std::move(addresses)};
}

const UnicastAddress V4_WIFI{true, "192.168.1.20"};
const UnicastAddress V4_OTHER{true, "10.1.2.3"};
// The false flag marks an address that is not IPv4. Tables place it before an IPv4 one to show
// that it is passed over.
const UnicastAddress V6{false, "fe80::1"};

class LoadingBuriedPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameConfig::SetServerBaseUrl(server.BaseUrl());
        server.Handle("POST", ENDPOINT_PATH, [](const testsupport::HttpRequest&) {
            return testsupport::HttpResponse{200, std::nullopt, {}, R"({"status":"收到"})"};
        });
    }
    void TearDown() override { engine.DestroyAll(); }

    LoadingBuriedPoint& Create(std::vector<NetworkInterfaceInfo> table) {
        auto& point = engine::GameObject::Create("LoadingBuriedPoint").AddComponent<LoadingBuriedPoint>();
        // The source is injected before OnInitData or GetNetworkstatus runs, so the result does
        // not depend on the machine's own interfaces.
        point.SetNetworkInterfaceSource(std::make_shared<engine::StaticNetworkInterfaces>(std::move(table)));
        return point;
    }

    testsupport::TestServer server;
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    // Declared after clock because its initialiser uses it; swapping the two would hand the engine
    // an unset pointer.
    engine::Engine engine{clock};
};

TEST_F(LoadingBuriedPointTest, EventIsPostedAsCompactJsonWithTheUtcTime) {
    // 2024-03-07 15:04:09 UTC, on a device eight hours ahead of UTC.
    engine::WallClock::SetFixed(std::chrono::system_clock::time_point(std::chrono::seconds(1709823849)), 8 * 3600);
    auto& point = Create({Interface("wlan0", "wlan0", NetworkInterfaceInfo::TYPE_WIRELESS80211, true, {V6, V4_WIFI})});
    EXPECT_EQ(LoadingBuriedPoint::loadingBuriedPoint.Get(), &point);

    engine::ScopedLogCapture logs;
    point.OnInitData(3);
    // No routine left means the answer was handled or the request failed. The limit of 10 keeps a
    // hanging request from blocking the test run.
    ASSERT_TRUE(engine.RunUntil([&] { return point.RoutineCount() == 0; }, 10));

    // Compared as raw text, so key order and the absence of spaces count too. The type is the
    // number 3 sent as a string.
    const std::string json = R"({"AndroidID":"","AdjustID":"","network":"WiFi","time":"2024-03-07 15:04:09",)"
                             R"("event1":"dowload","ip":"192.168.1.20","type":"3"})";
    const std::string url = server.BaseUrl() + ENDPOINT_PATH;
    auto post = server.LastRequest(ENDPOINT_PATH);
    EXPECT_EQ(post.body, json);
    EXPECT_EQ(post.Header("Content-Type").value_or(""), "application/json;charset=utf-8");
    // Four lines in order: a heading, the JSON, both joined with the URL, then the server's
    // answer. The test of a failed post relies on this order when it reads index 1.
    EXPECT_EQ(
        logs->Messages(LogLevel::Info),
        (std::vector<std::string>{"=======json==========", json,
                                  "=======json==========" + json + "   =====URL====" + url, R"({"status":"收到"})"}));
}

TEST_F(LoadingBuriedPointTest, FirstUpInterfaceThatMatchesDecidesTheNetworkTexts) {
    using I = NetworkInterfaceInfo;
    struct Case {
        const char* name;
        std::vector<NetworkInterfaceInfo> table;
        std::string network;
        std::string ip;
    } cases[] = {
        {"Wi-Fi with an address",
         {Interface("lo", "lo", I::TYPE_LOOPBACK, true, {{true, "127.0.0.1"}}),
          Interface("wlan0", "wlan0", I::TYPE_WIRELESS80211, true, {V4_WIFI})},
         "WiFi",
         "192.168.1.20"},
        {"cellular only, even with an address",
         {Interface("rmnet0", "Qualcomm Cellular Modem", I::TYPE_PPP, true, {V4_OTHER})},
         "移动数据",
         "无法获取 IP 地址"},
        {"Ethernet without IPv4 first; later interfaces unread",
         {Interface("eth0", "eth0", I::TYPE_ETHERNET, true, {V6}),
          Interface("wlan0", "wlan0", I::TYPE_WIRELESS80211, true, {V4_WIFI})},
         "有线网络",
         "无法获取 IP 地址"},
        {"down interfaces skipped",
         {Interface("wlan0", "wlan0", I::TYPE_WIRELESS80211, false, {V4_WIFI}),
          Interface("eth0", "eth0", I::TYPE_ETHERNET, true, {V6, V4_OTHER, V4_WIFI})},
         "有线网络",
         "10.1.2.3"},
        {"mobile words are case-sensitive",
         {Interface("wwan0", "cellular mobile 4g", I::TYPE_OTHER, true, {V4_OTHER})},
         "未知",
         "无法获取 IP 地址"},
        {"mobile interface before Wi-Fi",
         {Interface("ccmni0", "4G LTE", I::TYPE_OTHER, true),
          Interface("wlan0", "", I::TYPE_WIRELESS80211, true, {V4_WIFI})},
         "移动数据",
         "无法获取 IP 地址"},
        {"nothing usable",
         {Interface("lo", "lo", I::TYPE_LOOPBACK, true, {{true, "127.0.0.1"}})},
         "未知",
         "无法获取 IP 地址"},
        {"no interfaces", {}, "未知", "无法获取 IP 地址"},
    };
    // Tables are tried in order and the search ends at the first interface that matches. In the
    // third case eth0 is up but has only IPv6, so the result is wired without an address, although
    // wlan0 behind it has 192.168.1.20.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& point = Create(c.table);
        EXPECT_EQ(point.GetNetworkstatus(), std::make_pair(c.network, c.ip));
    }
    // Asks the type lookup directly, since the scan passes over loopback and would not show this
    // result.
    EXPECT_EQ(LoadingBuriedPoint::GetNetworkConnectionType(I::TYPE_LOOPBACK), "未知");
}

TEST_F(LoadingBuriedPointTest, FailedPostIsNotRetriedAndLogsNoAnswer) {
    // Port 1 on the loopback address is expected to have no listener, so the connection fails
    // quickly without outside network access.
    LoadingBuriedPoint::SetEndpointUrl("http://127.0.0.1:1/adjust/inputText");
    auto& point = Create({});
    engine::ScopedLogCapture logs;
    point.OnInitData(-1);
    ASSERT_TRUE(engine.RunUntil([&] { return point.RoutineCount() == 0; }, 10));
    auto info = logs->Messages(LogLevel::Info);
    // Three lines instead of four: the answer line is absent, and a second attempt would have
    // added lines. The event is built even with an empty interface table and a negative type.
    ASSERT_EQ(info.size(), 3u);
    EXPECT_NE(info[1].find(R"("network":"未知")"), std::string::npos) << info[1];
    EXPECT_NE(info[1].find(R"("type":"-1")"), std::string::npos) << info[1];
    EXPECT_TRUE(logs->Messages(LogLevel::Error).empty());
}

} // namespace

TEST_F(LoadingBuriedPointTest, AHugeAnswerIsCutOffAndLoggedOnlyInPart) {
    server.Handle("POST", ENDPOINT_PATH, [](const testsupport::HttpRequest&) {
        // 3 << 20 is 3,145,728 bytes, sent in one answer.
        return testsupport::HttpResponse{200, std::nullopt, {}, std::string(3 << 20, 'a')};
    });
    auto& point = Create({});
    engine::ScopedLogCapture logs;
    point.OnInitData(1);
    ASSERT_TRUE(engine.RunUntil([&] { return point.RoutineCount() == 0; }, 10));
    // The extra 200 leaves room for text around the logged part of the answer and for the
    // request's own lines, which are checked by the same loop.
    for (const std::string& line : logs->Messages(LogLevel::Info))
        EXPECT_LE(line.size(), LoadingBuriedPoint::MAX_LOGGED_ANSWER + 200);
}
