/*
 * Builds the interface table from getifaddrs, which lists one entry per address rather than per
 * interface, so entries sharing a name are folded into one record. The link type and the wireless
 * check are read from sysfs when a name first appears, then mapped to an IANA number. If
 * getifaddrs fails, the table is empty and no error is raised.
 */
#include "engine/device/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <fstream>

namespace engine {

namespace {

int ReadLinkType(const std::string& name) {
    std::ifstream in("/sys/class/net/" + name + "/type");
    // Stays -1 when the file cannot be opened; that matches no case in IanaType, so the interface
    // becomes TYPE_OTHER.
    int type = -1;
    if (in) in >> type;
    return type;
}

bool IsWireless(const std::string& name) {
    struct stat st {};
    return stat(("/sys/class/net/" + name + "/wireless").c_str(), &st) == 0 ||
           stat(("/sys/class/net/" + name + "/phy80211").c_str(), &st) == 0;
}

} // namespace

int SystemNetworkInterfaces::IanaType(int arphrdType, bool wireless) {
    switch (arphrdType) {
    // Wi-Fi links commonly report the Ethernet link type too, so only the sysfs check tells them
    // apart.
    case ARPHRD_ETHER: return wireless ? NetworkInterfaceInfo::TYPE_WIRELESS80211 : NetworkInterfaceInfo::TYPE_ETHERNET;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return NetworkInterfaceInfo::TYPE_WIRELESS80211;
    case ARPHRD_LOOPBACK: return NetworkInterfaceInfo::TYPE_LOOPBACK;
    case ARPHRD_PPP: return NetworkInterfaceInfo::TYPE_PPP;
    default: return NetworkInterfaceInfo::TYPE_OTHER;
    }
}

std::vector<NetworkInterfaceInfo> SystemNetworkInterfaces::GetAllInterfaces() const {
    std::vector<NetworkInterfaceInfo> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    // The reference points into out, and a later push_back may move the records, so use it only
    // until the next find.
    auto find = [&](const std::string& name) -> NetworkInterfaceInfo& {
        for (auto& i : out)
            if (i.name == name) return i;
        NetworkInterfaceInfo info;
        info.name = name;
        info.description = name;
        info.type = IanaType(ReadLinkType(name), IsWireless(name));
        out.push_back(std::move(info));
        return out.back();
    };
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        NetworkInterfaceInfo& info = find(a->ifa_name);
        info.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        // An entry without an address has still made its record, so interfaces with no address are
        // listed too.
        if (!a->ifa_addr) continue;
        char buf[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof(buf))) info.addresses.push_back({true, buf});
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            if (inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof(buf))) info.addresses.push_back({false, buf});
        }
    }
    freeifaddrs(list);
    return out;
}

} // namespace engine
