// Shared set-up of the network tests: a temporary folder served by a TestServer and a real engine
// whose frame loop drives the requests until they complete (bounded by a real-time limit).
#pragma once

#include "engine/net/WebRequest.h"
#include "engine/runtime/Engine.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace nettest {

namespace fs = std::filesystem;

using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::WriteFile;

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "www");
        fs::create_directories(root / "out");
        server = std::make_unique<testsupport::TestServer>((root / "www").string());
    }
    void TearDown() override { server.reset(); }

    // Runs frames until the request is done; false after the limit.
    bool Wait(const engine::WebRequest& request, double seconds = 10.0) {
        return engine.RunUntil([&] { return request.IsDone(); }, seconds);
    }
    std::unique_ptr<engine::WebRequest> Fetch(std::unique_ptr<engine::WebRequest> request) {
        request->Send();
        EXPECT_TRUE(Wait(*request)) << request->Url();
        return request;
    }
    std::string Url(const std::string& path) const { return server->Url(path); }
    fs::path Out(const std::string& name) const { return root / "out" / name; }
    void Serve(const std::string& path, const std::string& data) { WriteFile(root / "www" / path.substr(1), data); }

    testsupport::ScratchDir scratch{"nettest"};
    fs::path root = scratch.Path();
    engine::Engine engine;
    std::unique_ptr<testsupport::TestServer> server;
};

} // namespace nettest
