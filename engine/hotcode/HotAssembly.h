// A loaded hot-code module: the classes it registered, by full name, and what keeps its code
// mapped (the loader handle and the sealed in-memory file it was loaded from).
// Thread rule: main thread only. Lifetime: every HotType and every instance created from one
// must be released before the assembly, because their code and destructors live in the module.
#pragma once

#include "engine/hotcode/HotObject.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class HotAssembly {
public:
    // Takes ownership of an open loader handle and of the file descriptor it was loaded from.
    HotAssembly(std::string name, void* handle, int fd, std::map<std::string, HotType> types);
    // An interpreted module: what runs its classes is kept alive by the assembly.
    HotAssembly(std::string name, std::shared_ptr<void> interpreter, std::map<std::string, HotType> types);
    ~HotAssembly();
    HotAssembly(const HotAssembly&) = delete;
    HotAssembly& operator=(const HotAssembly&) = delete;

    const std::string& Name() const { return m_Name; }
    const HotType* FindType(const std::string& fullName) const;
    std::vector<std::string> TypeNames() const;

    // A new instance through the type's parameterless constructor; throws naming the class when
    // the module has no such class.
    HotObject CreateInstance(const std::string& fullName) const;
    // Throws naming class and method when either is missing.
    void InvokeStatic(const std::string& fullName, const std::string& methodName) const;

private:
    std::string m_Name;
    void* m_Handle = nullptr;
    int m_Fd = -1;
    std::shared_ptr<void> m_Interpreter;
    std::map<std::string, HotType> m_Types;
};

} // namespace engine
