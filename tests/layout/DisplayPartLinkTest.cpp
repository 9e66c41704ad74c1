// The display parts are loaded into a program that links the static engine, and take the engine's
// symbols from it: a part that carried its own copy of an engine object would hold a second Log,
// a second registry of component types, each with state of its own (and a sanitizer build refuses
// to load it). Read from the built files with nm.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ';');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// The strong definitions (text, data, read-only data, bss) nm lists for a file: weak ones (inline
// functions, template instances) may stand in many libraries by design.
std::set<std::string> StrongDefinitions(const std::string& file, bool dynamic) {
    const std::string command =
        std::string("nm --defined-only --extern-only --format=posix ") + (dynamic ? "-D " : "") + "'" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run nm on " + file);
    std::set<std::string> names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string name, type;
        if (!(fields >> name >> type) || type.size() != 1) continue; // an archive member's heading
        if (std::string("TDRB").find(type[0]) != std::string::npos) names.insert(name);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return names;
}

TEST(DisplayPartLink, NoPartDefinesASymbolTheStaticEngineDefines) {
    std::set<std::string> engine;
    for (const std::string& archive : Split(MIRTO_ENGINE_ARCHIVES)) engine.merge(StrongDefinitions(archive, false));
    ASSERT_GT(engine.size(), 1000u) << "the static engine's symbols were read";
    for (const std::string& part : Split(MIRTO_PART_FILES)) {
        SCOPED_TRACE(part);
        std::vector<std::string> copied;
        for (const std::string& name : StrongDefinitions(part, true))
            if (engine.count(name) != 0) copied.push_back(name);
        EXPECT_TRUE(copied.empty()) << copied.size() << " engine symbols copied, the first " << copied.front();
    }
}

} // namespace
