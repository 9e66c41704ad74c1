/*
 * Turns the failures of dlopen and dlsym into exceptions: construction yields an object with a
 * loaded handle or throws, and Symbol then searches that handle.
 */
#include "engine/core/SharedLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace engine {
namespace {

std::string LoaderError() {
    const char* text = ::dlerror();
    return text ? text : "no reason given";
}

} // namespace

SharedLibrary::SharedLibrary(std::string soname) : m_Name(std::move(soname)) {
    // Local: its symbols serve its wrapper alone and never interpose on another library's.
    m_Handle = ::dlopen(m_Name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle) throw std::runtime_error("cannot load the system library " + m_Name + ": " + LoaderError());
}

void* SharedLibrary::Symbol(const char* name) const {
    ::dlerror();
    // A failed lookup is recognised by the null address; clearing the loader's error first keeps
    // an older failure out of the message.
    void* symbol = ::dlsym(m_Handle, name);
    if (!symbol)
        throw std::runtime_error("the system library " + m_Name + " has no function " + name + " (" + LoaderError() +
                                 ")");
    return symbol;
}

} // namespace engine
