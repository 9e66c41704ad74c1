// The browser fingerprint record that the information page posts, plus the user id the game
// logic adds before it goes to the device-info service. Keys are the field names, in this order.
// Thread rule: a plain value. Lifetime: value.
#pragma once

#include <cstdint>
#include <string>

struct BrowserInfo {
    std::string userAgent;
    std::string language;
    int32_t colorDepth = 0;
    float deviceMemory = 0.0f; // gigabytes
    float pixelRatio = 0.0f;
    int32_t hardwareConcurrency = 0; // cores
    std::string screenResolution;
    std::string availableScreenResolution;
    int32_t timezoneOffset = 0; // minutes
    std::string timezone;
    bool sessionStorage = false;
    bool localStorage = false;
    bool indexedDb = false;
    std::string platform;
    std::string ipAddress;
    std::string gpuInfo;
    bool touchSupport = false;
    int64_t userId = 0;
};
