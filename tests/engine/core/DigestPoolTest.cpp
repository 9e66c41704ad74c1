/*
 * Hashes the same list of files once on a single thread and then through a pool whose thread
 * starter fails after a set number of starts. The single-threaded run is the reference that each
 * pooled result is compared with, index by index.
 */
#include "engine/core/DigestPool.h"

#include "engine/core/LogSinks.h"
#include "engine/core/Md5.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

namespace engine {
namespace {

// The system refusing threads part way (as under a tight address-space limit) must not end the
// process: the pool finishes on the threads it got, with the same results.
TEST(DigestPoolTest, ThreadCreationFailingPartWayFallsBackToFewerThreads) {
    testsupport::ScratchDir dir("digestpool");
    std::vector<std::string> paths;
    for (int i = 0; i < 46; ++i) {
        const std::string path = (dir / ("f" + std::to_string(i))).string();
        std::ofstream(path, std::ios::binary) << "content " << i;
        paths.push_back(path);
    }
    // A missing file keeps its slot in the results, with exists false, so indexes still match
    // paths.
    paths.push_back((dir / "absent").string());
    const std::vector<FileDigest> sequential = DigestPool::Md5Files(paths, 1);
    ASSERT_EQ(sequential.size(), paths.size());
    EXPECT_FALSE(sequential.back().exists);
    EXPECT_EQ(sequential[0].md5, Md5File(paths[0]));

    // With 0, not even the first extra thread starts; with 2, the pool fails part way.
    for (int allowed : {0, 2}) {
        SCOPED_TRACE("threads started before the failure: " + std::to_string(allowed));
        ScopedLogCapture capture;
        int started = 0;
        auto starter = [&](std::function<void()> work) {
            // Throws the same kind of error std::jthread raises when the system has no threads
            // left.
            if (started == allowed)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return std::jthread(std::move(work));
        };
        const std::vector<FileDigest> pooled = DigestPool::Md5Files(paths, 8, starter);
        ASSERT_EQ(pooled.size(), sequential.size());
        for (size_t i = 0; i < pooled.size(); ++i) {
            EXPECT_EQ(pooled[i].exists, sequential[i].exists) << paths[i];
            EXPECT_EQ(pooled[i].md5, sequential[i].md5) << paths[i];
        }
        // The calling thread works too, hence the + 1: two started threads are reported as 3
        // instead of 8.
        EXPECT_TRUE(
            capture->Contains(LogLevel::Warning, "on " + std::to_string(allowed + 1) + " threads instead of 8"));
    }
}

} // namespace
} // namespace engine
