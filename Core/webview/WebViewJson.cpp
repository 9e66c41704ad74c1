/*
 * Converts between JSON text and the bridge's plain records, reporting malformed input through
 * empty results instead of parse exceptions. Both readers take the same path: ParseObject accepts
 * only an object at the top level, then ReadField looks up each key and Convert checks type and
 * range before storing. A bad field therefore costs only that field, while bad text costs the
 * whole record. Writing uses a second JSON type, chosen for its key order and float width.
 */
#include "Core/webview/WebViewJson.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::json;
// Ordered keys, and floats kept as 32-bit values so that 0.1f is written "0.1" and not the
// seventeen digits of its double widening.
using OrderedFloatJson =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

std::optional<Json> ParseObject(std::string_view text) {
    // The null means no parser callback, and false turns exceptions off: a syntax error comes back
    // as a discarded value, which the next line tests.
    Json value = Json::parse(text, nullptr, false);
    // Well-formed text such as [1] or "x" is refused as well, because the field lookups need an
    // object.
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// Stores only on success and returns false with out untouched otherwise. Types are matched
// strictly: the string "1" is not a number and the number 1 is not a bool.
template <class T>
bool Convert(const Json& value, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return false;
        out = value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return false;
        out = value.get<bool>();
    } else if constexpr (std::is_same_v<T, float>) {
        if (!value.is_number()) return false;
        double d = value.get<double>();
        // Casting a double beyond float's range is undefined, so 1e39 is refused, the largest
        // float being about 3.4e38. Written as a negated comparison, the test refuses NaN too.
        if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return false;
        out = static_cast<float>(d);
    } else {
        static_assert(std::is_integral_v<T>);
        // The parser stores non-negative integers as unsigned, and is_number_integer is true for
        // those as well, so this test must come first; otherwise a value above the signed 64-bit
        // maximum would be read wrapped. For an int32_t field 2147483647 is taken and 2147483648
        // refused.
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
            out = static_cast<T>(u);
        } else if (value.is_number_integer()) {
            // Negative numbers arrive here, for example a timezoneOffset of -480.
            auto i = value.get<std::int64_t>();
            if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return false;
            out = static_cast<T>(i);
        } else {
            // A number written with a fraction or an exponent is a float to the parser, so even
            // 24.0 is refused for an integer field.
            return false;
        }
    }
    return true;
}

// A missing key leaves out at its default; a key of the wrong type does too, with a warning.
template <class T>
void ReadField(const Json& object, const char* record, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end()) return;
    if (!Convert(*it, out)) {
        // Matches the records' defaults, which are all zero, false or empty. A field given another
        // default would end up different for a wrong type than for a missing key.
        out = T{};
        engine::Log::Warning(std::string(record) + " key \"" + key + "\" has a value of the wrong type (" +
                             it->type_name() + "); read as missing");
    }
}

} // namespace

std::optional<BrowserInfo> WebViewJson::ReadBrowserInfo(std::string_view text) {
    auto object = ParseObject(text);
    if (!object) return std::nullopt;
    // Starts from the defaults, so "{}" yields a complete record rather than an empty optional.
    BrowserInfo info;
    const char* r = "BrowserInfo";
    ReadField(*object, r, "userAgent", info.userAgent);
    ReadField(*object, r, "language", info.language);
    ReadField(*object, r, "colorDepth", info.colorDepth);
    ReadField(*object, r, "deviceMemory", info.deviceMemory);
    ReadField(*object, r, "pixelRatio", info.pixelRatio);
    ReadField(*object, r, "hardwareConcurrency", info.hardwareConcurrency);
    ReadField(*object, r, "screenResolution", info.screenResolution);
    ReadField(*object, r, "availableScreenResolution", info.availableScreenResolution);
    ReadField(*object, r, "timezoneOffset", info.timezoneOffset);
    ReadField(*object, r, "timezone", info.timezone);
    ReadField(*object, r, "sessionStorage", info.sessionStorage);
    ReadField(*object, r, "localStorage", info.localStorage);
    ReadField(*object, r, "indexedDb", info.indexedDb);
    ReadField(*object, r, "platform", info.platform);
    ReadField(*object, r, "ipAddress", info.ipAddress);
    ReadField(*object, r, "gpuInfo", info.gpuInfo);
    ReadField(*object, r, "touchSupport", info.touchSupport);
    // Accepted from the text like the other keys; UpdateCodeUser overwrites it before the record
    // is sent.
    ReadField(*object, r, "userId", info.userId);
    return info;
}

std::string WebViewJson::WriteBrowserInfo(const BrowserInfo& info) {
    // The ordered map appends new keys, so the order of the assignments below is the order in the
    // output; moving a line moves its key.
    OrderedFloatJson j = OrderedFloatJson::object();
    j["userAgent"] = info.userAgent;
    j["language"] = info.language;
    j["colorDepth"] = info.colorDepth;
    j["deviceMemory"] = info.deviceMemory;
    j["pixelRatio"] = info.pixelRatio;
    j["hardwareConcurrency"] = info.hardwareConcurrency;
    j["screenResolution"] = info.screenResolution;
    j["availableScreenResolution"] = info.availableScreenResolution;
    j["timezoneOffset"] = info.timezoneOffset;
    j["timezone"] = info.timezone;
    j["sessionStorage"] = info.sessionStorage;
    j["localStorage"] = info.localStorage;
    j["indexedDb"] = info.indexedDb;
    j["platform"] = info.platform;
    j["ipAddress"] = info.ipAddress;
    j["gpuInfo"] = info.gpuInfo;
    j["touchSupport"] = info.touchSupport;
    j["userId"] = info.userId;
    // The strings came through the JSON reader, so they are valid UTF-8; replace guards the rest.
    return j.dump(4, ' ', false, OrderedFloatJson::error_handler_t::replace);
}

std::optional<ApiResponse> WebViewJson::ReadApiResponse(std::string_view text) {
    auto object = ParseObject(text);
    if (!object) return std::nullopt;
    ApiResponse response;
    ReadField(*object, "ApiResponse", "code", response.code);
    ReadField(*object, "ApiResponse", "msg", response.msg);
    ReadField(*object, "ApiResponse", "success", response.success);
    // Handled apart from the simple fields because presence itself carries meaning: a missing key,
    // null or a wrong type leaves response.data empty, while "{}" gives a Data with two empty
    // strings.
    if (auto it = object->find("data"); it != object->end()) {
        if (it->is_object()) {
            Data data;
            ReadField(*it, "Data", "code", data.code);
            ReadField(*it, "Data", "deviceInfo", data.deviceInfo);
            response.data = std::move(data);
        } else if (!it->is_null()) { // null is how a service says "no payload"; no warning for it
            engine::Log::Warning(std::string("ApiResponse key \"data\" has a value of the wrong type (") +
                                 it->type_name() + "); read as missing");
        }
    }
    return response;
}
