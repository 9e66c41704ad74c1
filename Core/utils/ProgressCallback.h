// The progress callback shared by the update flow and the hub: (file name, message text,
// fraction from 0 to 1). The loading view shows only the fraction.
// Thread rule: called on the main thread. Lifetime: a plain function object held by value.
#pragma once

#include <functional>
#include <string>

using ProgressCallback = std::function<void(const std::string& fileName, const std::string& message, float fraction)>;
