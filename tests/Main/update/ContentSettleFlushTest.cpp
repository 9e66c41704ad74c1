// The background settle is joined: by its owner's end within a bound, so nothing of it outlives
// the owner unless the flush itself does not end.
#include "Main/update/ContentSettleFlush.h"

#include "Main/update/ContentSettleMarker.h"
#include "Main/update/ContentSettleState.h"

#include "Core/config/GameConfig.h"
#include "engine/core/LogSinks.h"
#include "engine/device/Application.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace {

TEST(ContentSettleFlushTest, ItsEndWaitsForTheFlushAndJoinsIt) {
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    // The flag is shared by value with the flush's thread, so it stays valid however long that
    // thread runs.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        ContentSettleFlush flush([started, finished] {
            started.wait();
            // Still running when the owner goes: the end has to wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            *finished = true;
        });
        // The work cannot get past its wait until the promise is set, so this check does not
        // depend on timing.
        EXPECT_FALSE(flush.Done());
        go.set_value();
    }
    // True only if the destructor at the end of the block waited out the 50 ms sleep.
    EXPECT_TRUE(*finished);
}

TEST(ContentSettleFlushTest, AFlushThatDoesNotEndWithinTheBoundIsLetGoWithAWarning) {
    engine::ScopedLogCapture log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        // The work holds its own copy of the future, so it can go on waiting after the flush
        // object is gone.
        ContentSettleFlush flush([released] { released.wait(); });
        EXPECT_FALSE(flush.Finish(0.01));
        // The first Finish gave the work up, so even a bound of 60 returns false rather than
        // waiting again.
        EXPECT_FALSE(flush.Finish(60)) << "let go once, not waited for again";
    }
    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning, "has not ended within"));
    // The abandoned work ends only once the promise is set; WaitIdle then sees it out, so that it
    // does not run on into later tests.
    release.set_value();
    EXPECT_TRUE(ContentSettleFlush::WaitIdle(60));
}

TEST(ContentSettleFlushTest, WhatTheFlushRaisesStaysOnItsThread) {
    {
        // An exception that leaves a std::thread's function ends the whole program, so reaching
        // the next lines is part of the check.
        ContentSettleFlush flush([] { throw std::runtime_error("the disk is gone"); });
        EXPECT_TRUE(flush.Wait(60));
        // The work has already ended, so a bound of 0 is enough for success.
        EXPECT_TRUE(flush.Finish(0));
    }
}

TEST(ContentSettleFlushTest, TheUpdatesSettleIsDoneOnceItsOwnerIsGone) {
    testsupport::ScratchDir scratch("settleflush");
    // The data path is asked for after this call, so that it falls inside the scratch folder.
    engine::Application::SetPersistentDataPath(scratch.Path().string());
    const std::string data = GameConfig::DataPath();
    std::filesystem::create_directories(data);
    {
        ContentSettleState state;
        state.MarkUnsettled();
        EXPECT_EQ(ContentSettleMarker::Read(data), ContentSettleMarker::State::ThisBoot);
        state.SettleContent();
    }
    // Read after the block, because the settle may still be running until its owner's end has
    // joined it.
    EXPECT_EQ(ContentSettleMarker::Read(data), ContentSettleMarker::State::None) << "no wait needed";
}

} // namespace
