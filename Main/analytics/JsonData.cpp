#include "Main/analytics/JsonData.h"

#include <nlohmann/json.hpp>

std::string JsonData::ToJson() const {
    nlohmann::ordered_json j = {
        {"AndroidID", AndroidID}, {"AdjustID", AdjustID}, {"network", network},
        {"time", time},           {"event1", event1},     {"ip", ip},
        {"type", type},
    };
    // Interface texts come from the system; a stray invalid byte must not cost the event.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
