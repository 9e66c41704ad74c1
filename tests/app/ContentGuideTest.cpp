// docs/CONTENT.md as a newcomer follows it: its shell blocks, in order and in one shell, in an
// empty folder, against a launcher installed into a prefix and a plain nginx, end with the game
// logic started from the guide's own content, key, bundles and module, in its native form and
// then its interpreted one served as an update, then reloaded live from a saved script; its Lua
// example runs as written.
#include "Core/utils/Utils.h"
#include "Core/utils/UtilsLuaBindings.h"
#include "Core/utils/UtilsRoutineLuaBindings.h"
#include "engine/core/LogSinks.h"
#include "engine/hotcode/HotCodeRuntime.h"
#include "engine/hotcode/LuaBindings.h"
#include "engine/hotcode/SceneLuaBindings.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "support/ChildProcess.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::ChildProcess;

namespace {

// Binding with port 0 left in the address makes the kernel choose an unused port, and getsockname
// reads the choice back. The socket is closed before the number is returned, so that a program
// started by the guide can bind that port itself.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Every block fenced as "```<language>", in document order.
std::vector<std::string> Blocks(const std::string& markdown, const std::string& language) {
    std::vector<std::string> blocks;
    std::istringstream in(markdown);
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        // The fence has to match the whole line: with "sh" asked for, "```sh" opens a block but
        // "```shell" does not. Fences of other languages and their closing lines fall through
        // every branch, and a block still open at the end of the text is dropped.
        if (!inside && line == "```" + language) {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            // getline strips the newline, so it is put back. Each non-empty block then ends in
            // one, and blocks can be joined without two commands running together.
            block += line + "\n";
        }
    }
    return blocks;
}

std::vector<std::string> ShellBlocks(const std::string& markdown) { return Blocks(markdown, "sh"); }

// Adds nothing to Component; it exists so that Utils::MainBehaviour has a component to point at.
struct RoutineHost : engine::Component {};

} // namespace

TEST(ContentGuide, ItsLuaExampleRunsAsWrittenThroughItsRoutineToTheEnd) {
    const auto blocks = Blocks(testsupport::ReadFile(fs::path(MIRTO_SOURCE_DIR) / "docs/CONTENT.md"), "lua");
    ASSERT_EQ(blocks.size(), 1u);
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Engine engine{clock};
    Utils::MainBehaviour = &engine::GameObject::Create("host").AddComponent<RoutineHost>();
    UtilsLuaBindings::Register();
    UtilsRoutineLuaBindings::Register();
    engine::SceneLuaBindings::Register();
    engine::ScopedLogCapture log;
    {
        auto assembly = engine::HotCodeRuntime::LoadAssembly(engine::LuaModuleArchive::Build({{"main.lua", blocks[0]}}),
                                                             "HotFix.dll.bytes");
        assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
        for (int i = 0; i < 25; ++i) {
            clock->Advance(0.1);
            engine.RunFrame();
        }
        engine::GameObject* title = engine.FindRoot("Title");
        ASSERT_NE(title, nullptr);
        ASSERT_NE(title->GetComponent<engine::Text>(), nullptr);
        EXPECT_EQ(title->GetComponent<engine::Text>()->GetText(), "Your turn");
        EXPECT_FLOAT_EQ(title->GetComponent<engine::Text>()->GetColor().g, 0.8f);
        EXPECT_EQ(log->Count(engine::LogLevel::Error, ""), 0u);
    }
}

TEST(ContentGuide, ItsShellBlocksRunInOrderToTheGameLogicStarted) {
    if (::access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
    testsupport::ScratchDir dir;
    const fs::path prefix = dir / "prefix";
    auto installed = ChildProcess::Run({MIRTO_CMAKE_COMMAND, "--install", MIRTO_BUILD_DIR, "--prefix", prefix.string()},
                                       300, (dir / "install.log").string());
    ASSERT_EQ(installed, 0) << testsupport::ReadFile(dir / "install.log");

    const auto blocks = ShellBlocks(testsupport::ReadFile(fs::path(MIRTO_SOURCE_DIR) / "docs/CONTENT.md"));
    ASSERT_GE(blocks.size(), 6u);
    const fs::path work = dir / "work";
    fs::create_directories(work);
    std::string script = "set -euo pipefail\ncd '" + work.string() + "'\n";
    for (const auto& b : blocks) script += b;
    testsupport::WriteFile(dir / "guide.sh", script);

    const fs::path out = dir / "guide.out";
    auto status = ChildProcess::Run({"/usr/bin/env", "PREFIX=" + prefix.string(), "PORT=" + std::to_string(FreePort()),
                                     "/bin/bash", (dir / "guide.sh").string()},
                                    240, out.string());
    // Whatever happened, the guide's nginx does not outlive the test. A pid file left behind may
    // name a process that ended long ago, its number since given to another test's program: only
    // an nginx started with this guide's folders is stopped.
    const fs::path pidFile = work / "mygame/nginx/nginx.pid";
    if (fs::exists(pidFile)) {
        pid_t pid = std::atoi(testsupport::ReadFile(pidFile).c_str());
        const std::string command = pid > 0 ? testsupport::ReadFile("/proc/" + std::to_string(pid) + "/cmdline") : "";
        if (command.rfind("nginx", 0) == 0 && command.find(work.string()) != std::string::npos) ::kill(pid, SIGTERM);
    }
    const std::string output = testsupport::ReadFile(out);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("game logic started (content version 2)"), std::string::npos) << output;
    // Both forms read their text from the guide's bundle.
    EXPECT_NE(output.find("my game: Welcome to the tables"), std::string::npos) << output;
    EXPECT_NE(output.find("game logic started (content version 3)"), std::string::npos) << output;
    EXPECT_NE(output.find("my game (Lua): Welcome to the tables"), std::string::npos) << output;
    // The live-reload loop: the saved script started under the running launcher.
    EXPECT_NE(testsupport::ReadFile(work / "mygame/launcher-dev.log").find("my game (Lua, saved again): Welcome"),
              std::string::npos);
    EXPECT_NE(testsupport::ReadFile(work / "mygame/data/mirto/config/game.json").find("\"tables\":6"),
              std::string::npos);
}
