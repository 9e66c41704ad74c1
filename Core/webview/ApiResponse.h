// The device-info service's answer. Only the payload is acted on; the rest is logged.
// Thread rule: a plain value. Lifetime: value.
#pragma once

#include "Core/webview/Data.h"

#include <cstdint>
#include <optional>
#include <string>

struct ApiResponse {
    int32_t code = 0;
    std::string msg;
    std::optional<Data> data; // absent when the answer has no "data" object
    bool success = false;
};
