/*
 * Checks the persistent data folder of the device build of Application, first below XDG_DATA_HOME
 * and then below HOME when that variable is unset. The first expectation needs the default
 * identifier, so nothing in the process may have set another before.
 */
#include "engine/device/Application.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using testsupport::ScopedEnv;

} // namespace

TEST(Application, TheDefaultPersistentFolderIsTheAppsOwnBelowTheDataHome) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/home/p/.data");
        EXPECT_EQ(engine::Application::PersistentDataPath(), "/home/p/.data/com.mirto.launcher");
        engine::Application::SetIdentifier("com.example.cards");
        EXPECT_EQ(engine::Application::PersistentDataPath(), "/home/p/.data/com.example.cards");
    }
    {
        // The identifier set in the block above still applies here.
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/q");
        EXPECT_EQ(engine::Application::PersistentDataPath(), "/home/q/.local/share/com.example.cards");
    }
}
