// The version record that ships inside the app: where it is read by web request rather than as a
// file, and how its text becomes a record. The start routine compares it with the local record;
// the first-run extraction copies it into the data folder last.
// Thread rule: pure functions (the platform is read). Lifetime: none.
#pragma once

#include "Core/config/Version.h"

#include <string>
#include <string_view>

class PackagedRecord {
public:
    // The packaged record sits behind a web address on Android and in the browser build.
    static bool FetchedByWeb();
    // The record read from its text; throws naming the path when it is empty or unreadable.
    static Version Parse(const std::string& path, std::string_view text);
};
