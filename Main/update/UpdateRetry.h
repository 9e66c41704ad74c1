// What the update flow waits on after a failure, for a view to show while it waits: what failed,
// at which address, how, how many times, and when the flow tries again. The flow reports one
// after every failed attempt (and every check of a wait for free space) through
// DownLoadManager::onRetry.
// Thread rule: a plain record. Lifetime: a value.
#pragma once

#include <cstdint>
#include <string>

namespace engine {
class WebRequest;
}

struct UpdateRetry {
    enum class Kind {
        Unreachable, // no answer: refused, unresolved, timed out, cut off
        NotFound,    // 404 or 410
        Refused,     // another status of 400 or more
        Unusable,    // an answer whose content cannot be used (unreadable, refused by a check)
        Failing,     // a fault on this side (the body could not be stored)
        NoSpace,     // waiting for free space; nothing is requested meanwhile
    };

    std::string what;  // "version record", "file list files.txt", "file a/b.bin", "package Hall", ...
    std::string url;   // the address asked for, without its "?v=" query; empty for a wait for space
    std::string error; // the transfer's error (its status line or transport error), or why not usable
    Kind kind = Kind::Failing;
    uint64_t attempt = 1;          // failed attempts (or checks) in a row so far
    double nextRetrySeconds = 0.0; // until the next attempt (or check)

    // A failed request: its kind from the result and status, its address without the query, and
    // error (the request's own when empty).
    static UpdateRetry Of(std::string what, const engine::WebRequest& request, std::string error = {});
    // An address without its "?v=" query.
    static std::string WithoutQuery(const std::string& url);
};
