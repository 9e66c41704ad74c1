#include "support/ScopedProcessState.h"
#include "support/ScratchDir.h"

#include "engine/core/ProcessState.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace testsupport {

namespace {

// Runs before the result printer's end of the test (GoogleTest calls the listeners' ends in reverse
// order), so a failure added here still counts for the test.
class ProcessStateListener final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { m_State.emplace(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        m_State.reset();
        for (const std::string& folder : ScratchDir::TakeUnremoved())
            ADD_FAILURE() << "the test left its scratch folder " << folder;
    }

private:
    std::optional<ScopedProcessState> m_State;
};

} // namespace

void ResetProcessState() { engine::ProcessState::Reset(); }

void InstallProcessStateListener() {
    // GoogleTest takes the listener over and deletes it when the program ends.
    ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<ProcessStateListener>().release());
}

} // namespace testsupport
