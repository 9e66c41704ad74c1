/*
 * Turns a loading-funnel event number into a JSON record and posts it from a routine, so the
 * caller does not wait for the answer. OnInitData gathers the ids, the first matching network
 * interface and the UTC time, then hands the finished text and the endpoint to
 * I_RequestByJsonBodyPost. The endpoint override and the reference to the current component live
 * in process state, while the interface source belongs to each component.
 */
#include "Main/analytics/LoadingBuriedPoint.h"

#include "Core/config/GameConfig.h"
#include "Main/analytics/JsonData.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/core/WallClock.h"
#include "engine/net/WebRequest.h"

#include <cstdio>
#include <optional>

using engine::Log;
using engine::NetworkInterfaceInfo;

namespace {

constexpr const char* NO_IP_ADDRESS = "无法获取 IP 地址";
constexpr const char* UNKNOWN_NETWORK = "未知";

// The component's statics, held by the process-state owner. An unset endpoint follows the content server.
struct LoadingBuriedPointState {
    engine::WeakRef<LoadingBuriedPoint> loadingBuriedPoint;
    std::optional<std::string> endpointUrl;
};

LoadingBuriedPointState& State() { return engine::ProcessState::Slot<LoadingBuriedPointState>(); }

std::string FormatUtc(const std::tm& t) {
    // Room for any int fields, so a damaged tm can never truncate the text.
    char buffer[96];
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 prints "2024-01".
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

// The search is case-sensitive: "Mobile Broadband" matches, "mobile broadband" does not.
bool LooksMobile(const std::string& description) {
    for (const char* word : {"Mobile", "Cellular", "3G", "4G"})
        if (description.find(word) != std::string::npos) return true;
    return false;
}

} // namespace

engine::WeakRef<LoadingBuriedPoint>& LoadingBuriedPoint::loadingBuriedPoint = State().loadingBuriedPoint;

std::string LoadingBuriedPoint::EndpointUrl() {
    // An override counts as set even when it is an empty string; without one the server base is
    // read again on each call.
    if (auto& url = State().endpointUrl) return *url;
    return GameConfig::ServerBaseUrl() + "/adjust/inputText";
}

void LoadingBuriedPoint::SetEndpointUrl(std::string url) { State().endpointUrl = std::move(url); }

void LoadingBuriedPoint::SetNetworkInterfaceSource(std::shared_ptr<const engine::NetworkInterfaceSource> source) {
    m_Interfaces = std::move(source);
}

void LoadingBuriedPoint::OnAwake() { loadingBuriedPoint = this; }

void LoadingBuriedPoint::OnInitData(int val) {
    JsonData data;
    auto [adjustId, androidId] = GetAdjustidAndGetAndroidId();
    data.AdjustID = std::move(adjustId);
    data.AndroidID = std::move(androidId);
    auto [network, ip] = GetNetworkstatus();
    data.network = std::move(network);
    data.ip = std::move(ip);
    data.time = FormatUtc(engine::WallClock::UtcNow());
    data.event1 = "dowload";
    data.type = std::to_string(val);

    Log::Info("=======json==========");
    std::string json = data.ToJson();
    Log::Info(json);
    // The URL is resolved here, so a later SetEndpointUrl does not redirect a post already
    // started.
    StartRoutine(I_RequestByJsonBodyPost(EndpointUrl(), std::move(json)), "I_RequestByJsonBodyPost");
}

// Takes both strings by value because the coroutine can outlive the call that starts it, and
// references could dangle across the co_await.
engine::Routine LoadingBuriedPoint::I_RequestByJsonBodyPost(std::string url, std::string json) {
    Log::Info("=======json==========" + json + "   =====URL====" + url);
    auto request = engine::WebRequest::Post(url, json, "application/json;charset=utf-8");
    request->SetMaxBodyBytes(MAX_ANSWER_BYTES);
    request->Send();
    co_await *request;
    // Only an answer has a body worth logging; a failed connection has none.
    if (request->ResponseCode() != 0) Log::Info(engine::Log::Quote(request->Text(), MAX_LOGGED_ANSWER));
}

// Table order decides: an up mobile entry listed before WiFi wins. An Ethernet or WiFi match ends
// the search even without an IPv4 address, and the fallback text is then returned with it.
std::pair<std::string, std::string> LoadingBuriedPoint::GetNetworkstatus() {
    // Created on first use, and again after SetNetworkInterfaceSource was given null.
    if (!m_Interfaces) m_Interfaces = std::make_shared<engine::SystemNetworkInterfaces>();
    for (const NetworkInterfaceInfo& ni : m_Interfaces->GetAllInterfaces()) {
        if (!ni.up) continue;
        if (ni.type == NetworkInterfaceInfo::TYPE_ETHERNET || ni.type == NetworkInterfaceInfo::TYPE_WIRELESS80211)
            return {GetNetworkConnectionType(ni.type), GetIPAddress(ni)};
        if (LooksMobile(ni.description)) return {"移动数据", NO_IP_ADDRESS};
    }
    return {UNKNOWN_NETWORK, NO_IP_ADDRESS};
}

std::string LoadingBuriedPoint::GetNetworkConnectionType(int interfaceType) {
    switch (interfaceType) {
    case NetworkInterfaceInfo::TYPE_ETHERNET: return "有线网络";
    case NetworkInterfaceInfo::TYPE_WIRELESS80211: return "WiFi";
    default: return UNKNOWN_NETWORK;
    }
}

std::string LoadingBuriedPoint::GetIPAddress(const NetworkInterfaceInfo& networkInterface) {
    for (const auto& address : networkInterface.addresses)
        if (address.ipv4) return address.text;
    return NO_IP_ADDRESS;
}

std::pair<std::string, std::string> LoadingBuriedPoint::GetAdjustidAndGetAndroidId() { return {"", ""}; }
