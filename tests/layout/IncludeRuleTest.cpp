// Reads every #include of the modules and holds them to the dependency rule: a module never
// includes a header of a module to its right (engine, core, ui, main, app), and a third-party
// library's headers appear only in the .cpp that wraps that library (a few, for one that needs them).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Left to right: a module may include those before it.
struct Module {
    const char* name;
    const char* folder;
};
constexpr std::array<Module, 5> MODULES = {{
    {"engine", "engine"},
    {"core", "Core"},
    {"ui", "ui"},
    {"main", "Main"},
    {"app", "app"},
}};

// One row per library: the header prefixes that are its own, and the files (relative to the
// source root) allowed to include them: its wrapper, or the few sources of one that needs several;
// none yet where the library has no wrapper.
struct Library {
    const char* name;
    std::vector<std::string_view> prefixes;
    std::vector<std::string_view> wrappers;
};
const std::vector<Library>& Libraries() {
    static const std::vector<Library> libraries = {
        {"libcurl", {"curl/"}, {"engine/net/Curl.cpp"}},
        {"SQLite", {"sqlite3.h", "sqlite3ext.h"}, {"engine/prefs/PlayerPrefs.cpp"}},
        {"OpenSSL", {"openssl/"}, {"engine/core/Md5.cpp"}},
        {"libsodium", {"sodium.h", "sodium/"}, {"engine/hotcode/CodeSignature.cpp"}},
        {"libspng", {"spng.h"}, {"engine/assets/PngCodec.cpp"}},
        {"libturbojpeg", {"turbojpeg.h"}, {"engine/assets/JpegCodec.cpp"}},
        {"FreeType", {"ft2build.h", "freetype/", "freetype2/"}, {"engine/ui/FontRasterizer.cpp"}},
        {"fontconfig", {"fontconfig/"}, {"engine/ui/FontLocator.cpp"}},
        {"WebKitGTK", {"webkit2/", "webkit/", "JavaScriptCore/", "jsc/"}, {"engine/webview/WebKitWebView.cpp"}},
        {"GTK", {"gtk/", "gdk/"}, {"engine/webview/WebKitWebView.cpp"}},
        {"GLib", {"glib.h", "glib/", "glib-object.h", "gio/", "gobject/"}, {"engine/webview/GLibMainContext.cpp"}},
        {"SDL", {"SDL.h", "SDL2/", "SDL_"}, {"engine/window/SdlWindow.cpp"}},
        {"EGL", {"EGL/", "KHR/"}, {"engine/render/EglContext.cpp"}},
        {"GLES", {"GLES/", "GLES2/", "GLES3/"}, {"engine/render/GlesDevice.cpp"}},
        {"Lua",
         {"lua.h", "lua.hpp", "lualib.h", "lauxlib.h", "lua5.4/"},
         {"engine/hotcode/LuaRuntime.cpp", "engine/hotcode/LuaSandbox.cpp", "engine/hotcode/LuaMarshal.cpp",
          "engine/hotcode/LuaObjectHandles.cpp", "engine/hotcode/LuaHostCalls.cpp", "engine/hotcode/LuaState.cpp"}},
    };
    return libraries;
}

std::optional<size_t> ModuleOfPath(std::string_view relative) {
    for (size_t i = 0; i < MODULES.size(); ++i) {
        const std::string prefix = std::string(MODULES[i].folder) + "/";
        if (relative.substr(0, prefix.size()) == prefix) return i;
    }
    return std::nullopt;
}

struct Include {
    std::string target;
    bool angled;
};

// The target of an #include line, if it is one.
std::optional<Include> ParseInclude(std::string_view line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] != '#') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string_view::npos || line.substr(i, 7) != "include") return std::nullopt;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string_view::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
    const char close = line[i] == '"' ? '"' : '>';
    const size_t end = line.find(close, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return Include{std::string(line.substr(i + 1, end - i - 1)), close == '>'};
}

// Why an include breaks the rule, or empty.
std::string Violation(std::string_view file, const Include& include) {
    const std::optional<size_t> from = ModuleOfPath(file);
    if (!from) return {};
    if (!include.angled) {
        if (std::optional<size_t> to = ModuleOfPath(include.target); to && *to > *from)
            return std::string(MODULES[*from].name) + " includes " + include.target + " of " + MODULES[*to].name +
                   ", a module to its right";
    }
    for (const Library& library : Libraries()) {
        for (std::string_view prefix : library.prefixes) {
            if (include.target.compare(0, prefix.size(), prefix) != 0) continue;
            const auto& wrappers = library.wrappers;
            if (std::find(wrappers.begin(), wrappers.end(), file) != wrappers.end()) return {};
            std::string allowed;
            for (std::string_view wrapper : wrappers) allowed += (allowed.empty() ? "" : ", ") + std::string(wrapper);
            return "includes " + include.target + " of " + library.name + " outside its wrapper " +
                   (allowed.empty() ? "(none yet: add one and its row in IncludeRuleTest)" : allowed);
        }
    }
    return {};
}

TEST(IncludeRuleTest, TheCheckerTellsAllowedIncludesFromForbiddenOnes) {
    struct Case {
        const char* file;
        const char* line;
        bool violates;
    };
    const Case cases[] = {
        {"Core/config/GameConfig.cpp", "#include \"engine/core/Log.h\"", false},
        {"engine/core/Log.cpp", "#include \"Core/config/GameConfig.h\"", true},
        {"Core/utils/Utils.h", "  #  include \"ui/MultiKeyDictionary.h\"", true},
        {"ui/Outline.cpp", "#include \"Core/utils/Utils.h\"", false},
        {"Main/boot/GameManager.cpp", "#include \"app/LauncherApp.h\"", true},
        {"app/LauncherApp.cpp", "#include \"Main/boot/GameManager.h\"", false},
        {"engine/net/Curl.cpp", "#include <curl/curl.h>", false},
        {"engine/net/WebRequest.cpp", "#include <curl/curl.h>", true},
        {"engine/hotcode/LuaSandbox.cpp", "#include <lua.hpp>", false},
        {"engine/hotcode/LuaSandbox.h", "#include <lua.hpp>", true},
        {"Main/update/Extract.cpp", "#include <sqlite3.h>", true},
        {"ui/Image.cpp", "#include <spng.h>", true},
        {"engine/core/Log.cpp", "#include <string>", false},
        {"engine/core/Log.cpp", "// #include <curl/curl.h>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        const std::optional<Include> include = ParseInclude(c.line);
        EXPECT_EQ(include && !Violation(c.file, *include).empty(), c.violates);
    }
}

TEST(IncludeRuleTest, NoModuleIncludesAModuleToItsRightOrALibraryOutsideItsWrapper) {
    const fs::path root = MIRTO_SOURCE_DIR;
    std::vector<std::string> violations;
    size_t files = 0;
    for (const Module& module : MODULES) {
        const fs::path folder = root / module.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".hpp")) continue;
            ++files;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::optional<Include> include = ParseInclude(line);
                if (!include) continue;
                if (std::string why = Violation(relative, *include); !why.empty())
                    violations.push_back(relative + ":" + std::to_string(number) + ": " + why);
            }
        }
    }
    EXPECT_GT(files, 50u) << "the source tree was not found under " << root;
    for (const std::string& v : violations) ADD_FAILURE() << v;
}

} // namespace
