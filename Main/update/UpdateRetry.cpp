/*
 * Turns a failed request into the record a view shows while the update waits; attempt and
 * nextRetrySeconds stay at their defaults for the caller to fill.
 */
#include "Main/update/UpdateRetry.h"

#include "engine/net/WebRequest.h"

UpdateRetry UpdateRetry::Of(std::string what, const engine::WebRequest& request, std::string error) {
    UpdateRetry retry;
    retry.what = std::move(what);
    retry.url = WithoutQuery(request.Url());
    retry.error = error.empty() ? request.Error() : std::move(error);
    switch (request.Result()) {
    case engine::WebRequestResult::ConnectionError: retry.kind = Kind::Unreachable; break;
    case engine::WebRequestResult::ProtocolError:
        retry.kind = request.ResponseCode() == 404 || request.ResponseCode() == 410 ? Kind::NotFound : Kind::Refused;
        break;
    case engine::WebRequestResult::DataProcessingError: retry.kind = Kind::Failing; break;
    // Also covers a request that itself succeeded but whose content the caller refused.
    default: retry.kind = Kind::Unusable; break;
    }
    return retry;
}

std::string UpdateRetry::WithoutQuery(const std::string& url) {
    const size_t query = url.find("?v=");
    // "a/files.txt?v=12" becomes "a/files.txt"; an address without "?v=" comes back whole.
    return query == std::string::npos ? url : url.substr(0, query);
}
