/*
 * Checks that a data folder has one holder at a time, within a process and between processes.
 * Acquire returns an owning pointer whose release frees the folder; a refused call throws
 * DataFolderInUse carrying the holder's process id. A symbolic link in the lock file's place
 * raises a different error, and its target is left as it was.
 */
#include "Main/update/DataFolderLock.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

TEST(DataFolderLock, ASecondHolderIsRefusedWithTheFirstOnesProcessIdUntilItLetsGo) {
    testsupport::ScratchDir scratch("lock");
    const auto data = scratch / "mirto/";
    auto first = DataFolderLock::Acquire(data);
    EXPECT_EQ(first->LockPath(), (scratch / "mirto.lock").string()) << "beside the folder, not inside it";
    try {
        // The same process is refused too, so the id reported is its own.
        DataFolderLock::Acquire(data);
        ADD_FAILURE() << "a second lock on the same folder";
    } catch (const DataFolderInUse& e) {
        EXPECT_EQ(e.pid, ::getpid());
        EXPECT_EQ(std::string(e.what()), "data folder in use by process " + std::to_string(::getpid()));
    }
    // The lock has to be dropped before the next Acquire, which would otherwise throw as above.
    first.reset();
    EXPECT_NE(DataFolderLock::Acquire(data), nullptr);
}

TEST(DataFolderLock, AnotherProcessIsRefusedAndTheLockGoesWithItsHolder) {
    testsupport::ScratchDir scratch("lock");
    const auto data = scratch / "mirto";
    auto held = DataFolderLock::Acquire(data);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the remaining tests nor destroys its
    // copies of the parent's objects, such as the scratch folder. Its exit code tells the outcome:
    // 1 lock taken, 2 refused with another id, 3 some other exception, 4 refused naming the
    // parent.
    if (child == 0) {
        try {
            DataFolderLock::Acquire(data);
            ::_exit(1);
        } catch (const DataFolderInUse& e) {
            ::_exit(e.pid == ::getppid() ? 4 : 2);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    // The parent keeps its lock until the child has ended, so the child cannot find the folder
    // free.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST(DataFolderLock, ALinkAtTheLockFilesPlaceIsRefusedNamingItAndItsTargetStaysUntouched) {
    testsupport::ScratchDir scratch("lock");
    const auto victim = scratch / "victim.txt";
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, scratch / "mirto.lock");
    try {
        DataFolderLock::Acquire(scratch / "mirto");
        ADD_FAILURE() << "the lock was taken through a link";
    } catch (const DataFolderInUse&) {
        ADD_FAILURE() << "a link is not a holder";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find((scratch / "mirto.lock").string()), std::string::npos) << what;
        EXPECT_NE(what.find("is a symbolic link, which is not followed"), std::string::npos) << what;
    }
    std::ifstream in(victim);
    // Opening the target for writing with truncation would have left it empty, so the intact text
    // shows that this did not happen.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}
