/*
 * Checks that a data folder has one holder at a time, first within a process and then across a
 * fork. Acquire hands out an owning pointer that keeps the lock until it is destroyed, and throws
 * DataFolderInUse with the holder's process id while the folder is taken.
 */
#include "Main/update/DataFolderLock.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

TEST(DataFolderLock, ASecondHolderIsRefusedWithTheFirstOnesProcessIdUntilItLetsGo) {
    testsupport::ScratchDir scratch("lock");
    const auto data = scratch / "mirto/";
    auto first = DataFolderLock::Acquire(data);
    EXPECT_EQ(first->LockPath(), (scratch / "mirto.lock").string()) << "beside the folder, not inside it";
    try {
        DataFolderLock::Acquire(data);
        ADD_FAILURE() << "a second lock on the same folder";
    } catch (const DataFolderInUse& e) {
        EXPECT_EQ(e.pid, ::getpid());
        EXPECT_EQ(std::string(e.what()), "data folder in use by process " + std::to_string(::getpid()));
    }
    // Destroying the holder is what releases the lock; there is no separate unlock call.
    first.reset();
    EXPECT_NE(DataFolderLock::Acquire(data), nullptr);
}

TEST(DataFolderLock, AnotherProcessIsRefusedAndTheLockGoesWithItsHolder) {
    testsupport::ScratchDir scratch("lock");
    const auto data = scratch / "mirto";
    auto held = DataFolderLock::Acquire(data);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 4 means refused with the parent's id, 2 refused
    // with another id, 1 lock granted, 3 some other exception. It leaves by _exit so that it runs
    // no destructors of the inherited objects and no remaining tests.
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
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}
