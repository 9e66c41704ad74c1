// The payload of a device-info answer: the promotion code and the promotion id.
// Thread rule: a plain value. Lifetime: value.
#pragma once

#include <string>

struct Data {
    std::string code;       // the promotion code
    std::string deviceInfo; // the promotion id

    // The record's default text form, as the answer's log line shows it.
    std::string ToString() const { return "Data"; }
};
