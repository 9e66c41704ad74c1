// The one header a hot-code module includes: the interface version it is built against, the
// registry through which it hands its classes to the launcher, and the macro that exports both
// entry points. Thread rule: the launcher calls the entry points on the main thread, once per load.
// Lifetime: the registry exists only during registration; what it records lives with the assembly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/hotcode/HotObject.h"

// A module shares C++ types (std::string, std::function, std::map) with the launcher, so it must be
// built with the same compiler and standard library as the launcher it targets.
// Bumped whenever HotRegistry, HotType, the entry points or what the kit's headers let a module
// touch directly change shape (2: the services' static fields became references into the process
// state), so that a module built against older headers is refused instead of corrupting memory.
#define MIRTO_HOTCODE_INTERFACE_VERSION 2

namespace engine {

// Header-only on purpose: a module must not need any symbol of the host to register itself.
class HotRegistry {
public:
    template <class T>
    class ClassBuilder {
    public:
        ClassBuilder(HotRegistry& registry, std::string fullName)
            : m_Registry(registry), m_FullName(std::move(fullName)) {}

        ClassBuilder& Static(const std::string& methodName, std::function<void()> fn) {
            m_Registry.RegisterStatic(m_FullName, methodName, std::move(fn));
            return *this;
        }

    private:
        HotRegistry& m_Registry;
        std::string m_FullName;
    };

    // Registering the same full name twice is a module fault, refused rather than silently merged.
    void RegisterClass(const std::string& fullName, std::function<std::shared_ptr<void>()> factory) {
        if (fullName.empty()) {
            throw std::runtime_error("hot-code class registered without a name");
        }
        auto [it, inserted] = m_Types.try_emplace(fullName);
        if (!inserted) {
            throw std::runtime_error("hot-code class registered twice: " + fullName);
        }
        it->second.fullName = fullName;
        it->second.factory = std::move(factory);
    }

    // A static method may only be added to a class that is already registered.
    void RegisterStatic(const std::string& fullName, const std::string& methodName, std::function<void()> fn) {
        auto it = m_Types.find(fullName);
        if (it == m_Types.end()) {
            throw std::runtime_error("static method " + methodName + " registered for unknown class " + fullName);
        }
        if (!fn) {
            throw std::runtime_error("static method " + fullName + "." + methodName + " registered without a body");
        }
        it->second.staticMethods[methodName] = std::move(fn);
    }

    template <class T>
    ClassBuilder<T> Class(const std::string& fullName) {
        RegisterClass(fullName, [] { return std::shared_ptr<void>(std::make_shared<T>()); });
        return ClassBuilder<T>(*this, fullName);
    }

    std::map<std::string, HotType> TakeTypes() { return std::exchange(m_Types, {}); }

private:
    std::map<std::string, HotType> m_Types;
};

} // namespace engine

#define MIRTO_HOTCODE_EXPORT extern "C" __attribute__((visibility("default")))

// Use once in a module:  MIRTO_HOTCODE_MODULE(registry) { registry.Class<T>("...").Static(...); }
#define MIRTO_HOTCODE_MODULE(registryName)                                                                             \
    MIRTO_HOTCODE_EXPORT int mirto_hotcode_interface_version() { return MIRTO_HOTCODE_INTERFACE_VERSION; }             \
    MIRTO_HOTCODE_EXPORT void mirto_hotcode_register(engine::HotRegistry& registryName)
