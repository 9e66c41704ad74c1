// The device's network interfaces as the system lists them: name, description, IANA interface
// type, whether it is up, and its unicast addresses in order. Behind a small interface so that
// tests feed interface tables. Thread rule: any thread. Lifetime: values.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct UnicastAddress {
    bool ipv4 = false;
    std::string text; // dotted decimal for IPv4, RFC 5952 form for IPv6
};

struct NetworkInterfaceInfo {
    // IANA ifType numbers used by the launcher.
    static constexpr int TYPE_OTHER = 1;
    static constexpr int TYPE_ETHERNET = 6;
    static constexpr int TYPE_PPP = 23;
    static constexpr int TYPE_LOOPBACK = 24;
    static constexpr int TYPE_WIRELESS80211 = 71;

    std::string name;
    std::string description;
    int type = TYPE_OTHER;
    bool up = false; // administratively up and running
    std::vector<UnicastAddress> addresses;
};

class NetworkInterfaceSource {
public:
    virtual ~NetworkInterfaceSource() = default;
    virtual std::vector<NetworkInterfaceInfo> GetAllInterfaces() const = 0;
};

// getifaddrs in the system's order; the type comes from /sys/class/net.
class SystemNetworkInterfaces final : public NetworkInterfaceSource {
public:
    std::vector<NetworkInterfaceInfo> GetAllInterfaces() const override;
    // The IANA type for a kernel link type (ARPHRD_*) and whether the link is 802.11.
    static int IanaType(int arphrdType, bool wireless);
};

// A fixed table, for tests and for hosts without interfaces.
class StaticNetworkInterfaces final : public NetworkInterfaceSource {
public:
    explicit StaticNetworkInterfaces(std::vector<NetworkInterfaceInfo> table) : m_Table(std::move(table)) {}
    std::vector<NetworkInterfaceInfo> GetAllInterfaces() const override { return m_Table; }

private:
    std::vector<NetworkInterfaceInfo> m_Table;
};

} // namespace engine
