// Calls into the web page that hosts the browser build: named script functions without
// arguments. Only the browser build has such a page; elsewhere a call does nothing.
// Thread rule: main thread. Lifetime: stateless.
#pragma once

#include <string>

namespace engine {

class HostPage {
public:
    // Runs the page's function functionName() in the browser build; no effect on other platforms.
    static void Call(const std::string& functionName);
};

} // namespace engine
