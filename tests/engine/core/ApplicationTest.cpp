/*
 * Pins down which folder PersistentDataPath gives, first with XDG_DATA_HOME set and then with HOME
 * alone to build on. ScopedEnv changes the process environment for one block at a time. The
 * identifier outlives those blocks, so the test calls Application::Reset before and after itself.
 */
#include "engine/core/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one scope and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_Name(name) {
        // Copied before the change below, because getenv points into the environment that setenv
        // may overwrite.
        if (const char* old = std::getenv(name)) m_Old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_Old)
            ::setenv(m_Name, m_Old->c_str(), 1);
        else
            ::unsetenv(m_Name);
    }

private:
    // Not copied: the name must outlive the scope, as a string literal does.
    const char* m_Name;
    std::optional<std::string> m_Old;
};

} // namespace

TEST(Application, TheDefaultPersistentFolderIsTheAppsOwnBelowTheDataHome) {
    engine::Application::Reset();
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/home/p/.data");
        EXPECT_EQ(engine::Application::PersistentDataPath(), "/home/p/.data/com.mirto.launcher");
        engine::Application::SetIdentifier("com.example.cards");
        EXPECT_EQ(engine::Application::PersistentDataPath(), "/home/p/.data/com.example.cards");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/q");
        EXPECT_EQ(engine::Application::PersistentDataPath(), "/home/q/.local/share/com.example.cards");
    }
    engine::Application::Reset();
}
