/*
 * Checks the translation of Linux link types to interface type numbers, then reads the real
 * interface list of the machine. The second test needs a loopback interface that carries
 * 127.0.0.1.
 */
#include "engine/device/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <net/if_arp.h>

using engine::NetworkInterfaceInfo;
using engine::SystemNetworkInterfaces;

TEST(NetworkInterfaces, KernelLinkTypesMapToIanaTypes) {
    // An Ethernet link type alone does not tell cable from Wi-Fi, so the wireless flag decides
    // between them.
    struct Case {
        int arphrd;
        bool wireless;
        int iana;
    } cases[] = {
        {ARPHRD_ETHER, false, NetworkInterfaceInfo::TYPE_ETHERNET},
        {ARPHRD_ETHER, true, NetworkInterfaceInfo::TYPE_WIRELESS80211},
        {ARPHRD_IEEE80211_RADIOTAP, false, NetworkInterfaceInfo::TYPE_WIRELESS80211},
        {ARPHRD_LOOPBACK, false, NetworkInterfaceInfo::TYPE_LOOPBACK},
        {ARPHRD_PPP, false, NetworkInterfaceInfo::TYPE_PPP},
        {519 /* raw IP, as cellular modems use */, false, NetworkInterfaceInfo::TYPE_OTHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arphrd);
        EXPECT_EQ(SystemNetworkInterfaces::IanaType(c.arphrd, c.wireless), c.iana);
    }
}

TEST(NetworkInterfaces, TheSystemListHasTheLoopbackWithItsAddress) {
    auto all = SystemNetworkInterfaces().GetAllInterfaces();
    // Points into the list above, which must stay alive and unchanged while it is used.
    const NetworkInterfaceInfo* lo = nullptr;
    for (auto& i : all)
        if (i.type == NetworkInterfaceInfo::TYPE_LOOPBACK) lo = &i;
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->description, lo->name);
    bool has127 = false;
    // One match is enough; other loopback addresses such as ::1 may be there too.
    for (auto& a : lo->addresses) has127 |= a.ipv4 && a.text == "127.0.0.1";
    EXPECT_TRUE(has127);
}
