// A test's process-wide state: every slot of engine::ProcessState (the services' singletons and
// static settings, the engine's application facts, screen, wall clock, input and script bindings)
// at their start values when the guard is made and again when it goes. Every suite's entry point wraps each test in one
// (ProcessStateListener); a test that plays a fresh start of the app itself calls ResetProcessState(). Thread rule: the
// test thread, while nothing runs on another. Lifetime: one test.
#pragma once

namespace testsupport {

void ResetProcessState();

class ScopedProcessState {
public:
    ScopedProcessState() { ResetProcessState(); }
    ~ScopedProcessState() { ResetProcessState(); }
    ScopedProcessState(const ScopedProcessState&) = delete;
    ScopedProcessState& operator=(const ScopedProcessState&) = delete;
};

// Puts a ScopedProcessState around every test of the program: from before its fixture is made
// until after the fixture is gone. Call once, before the tests run.
void InstallProcessStateListener();

} // namespace testsupport
