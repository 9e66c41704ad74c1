// Reads every #include of the modules and holds them to the dependency rule: the engine's
// subsystems include only what engine/CMakeLists.txt says they depend on (a graph without
// cycles), the modules above them only the modules to their left (engine, core, ui and main
// beside each other, app, tools, bench; main never ui), and a third-party library's headers
// appear only in the files that wrap that library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Graph = std::map<std::string, std::set<std::string>>;

// The engine's subsystems and what each depends on, as engine/CMakeLists.txt declares them
// (mirto_engine_library(<name> [SHARED] [DEPENDS ...])).
Graph ReadEngineGraph(const std::string& cmake) {
    // Finds the calls by regular expression, without running CMake, so a name must be plain
    // lower-case letters and an argument list ends at the first closing parenthesis. A text
    // "mirto_engine_library(net SHARED DEPENDS runtime)" gives the entry net -> {runtime}.
    Graph graph;
    static const std::regex call(R"(mirto_engine_library\(([a-z]+)([^)]*)\))");
    for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), call); it != std::sregex_iterator(); ++it) {
        // Indexing creates the node at once, so a library without DEPENDS still stands in the
        // graph with an empty set. ModuleOf needs that to know its folder.
        std::set<std::string>& deps = graph[(*it)[1]];
        std::istringstream words((*it)[2].str());
        // Words before DEPENDS, such as SHARED, are passed over; each word after it counts as a
        // dependency.
        bool listing = false;
        for (std::string word; words >> word;) {
            if (word == "DEPENDS")
                listing = true;
            else if (listing)
                deps.insert(word);
        }
    }
    return graph;
}

// A cycle of the graph as "a -> b -> a", or empty. Iterative, so no depth limit applies.
std::string FindCycle(const Graph& graph) {
    // A depth-first search with its own stack. A node missing here, or at 0, has not been visited;
    // the map is kept across start nodes, so a part already searched is not walked again.
    std::map<std::string, int> state; // 1 on the path, 2 done
    for (const auto& [start, unused] : graph) {
        if (state[start]) continue;
        // The nodes from the start down to the current one, each with an iterator to the
        // dependency to try next.
        std::vector<std::pair<std::string, std::set<std::string>::const_iterator>> path;
        auto deps = [&](const std::string& n) -> const std::set<std::string>& {
            // A dependency that is no key of the graph counts as a leaf. The one shared empty set
            // matters: begin() and end() come from separate calls and must belong to the same set
            // to be compared.
            static const std::set<std::string> none;
            auto found = graph.find(n);
            return found == graph.end() ? none : found->second;
        };
        path.emplace_back(start, deps(start).begin());
        state[start] = 1;
        while (!path.empty()) {
            // These references point into the vector, so they are stale after the pop_back or
            // emplace_back below; each round takes them anew.
            auto& [node, next] = path.back();
            if (next == deps(node).end()) {
                state[node] = 2;
                path.pop_back();
                continue;
            }
            // The iterator moves on before the push, so that when the search comes back to this
            // node it goes on with the next dependency.
            const std::string dep = *next++;
            // A dependency still on the path closes a cycle. One with state 2 was searched to its
            // end without finding a cycle and is skipped.
            if (state[dep] == 1) {
                std::string cycle;
                bool in = false;
                // The path may lead into the cycle from outside, so the steps before dep are left
                // out. With a -> {b, c}, b -> c and c -> b, the path is a, b, c when b turns up
                // again, and the answer is "b -> c -> b".
                for (auto& step : path) {
                    in = in || step.first == dep;
                    if (in) cycle += step.first + " -> ";
                }
                return cycle + dep;
            }
            if (!state[dep]) {
                state[dep] = 1;
                path.emplace_back(dep, deps(dep).begin());
            }
        }
    }
    return {};
}

// What each node may reach: its dependencies and theirs (public links make their headers visible).
Graph Closure(const Graph& graph) {
    // The node itself is not in its own set unless a cycle leads back to it; MayInclude allows a
    // module its own headers separately.
    Graph closure;
    for (const auto& [node, unused] : graph) {
        std::set<std::string>& reach = closure[node];
        std::vector<std::string> todo(graph.at(node).begin(), graph.at(node).end());
        while (!todo.empty()) {
            std::string n = todo.back();
            todo.pop_back();
            // Expanding a node only on its first insertion ends the loop even when the graph has a
            // cycle, and avoids repeated work where two paths meet.
            if (!reach.insert(n).second) continue;
            // A name that is no key stays in the result as reachable but has nothing to expand.
            if (auto found = graph.find(n); found != graph.end())
                todo.insert(todo.end(), found->second.begin(), found->second.end());
        }
    }
    return closure;
}

