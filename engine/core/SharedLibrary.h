// A system library opened the first time one of its functions is needed, instead of by the loader
// at program start: a run that never needs it (--help, a tool that makes no web request) maps
// neither it nor the libraries it brings. The program does not link such a library (its package
// depends on it by name), and its wrapper reaches it only through a table of functions from here.
// Thread rule: any thread; a loaded library is only read. Lifetime: the library stays loaded for the
// rest of the process (its functions and global state may still be in use by other threads at exit).
#pragma once

#include <string>

namespace engine {

class SharedLibrary {
public:
    // Opens the library by its file name (its soname, from the build); throws std::runtime_error
    // naming the library and the loader's reason when it cannot be loaded.
    explicit SharedLibrary(std::string soname);

    const std::string& Name() const { return m_Name; }
    // The function named, typed as the library's header declares it (F as decltype(function));
    // throws std::runtime_error naming the function and the library when it has none of that name.
    template <typename F>
    F* Function(const char* name) const {
        return reinterpret_cast<F*>(Symbol(name));
    }
    void* Symbol(const char* name) const;

private:
    std::string m_Name;
    void* m_Handle = nullptr; // the loader's, never closed
};

} // namespace engine
