#include "Core/assets/AsyncUtility.h"

#include "engine/core/ProcessState.h"

namespace {

// Held by the process-state owner; the context it names is not owned.
struct AsyncUtilityState {
    engine::SynchronizationContext* UnitySyncContext = nullptr;
};

} // namespace

engine::SynchronizationContext*& AsyncUtility::UnitySyncContext =
    engine::ProcessState::Slot<AsyncUtilityState>().UnitySyncContext;
