// Puts the process's locale back as it was when the scope began. The browser engine's toolkit sets
// the locale from the environment the first time it starts in a process (LC_ALL, every category),
// which a later test that expects the "C" locale of a fresh process would otherwise inherit.
// Thread rule: the test thread, while no other thread reads the locale. Lifetime: a scope.
#pragma once

#include <clocale>
#include <string>

namespace testsupport {

class ScopedLocale {
public:
    ScopedLocale() {
        // The query's text may be overwritten by the next call: keep a copy.
        if (const char* current = std::setlocale(LC_ALL, nullptr)) m_Saved = current;
    }
    ~ScopedLocale() {
        if (!m_Saved.empty()) std::setlocale(LC_ALL, m_Saved.c_str());
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::string m_Saved;
};

} // namespace testsupport