// The modules above the engine: the folder and the modules it may include besides itself
// ("engine" stands for every engine subsystem but those named with a minus).
struct Upper {
    // The label that ModuleOf returns and mayInclude lists use; it can differ from the folder in
    // case, as "core" does from "Core".
    const char* name;
    const char* folder;
    // Not transitive, unlike the engine's graph: a module listed here does not bring along what it
    // may include itself, so each permitted module has its own entry.
    std::vector<std::string> mayInclude;
};
const std::vector<Upper>& UpperModules() {
    // A new row is enough to have its folder scanned too, as the test over the source tree takes
    // its folders from here.
    static const std::vector<Upper> modules = {
        {"core", "Core", {"engine", "-render", "-window"}},
        {"ui", "ui", {"core", "engine", "-render", "-window"}},
        {"main", "Main", {"core", "engine", "-render", "-window"}},
        {"app", "app", {"main", "core", "ui", "engine"}},
        {"tools", "tools", {"main", "core", "ui", "engine"}},
        {"bench", "bench", {"main", "core", "ui", "tools", "engine"}},
    };
    return modules;
}

// One row per library: the header prefixes that are its own, and the files (relative to the
// source root) allowed to include them.
struct Library {
    const char* name;
    // Compared with the start of the include's target, so "SDL_" covers all headers whose names
    // begin that way, while an entry ending in a slash covers a folder.
    std::vector<std::string_view> prefixes;
    // Matched as whole paths with forward slashes, exactly as written here, so moving a wrapper
    // file means changing its row.
    std::vector<std::string_view> wrappers;
};
const std::vector<Library>& Libraries() {
    static const std::vector<Library> libraries = {
        {"libcurl", {"curl/"}, {"engine/net/Curl.cpp"}},
        {"SQLite", {"sqlite3.h", "sqlite3ext.h"}, {"engine/prefs/PlayerPrefs.cpp"}},
        // Inflating archive members in the launcher, deflating them in the tools.
        {"zlib", {"zlib.h", "zconf.h"}, {"engine/assets/ZipEntryStream.cpp", "tools/zip/ZipArchiveWriter.cpp"}},
        {"OpenSSL", {"openssl/"}, {"engine/core/Md5.cpp"}},
        // Patches and compressed content files: made by the packer, applied by the launcher.
        {"libzstd", {"zstd.h", "zstd_errors.h", "zdict.h"}, {"engine/core/Zstd.cpp"}},
        {"libsodium", {"sodium.h", "sodium/"}, {"engine/hotcode/CodeSignature.cpp"}},
        {"libspng", {"spng.h"}, {"engine/assets/PngCodec.cpp"}},
        {"libturbojpeg", {"turbojpeg.h"}, {"engine/assets/JpegCodec.cpp"}},
        {"FreeType", {"ft2build.h", "freetype/", "freetype2/"}, {"engine/ui/FontRasterizer.cpp"}},
        {"fontconfig", {"fontconfig/"}, {"engine/ui/FontLocator.cpp"}},
        {"WebKitGTK", {"webkit2/", "webkit/", "JavaScriptCore/", "jsc/"}, {"engine/webkit/WebKitWebView.cpp"}},
        {"GTK", {"gtk/", "gdk/"}, {"engine/webkit/WebKitWebView.cpp"}},
        {"GLib", {"glib.h", "glib/", "glib-object.h", "gio/", "gobject/"}, {"engine/webkit/GLibMainContext.cpp"}},
        {"SDL", {"SDL.h", "SDL2/", "SDL_"}, {"engine/window/SdlWindow.cpp"}},
        {"EGL", {"EGL/", "KHR/"}, {"engine/render/EglContext.cpp"}},
        {"GLES", {"GLES/", "GLES2/", "GLES3/"}, {"engine/render/GlesDevice.cpp"}},
        // The interpreter's C API: the runtime, its sandbox and metered library functions, the values
        // crossing, the handles and calls.
        {"Lua",
         {"lua.h", "lua.hpp", "lualib.h", "lauxlib.h", "lua5.4/"},
         {"engine/hotcode/LuaRuntime.cpp", "engine/hotcode/LuaSandbox.cpp", "engine/hotcode/LuaMeteredLibrary.cpp",
          "engine/hotcode/LuaMarshal.cpp", "engine/hotcode/LuaObjectHandles.cpp", "engine/hotcode/LuaHostCalls.cpp",
          "engine/hotcode/LuaState.cpp"}},
        // A header-only serializer: the deep copy's template must see it where it is instantiated.
        {"cereal", {"cereal/"}, {"Core/utils/Utils.h"}},
        // The command lines of the launcher and the tools.
        {"CLI11", {"CLI/"}, {"app/LauncherOptions.cpp", "tools/pack/PackCommand.h", "tools/serve/main.cpp"}},
        {"cpp-httplib", {"httplib.h"}, {"tools/serve/ContentServer.cpp"}},
    };
    return libraries;
}

