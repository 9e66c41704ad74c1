/*
 * Keeps the settings in a ProcessState slot, shared by the process.
 */
#include "Main/update/UpdateSettings.h"

#include "engine/core/ProcessState.h"

UpdateSettings& UpdateSettings::Current() { return engine::ProcessState::Slot<UpdateSettings>(); }
