// One loading-funnel event as the analytics endpoint receives it: every value a string, written as
// compact JSON with the keys in field order and non-ASCII text as it is.
// Thread rule: a plain value. Lifetime: value.
#pragma once

#include <string>

struct JsonData {
    std::string AndroidID;
    std::string AdjustID;
    std::string network;
    std::string time; // UTC, "yyyy-MM-dd HH:mm:ss"
    std::string event1;
    std::string ip;
    std::string type;

    std::string ToJson() const;
};
