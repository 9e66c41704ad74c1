// The module rule: engine/ includes none of our other modules, Core/ only engine/, ui/ only Core/
// and engine/, Main/ only Core/ and engine/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source tree: this file is tests/ui/IncludeRuleTest.cpp.
fs::path SourceRoot() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

// Each "#include "X/..." line of the file whose X is one of our module folders.
std::vector<std::string> OurIncludes(const fs::path& file) {
    static const std::vector<std::string> MODULES = {"engine", "Core", "ui", "Main", "app"};
    std::vector<std::string> found;
    std::ifstream in(file);
    std::string line;
    for (int n = 0; n < 100000 && std::getline(in, line); ++n) {
        const auto at = line.find("#include \"");
        if (at == std::string::npos) continue;
        const std::string path = line.substr(at + 10);
        for (const std::string& m : MODULES)
            if (path.rfind(m + "/", 0) == 0) found.push_back(m);
    }
    return found;
}

} // namespace

TEST(IncludeRuleTest, EachModuleIncludesOnlyTheModulesItDependsOn) {
    const std::map<std::string, std::vector<std::string>> allowed = {{"engine", {"engine"}},
                                                                     {"Core", {"Core", "engine"}},
                                                                     {"ui", {"ui", "Core", "engine"}},
                                                                     {"Main", {"Main", "Core", "engine"}}};
    const fs::path root = SourceRoot();
    ASSERT_TRUE(fs::is_directory(root / "ui")) << root;
    size_t files = 0;
    for (const auto& [module, may] : allowed) {
        for (const auto& entry : fs::recursive_directory_iterator(root / module)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            ++files;
            for (const std::string& inc : OurIncludes(entry.path()))
                EXPECT_NE(std::find(may.begin(), may.end(), inc), may.end())
                    << fs::relative(entry.path(), root).string() << " includes a header of " << inc;
        }
    }
    EXPECT_GT(files, 100u);
}