struct Include {
    // The text between the delimiters, without them.
    std::string target;
    // True for the <...> form. Violation applies the module rule to the quoted form only, but the
    // library rule to both.
    bool angled;
};

// The target of an #include line, if it is one.
std::optional<Include> ParseInclude(std::string_view line) {
    // Blanks are allowed before and after the '#', as the preprocessor allows them. A line
    // commented out with "//" fails here, since its first visible character is not '#'.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] != '#') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string_view::npos || line.substr(i, 7) != "include") return std::nullopt;
    i = line.find_first_not_of(" \t", i + 7);
    // A delimiter must follow the word, which turns away "#include_next" and an include whose
    // target is a macro.
    if (i == std::string_view::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
    const char close = line[i] == '"' ? '"' : '>';
    const size_t end = line.find(close, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return Include{std::string(line.substr(i + 1, end - i - 1)), close == '>'};
}

// The rule over the engine's graph and the upper modules.
class IncludeRule {
public:
    // Keeps copies of the declared graph and of its closure, so the caller's graph need not
    // outlive the rule. The first tells which subsystems exist, the second what each may include.
    explicit IncludeRule(const Graph& engine) : m_Engine(engine), m_Reach(Closure(engine)) {}

    // The module a path belongs to: "engine/<subsystem>" or an upper module's name.
    std::optional<std::string> ModuleOf(std::string_view path) const {
        // For "engine/core/Log.h" the next slash is at index 11, which gives "core" and so
        // "engine/core". A file directly in engine/, or in a folder the graph does not know, has
        // no module.
        if (path.substr(0, 7) == "engine/") {
            const size_t slash = path.find('/', 7);
            if (slash == std::string_view::npos) return std::nullopt;
            std::string sub(path.substr(7, slash - 7));
            if (!m_Engine.count(sub)) return std::nullopt;
            return "engine/" + sub;
        }
        for (const Upper& m : UpperModules()) {
            // The slash belongs to the prefix, so a folder whose name merely begins like a
            // module's is not taken for it.
            const std::string prefix = std::string(m.folder) + "/";
            if (path.substr(0, prefix.size()) == prefix) return std::string(m.name);
        }
        return std::nullopt;
    }

    // Both names must come from ModuleOf of the same rule: the at() below throws for an unknown
    // subsystem, and the find_if result is dereferenced without a check for end().
    bool MayInclude(const std::string& from, const std::string& to) const {
        if (from == to) return true;
        if (from.rfind("engine/", 0) == 0) {
            // The engine must not look upwards, whichever upper module is asked for.
            if (to.rfind("engine/", 0) != 0) return false;
            return m_Reach.at(from.substr(7)).count(to.substr(7)) > 0;
        }
        const Upper& upper =
            *std::find_if(UpperModules().begin(), UpperModules().end(), [&](const Upper& m) { return from == m.name; });
        const auto& allowed = upper.mayInclude;
        // "engine" must be listed and the subsystem must not be excluded. From "core" to
        // "engine/window" the entry "-window" forbids the include; "app" has no such entry, so the
        // same include passes.
        if (to.rfind("engine/", 0) == 0)
            return std::count(allowed.begin(), allowed.end(), "engine") &&
                   !std::count(allowed.begin(), allowed.end(), "-" + to.substr(7));
        return std::count(allowed.begin(), allowed.end(), to) > 0;
    }

    // Why an include of file breaks the rule, or empty.
    std::string Violation(std::string_view file, const Include& include) const {
        // A file that belongs to no module is held to neither rule.
        const std::optional<std::string> from = ModuleOf(file);
        if (!from) return {};
        if (!include.angled) {
            // Targets are read as paths from the source root. One that names no module falls
            // through to the library check.
            if (std::optional<std::string> to = ModuleOf(include.target); to && !MayInclude(*from, *to))
                return *from + " includes " + include.target + " of " + *to + ", which it does not depend on";
        }
        for (const Library& library : Libraries()) {
            for (std::string_view prefix : library.prefixes) {
                if (include.target.compare(0, prefix.size(), prefix) != 0) continue;
                // The first matching prefix settles the answer, so the prefixes of different
                // libraries must not overlap.
                if (std::count(library.wrappers.begin(), library.wrappers.end(), file)) return {};
                return "includes " + include.target + " of " + library.name +
                       " outside its wrappers (add a wrapper's row in IncludeRuleTest)";
            }
        }
        return {};
    }

private:
    Graph m_Engine;
    Graph m_Reach;
};

// A file that cannot be opened gives an empty text, not an error. For the CMake file that means an
// empty graph, which the size check in the graph test reports.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The build must define MIRTO_SOURCE_DIR as the source tree's path.
const fs::path ROOT = MIRTO_SOURCE_DIR;

const Graph& EngineGraph() {
    // Read on first use, which happens inside a test and so after ROOT has been initialised.
    static const Graph graph = ReadEngineGraph(ReadFile(ROOT / "engine" / "CMakeLists.txt"));
    return graph;
}

TEST(IncludeRuleTest, TheCheckerTellsAllowedIncludesFromForbiddenOnes) {
    // A small graph of its own keeps the engine cases independent of the real CMake file. The
    // upper modules and library rows are the real ones, so changing those tables can change what
    // is expected here.
    const Graph graph = {{"core", {}},         {"routine", {"core"}}, {"scene", {"routine"}}, {"runtime", {"scene"}},
                         {"net", {"runtime"}}, {"render", {"scene"}}, {"window", {"render"}}};
    const IncludeRule rule(graph);
    struct Case {
        const char* file;
        const char* line;
        bool violates;
    };
    // The paths are only compared as text, so the files need not exist.
    const Case cases[] = {
        {"Core/config/GameConfig.cpp", "#include \"engine/core/Log.h\"", false},
        {"Core/config/GameConfig.cpp", "#include \"engine/net/Curl.h\"", false},
        {"Core/config/GameConfig.cpp", "#include \"engine/window/SdlWindow.h\"", true},
        {"engine/core/Log.cpp", "#include \"Core/config/GameConfig.h\"", true},
        {"engine/scene/GameObject.cpp", "#include \"engine/runtime/Engine.h\"", true},
        {"engine/runtime/Engine.cpp", "#include \"engine/scene/GameObject.h\"", false},
        {"engine/net/WebRequest.cpp", "#include \"engine/routine/Task.h\"", false}, // through runtime
        {"engine/routine/Routine.cpp", "#include \"engine/scene/Component.h\"", true},
        {"Core/utils/Utils.h", "  #  include \"ui/MultiKeyDictionary.h\"", true},
        {"ui/Outline.cpp", "#include \"Core/utils/Utils.h\"", false},
        {"Main/update/Sync.cpp", "#include \"ui/Outline.h\"", true},
        {"Main/boot/GameManager.cpp", "#include \"app/LauncherApp.h\"", true},
        {"app/LauncherApp.cpp", "#include \"Main/boot/GameManager.h\"", false},
        {"tools/pack/Pack.cpp", "#include \"app/LauncherApp.h\"", true},
        {"bench/SyncBench.cpp", "#include \"Main/update/DownLoadManager.h\"", false},
        {"engine/net/Curl.cpp", "#include <curl/curl.h>", false},
        {"engine/net/WebRequest.cpp", "#include <curl/curl.h>", true},
        {"Main/update/Extract.cpp", "#include <sqlite3.h>", true},
        {"Main/update/Extract.cpp", "#include <zlib.h>", true},
        {"tools/pack/Pack.cpp", "#include <CLI/CLI.hpp>", true},
        {"Core/assets/ResourceManager.h", "#include <cereal/archives/binary.hpp>", true},
        {"ui/Image.cpp", "#include <spng.h>", true},
        {"engine/core/Log.cpp", "#include <string>", false},
        {"engine/core/Log.cpp", "// #include <curl/curl.h>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.line);
        const std::optional<Include> include = ParseInclude(c.line);
        // A line that does not parse as an include counts as no violation, which is what the
        // commented-out case expects.
        EXPECT_EQ(include && !rule.Violation(c.file, *include).empty(), c.violates);
    }
}

TEST(IncludeRuleTest, ACycleIsFoundAndNamed) {
    struct Case {
        Graph graph;
        std::string cycle;
    };
    // Map and set are sorted, so the search order, and with it the cycle that is named and its
    // first node, is the same on each run.
    const Case cases[] = {
        {{{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, ""},
        {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}, "a -> b -> c -> a"},
        {{{"a", {"a"}}}, "a -> a"},
        {{{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"b"}}}, "b -> c -> b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycle);
        EXPECT_EQ(FindCycle(c.graph), c.cycle);
    }
}

TEST(IncludeRuleTest, TheEngineLibrariesFormAGraphWithoutCycles) {
    const Graph& graph = EngineGraph();
    // Without this stop, a CMake file that is missing or no longer matches the expression would
    // give an empty graph, and the loops and the cycle check would pass on nothing.
    ASSERT_GE(graph.size(), 12u) << "engine/CMakeLists.txt declares too few libraries";
    for (const auto& [node, deps] : graph)
        for (const std::string& dep : deps) {
            // FindCycle and Closure accept unknown names silently, so a misspelt dependency has to
            // be caught here.
            EXPECT_TRUE(graph.count(dep)) << node << " depends on unknown " << dep;
        }
    EXPECT_EQ(FindCycle(graph), "");
    // Every engine folder is a library of the graph.
    for (const auto& entry : fs::directory_iterator(ROOT / "engine")) {
        if (!entry.is_directory()) continue;
        // ModuleOf returns nothing for an undeclared folder, and Violation then lets its files
        // pass. This check keeps a new folder from escaping the rule that way.
        EXPECT_TRUE(graph.count(entry.path().filename().string())) << entry.path();
    }
}

TEST(IncludeRuleTest, NoModuleIncludesWhatItDoesNotDependOnOrALibraryOutsideItsWrappers) {
    const IncludeRule rule(EngineGraph());
    // Collected and reported after the scan, so one run shows them all.
    std::vector<std::string> violations;
    Graph includes; // engine folder -> engine folders it includes
    size_t files = 0;
    std::vector<std::string> folders = {"engine"};
    for (const Upper& m : UpperModules()) folders.push_back(m.folder);
    for (const std::string& folder : folders) {
        // The directory iterator throws on a missing folder; this names the folder in a plain test
        // failure first.
        ASSERT_TRUE(fs::is_directory(ROOT / folder)) << ROOT / folder;
        for (const auto& entry : fs::recursive_directory_iterator(ROOT / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".hpp")) continue;
            ++files;
            // Relative to the root and with forward slashes, the form that ModuleOf and the
            // wrapper lists compare with.
            const std::string relative = fs::relative(entry.path(), ROOT).generic_string();
            const std::optional<std::string> from = rule.ModuleOf(relative);
            std::ifstream in(entry.path());
            std::string line;
            // Counts from 1, so that a report reads as path:line.
            for (int number = 1; std::getline(in, line); ++number) {
                const std::optional<Include> include = ParseInclude(line);
                if (!include) continue;
                if (std::string why = rule.Violation(relative, *include); !why.empty())
                    violations.push_back(relative + ":" + std::to_string(number) + ": " + why);
                // Records what the sources really include, in either form, so an engine header in
                // angle brackets counts here although Violation skips it. Includes within one
                // subsystem are left out: FindCycle would report such an edge as a cycle, like "a
                // -> a".
                if (std::optional<std::string> to = rule.ModuleOf(include->target);
                    from && to && from->rfind("engine/", 0) == 0 && to->rfind("engine/", 0) == 0 && *from != *to)
                    includes[from->substr(7)].insert(to->substr(7));
            }
        }
    }
    // A scan that met hardly any files would find no violations and pass, so a minimum is
    // demanded.
    EXPECT_GT(files, 50u) << "the source tree was not found under " << ROOT;
    for (const std::string& v : violations) ADD_FAILURE() << v;
    EXPECT_EQ(FindCycle(includes), "") << "the engine folders' includes form a cycle";
}

} // namespace
