// What the hot-code runtime hands out: a class registered by a loaded module (by full name,
// with a factory for its parameterless constructor and its public static methods by name)
// and an instance created from it. Thread rule: main thread only.
// Lifetime: a HotType lives as long as the module that registered it stays loaded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

struct HotType {
    std::string fullName;
    std::function<std::shared_ptr<void>()> factory;
    std::map<std::string, std::function<void()>> staticMethods;
};

struct HotObject {
    std::shared_ptr<void> instance;
    const HotType* type = nullptr;
    explicit operator bool() const { return instance != nullptr; }
};

} // namespace engine
