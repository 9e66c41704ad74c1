// Waiting for a file another process writes (a launcher's log, a server's access log) to say
// something: woken by the kernel's file events, not by a fixed sleep, and bounded by a deadline.
// Thread rule: any thread; each call has its own watch. Lifetime: none beyond the call.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// Reads the file whenever it (or its folder) changes, until done(text) holds, keepWaiting() turns
// false, or timeoutSeconds have passed; true when done held. A missing file reads as empty.
bool WaitForFileText(const std::filesystem::path& file, const std::function<bool(const std::string&)>& done,
                     double timeoutSeconds, const std::function<bool()>& keepWaiting = {});

// The common case: until the file holds text at or after from; where it stands, or npos.
size_t WaitForTextIn(const std::filesystem::path& file, const std::string& text, double timeoutSeconds,
                     size_t from = 0);

} // namespace testsupport
