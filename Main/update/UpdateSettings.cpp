/*
 * Holds the one process-wide settings value; Reset assigns a default-constructed one.
 */
#include "Main/update/UpdateSettings.h"

namespace {
UpdateSettings g_Settings;
}

UpdateSettings& UpdateSettings::Current() { return g_Settings; }

void UpdateSettings::Reset() { g_Settings = UpdateSettings{}; }
