// The launcher's exit statuses, one per way a run can end, and the text --help shows for them.
// Thread rule: constants only. Lifetime: static.
#pragma once

namespace ExitCodes {

constexpr int STARTED = 0;            // the game logic's Start returned
constexpr int START_FAILED = 1;       // the code was refused or missing
constexpr int HALTED = 2;             // the content needs a newer app
constexpr int TIMED_OUT = 3;          // no outcome within --exit-after-start
constexpr int DATA_FOLDER_IN_USE = 4; // another launcher holds the data folder
constexpr int UPDATE_FAILED = 5;      // an error the update flow cannot retry
constexpr int OUT_OF_MEMORY = 6;      // memory or a thread the run needs was refused
constexpr int BAD_COMMAND_LINE = 64;  // a flag, the settings file or a check before work
constexpr int INTERRUPTED = 130;      // SIGINT
constexpr int TERMINATED = 143;       // SIGTERM

constexpr const char* HELP_TEXT =
    "Exit status:\n"
    "  0    the game logic started (with --exit-after-start; without it the launcher keeps running)\n"
    "  1    the start failed: the game-logic module was refused or missing\n"
    "  2    the update halted: the content server requires a new app version\n"
    "  3    no outcome within --exit-after-start SECONDS\n"
    "  4    the data folder is in use by another launcher\n"
    "  5    the update failed with an error it cannot retry (with --exit-after-start or --headless: also a\n"
    "       content server refused for its certificate, key or redirect)\n"
    "  6    the launcher ran out of memory (or of threads it needs)\n"
    "  64   bad command line, settings file, or a check before any download failed\n"
    "  130  interrupted (SIGINT)\n"
    "  143  terminated (SIGTERM)\n";

} // namespace ExitCodes
