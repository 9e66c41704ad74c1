#include "engine/hotcode/HotAssembly.h"

#include "engine/core/Log.h"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace engine {

HotAssembly::HotAssembly(std::string name, void* handle, int fd, std::map<std::string, HotType> types)
    : m_Name(std::move(name)), m_Handle(handle), m_Fd(fd), m_Types(std::move(types)) {}

HotAssembly::HotAssembly(std::string name, std::shared_ptr<void> interpreter, std::map<std::string, HotType> types)
    : m_Name(std::move(name)), m_Interpreter(std::move(interpreter)), m_Types(std::move(types)) {}

HotAssembly::~HotAssembly() {
    // The factories and methods are module code: drop them while it is still mapped.
    m_Types.clear();
    if (m_Interpreter) {
        m_Interpreter.reset();
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(m_Fd);
    if (m_Handle != nullptr) {
        dlclose(m_Handle);
    }
    // The loader finds loaded objects by path name first. A module that stays resident after
    // dlclose (unique symbols pin it) would be handed out again for a later memfd that reuses
    // this descriptor number, so in that case the number is kept taken for the process.
    if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        Log::Info("hot-code module " + m_Name + " stays resident after unload; its descriptor is kept");
        return;
    }
    if (m_Fd >= 0) {
        close(m_Fd);
    }
}

const HotType* HotAssembly::FindType(const std::string& fullName) const {
    auto it = m_Types.find(fullName);
    return it == m_Types.end() ? nullptr : &it->second;
}

std::vector<std::string> HotAssembly::TypeNames() const {
    std::vector<std::string> names;
    names.reserve(m_Types.size());
    for (const auto& [name, type] : m_Types) {
        names.push_back(name);
    }
    return names;
}

HotObject HotAssembly::CreateInstance(const std::string& fullName) const {
    const HotType* type = FindType(fullName);
    if (type == nullptr) {
        throw std::runtime_error("hot-code module " + m_Name + " has no class " + fullName);
    }
    if (!type->factory) {
        throw std::runtime_error("hot-code class " + fullName + " has no parameterless constructor");
    }
    return HotObject{type->factory(), type};
}

void HotAssembly::InvokeStatic(const std::string& fullName, const std::string& methodName) const {
    const HotType* type = FindType(fullName);
    if (type == nullptr) {
        throw std::runtime_error("hot-code module " + m_Name + " has no class " + fullName);
    }
    auto it = type->staticMethods.find(methodName);
    if (it == type->staticMethods.end()) {
        throw std::runtime_error("hot-code class " + fullName + " has no public static method " + methodName);
    }
    it->second();
}

} // namespace engine
