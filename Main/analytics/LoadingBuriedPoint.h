// Posts one small JSON event to the analytics endpoint each time the game logic reports a point of
// the loading funnel: the event number, the connection kind and IPv4 address, and a UTC time.
// Thread rule: main thread only; each post is a routine on this component, several may overlap.
// Lifetime: a scene component; loadingBuriedPoint reads null once it is gone. The statics live in
// the class's slot of engine::ProcessState.
#pragma once

#include <cstdint>

#include "engine/device/NetworkInterfaces.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <memory>
#include <string>
#include <utility>

class LoadingBuriedPoint : public engine::Component {
public:
    static engine::WeakRef<LoadingBuriedPoint>& loadingBuriedPoint;

    // The endpoint: by default the content server followed by "/adjust/inputText".
    static std::string EndpointUrl();
    static void SetEndpointUrl(std::string url);

    // Where the interface table comes from; null restores the system's list.
    void SetNetworkInterfaceSource(std::shared_ptr<const engine::NetworkInterfaceSource> source);

    // The answer is an acknowledgement: bounded like the device-info answer, logged in a short piece.
    static constexpr uint64_t MAX_ANSWER_BYTES = 1024 * 1024;
    static constexpr size_t MAX_LOGGED_ANSWER = 1000;

    // Builds and posts one event of type val; the post goes on as a routine.
    void OnInitData(int val);
    engine::Routine I_RequestByJsonBodyPost(std::string url, std::string json);

    // (connection kind, IPv4 address text); the first up interface that matches decides.
    std::pair<std::string, std::string> GetNetworkstatus();
    static std::string GetNetworkConnectionType(int interfaceType);
    std::string GetIPAddress(const engine::NetworkInterfaceInfo& networkInterface);
    // (adjust id, Android id): neither is collected, both are empty.
    std::pair<std::string, std::string> GetAdjustidAndGetAndroidId();

protected:
    void OnAwake() override;

private:
    std::shared_ptr<const engine::NetworkInterfaceSource> m_Interfaces;
};
