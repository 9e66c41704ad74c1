// Loads the program's optional parts on demand: shared libraries of ours (the browser engine's web
// view, the window, the renderer) that bring large system libraries a headless run never needs.
// Thread rule: main thread. Lifetime: a loaded part stays loaded for the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A part is found through the program's run path (lib/mirto beside an installed program, the
// build's lib/ in the build tree), or in MIRTO_PARTS_DIR when that names a folder. Under a finite
// address-space or data limit it is first loaded in a child that the program serves (ServeProbe),
// since a library that dies inside its loader cannot be caught in-process.
class PartLibrary {
public:
    static constexpr const char* PROBE_FLAG = "--probe-part";
    // What a run needs beside a part once it is in (the page, textures and glyphs, the game
    // logic's two memory caps, downloads): a trial under a limit passes only with this much left.
    static constexpr uint64_t PROBE_HEADROOM_BYTES = 192ull << 20;

    // The address of the part's entry function, or null with the reason in why (naming the library).
    static void* Load(const std::string& file, const std::string& entry, std::string& why);
    // The interface of the part Part names (its FILE, ENTRY and Entry), loaded the first time it is
    // asked for and then kept; null with the reason in why while it cannot be had.
    template <class Part>
    static Part* Interface(std::string& why) {
        static Part* part = nullptr;
        if (!part)
            if (void* entry = Load(Part::FILE, Part::ENTRY, why))
                part = reinterpret_cast<typename Part::Entry>(entry)();
        return part;
    }
    // The entry of a part that is loaded already (as another part's dependency, say), else null.
    static void* LoadedEntry(const std::string& file, const std::string& entry);
    // For the program's main: when argv asks for a probe (PROBE_FLAG <library> <entry> <room>), takes
    // <room> bytes of address space (less what it has mapped), loads that library, runs its own
    // trial (<entry>_probe) when it has one, and returns the exit status (0 it works, 1 it does
    // not); otherwise nullopt, and the run goes on.
    static std::optional<int> ServeProbe(int argc, char** argv);

private:
    static std::string Locate(const std::string& file);
    // Empty when the library can be loaded under this process's limits, else why not.
    static std::string ProbeUnderLimits(const std::string& path, const std::string& entry);
};

} // namespace engine
