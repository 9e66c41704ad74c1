// The launcher program: applies the command line to the settings, builds the first scene (the
// boot component with its canvas, the orchestrator, the web-view bridge, the analytics component),
// registers the "LoadView" template and runs the frame loop until interrupted or, with
// --exit-after-start, until the start's outcome is known.
// Thread rule: Run() on the main thread; a signal thread only posts a stop. Lifetime: one per process.
#pragma once

#include "app/LauncherOptions.h"

class LauncherApp {
public:
    static constexpr int EXIT_STARTED = 0;
    static constexpr int EXIT_START_FAILED = 1;
    static constexpr int EXIT_HALTED = 2;
    static constexpr int EXIT_TIMED_OUT = 3;
    static constexpr int EXIT_DATA_FOLDER_IN_USE = 4;
    static constexpr int EXIT_UPDATE_FAILED = 5;
    static constexpr int EXIT_BAD_SETTINGS = 64;

    explicit LauncherApp(LauncherOptions options) : m_Options(std::move(options)) {}
    int Run();

private:
    bool ApplySettings();
    LauncherOptions m_Options;
};
