// The launcher program: applies the settings (command line over settings file), makes the checks
// before work, builds the first scene (the main camera, the boot component with its canvas, the
// orchestrator, the web-view bridge, the analytics component), registers the "LoadView" template
// and runs the frame loop until the outcome ends the run (a failed or halted start,
// --exit-after-start) or a signal interrupts it; then prints the outcome line and returns its exit
// status (app/ExitCodes.h). A development run (--dev-reload) ends instead when the content server
// publishes a new version record, after its clean teardown, for main to start the program again.
// Thread rule: Run() on the main thread; a signal thread and a deadline thread only post a stop.
// Lifetime: one per process.
#pragma once

#include "app/ExitCodes.h"
#include "app/LauncherOptions.h"

#include <string>

class LauncherApp {
public:
    static constexpr int EXIT_STARTED = ExitCodes::STARTED;
    static constexpr int EXIT_START_FAILED = ExitCodes::START_FAILED;
    static constexpr int EXIT_HALTED = ExitCodes::HALTED;
    static constexpr int EXIT_TIMED_OUT = ExitCodes::TIMED_OUT;
    static constexpr int EXIT_DATA_FOLDER_IN_USE = ExitCodes::DATA_FOLDER_IN_USE;
    static constexpr int EXIT_UPDATE_FAILED = ExitCodes::UPDATE_FAILED;
    static constexpr int EXIT_BAD_SETTINGS = ExitCodes::BAD_COMMAND_LINE;

    explicit LauncherApp(LauncherOptions options) : m_Options(std::move(options)) {}
    int Run();
    // After Run: a development run (--dev-reload) saw the content change and is to start again.
    bool RestartRequested() const { return m_RestartRequested; }

private:
    // Applies the settings to the system's configuration; false (after saying why) when one is unusable.
    bool ApplySettings();
    // The settings in force, as --print-config shows them.
    LauncherOptions SettingsInForce() const;
    bool PassesChecks();
    bool OpenLogs(bool terminal);
    int RunScene(bool terminal);

    LauncherOptions m_Options;
    bool m_RestartRequested = false;
};
