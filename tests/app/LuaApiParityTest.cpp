// The interpreted form against the native kit as a studio installs it: every public operation that
// the installed headers declare for game logic (LuaApi::NativeScope) has a Lua binding in the table
// or a deliberate omission with its reason, and every native operation the table names exists, so a
// new operation without either, or a row left behind by a removed one, fails here.
#include "engine/hotcode/LuaApi.h"

#include "support/ChildProcess.h"
#include "support/ModuleKitBuild.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::LuaApi;

namespace {

struct Operation {
    std::string name;   // "Utils::SetString"
    std::string owner;  // "Utils"
    std::string header; // "Core/utils/Utils.h", relative to the kit's include root
};

struct KitDeclarations {
    std::vector<Operation> operations; // public members and namespace functions
    std::set<std::string> names;       // those, special members, and every class's and namespace's own name
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What universal-ctags finds in the headers under root: in-class declarations with their access,
// and functions of namespaces. Constructors, destructors and operators are no operations a script
// calls by name: a script reaches the single instances and makes records as tables.
KitDeclarations Declarations(const fs::path& root, const fs::path& scratch) {
    const fs::path tags = scratch / "tags.json";
    const auto status = testsupport::ChildProcess::Run(
        {"/usr/bin/env", "ctags", "-R", "--sort=no", "-o", tags.string(), "--output-format=json", "--languages=C++",
         "--langmap=C++:+.h", "--kinds-C++=+p-l-z", "--fields=+aSZKt", "--extras=-F", root.string()},
        60, (scratch / "ctags.log").string());
    EXPECT_TRUE(status && *status == 0) << "universal-ctags (scripts/setup installs it): "
                                        << ReadAll(scratch / "ctags.log");
    KitDeclarations kit;
    std::istringstream lines(ReadAll(tags));
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json tag = nlohmann::json::parse(line, nullptr, false);
        if (!tag.is_object() || tag.value("_type", "") != "tag") continue;
        const std::string name = tag.value("name", ""), kind = tag.value("kind", ""), scope = tag.value("scope", "");
        const std::string scopeKind = tag.value("scopeKind", "");
        if (kind == "class" || kind == "struct" || kind == "namespace")
            kit.names.insert(scope.empty() ? name : scope + "::" + name);
        if (scope.empty() || (kind != "function" && kind != "prototype" && kind != "member")) continue;
        const bool inClass = scopeKind == "class" || scopeKind == "struct";
        if (inClass && tag.value("access", "") != "public") continue;
        if (!inClass && scopeKind != "namespace") continue;
        const std::string last = scope.substr(scope.rfind(':') == std::string::npos ? 0 : scope.rfind(':') + 1);
        if (name == last || name.starts_with("~") || name.starts_with("operator")) {
            kit.names.insert(scope + "::" + name);
            continue;
        }
        const std::string header = fs::relative(tag.value("path", ""), root).generic_string();
        kit.operations.push_back({scope + "::" + name, scope, header});
        kit.names.insert(scope + "::" + name);
    }
    return kit;
}

bool InScope(const Operation& op) {
    // The bindings themselves are no operations of the kit's services.
    if (op.owner.ends_with("LuaBindings")) return false;
    for (const char* scope : LuaApi::NativeScope()) {
        const std::string s = scope;
        if (s.ends_with("/") ? op.header.rfind(s, 0) == 0 : op.header == s) return true;
    }
    return false;
}

// The operations in scope that have neither a binding nor an omission.
std::vector<std::string> Uncovered(const KitDeclarations& kit) {
    std::set<std::string> covered;
    for (const auto& e : LuaApi::Entries())
        for (const char* n : e.natives) covered.insert(n);
    std::vector<std::string> wildcards;
    for (const auto& o : LuaApi::Omissions()) {
        const std::string n = o.native;
        if (n.ends_with("::*"))
            wildcards.push_back(n.substr(0, n.size() - 1));
        else
            covered.insert(n);
    }
    std::set<std::string> missing;
    for (const Operation& op : kit.operations) {
        if (!InScope(op) || covered.count(op.name) != 0) continue;
        bool wildcard = false;
        for (const std::string& w : wildcards) wildcard = wildcard || op.name.rfind(w, 0) == 0;
        if (!wildcard) missing.insert(op.name + " (" + op.header + ")");
    }
    return {missing.begin(), missing.end()};
}

class LuaApiParity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_Prefix = std::make_unique<testsupport::ScratchDir>("luaapi-kit");
        ASSERT_TRUE(testsupport::RunStep({MIRTO_CMAKE_COMMAND, "--install", MIRTO_BUILD_DIR, "--prefix",
                                          (*s_Prefix / "prefix").string(), "--component", "launcher"},
                                         *s_Prefix / "install.log"));
    }
    static void TearDownTestSuite() { s_Prefix.reset(); }
    static fs::path Include() { return *s_Prefix / "prefix/include/mirto"; }

    testsupport::ScratchDir scratch{"luaapi-parity"};
    static std::unique_ptr<testsupport::ScratchDir> s_Prefix;
};

std::unique_ptr<testsupport::ScratchDir> LuaApiParity::s_Prefix;

TEST_F(LuaApiParity, EveryOperationTheInstalledKitOffersGameLogicHasABindingOrAnOmission) {
    const KitDeclarations kit = Declarations(Include(), scratch.Path());
    size_t inScope = 0;
    for (const Operation& op : kit.operations) inScope += InScope(op) ? 1 : 0;
    EXPECT_GT(inScope, 150u) << "the headers were not read";
    for (const std::string& op : Uncovered(kit)) ADD_FAILURE() << "neither bound nor omitted: " << op;
}

TEST_F(LuaApiParity, EveryNativeOperationTheTableNamesIsDeclaredAndNoneIsBothBoundAndOmitted) {
    const KitDeclarations kit = Declarations(Include(), scratch.Path());
    std::set<std::string> bound;
    for (const auto& e : LuaApi::Entries()) {
        for (const char* n : e.natives) {
            EXPECT_EQ(kit.names.count(n), 1u) << e.name << " names " << n << ", which the kit does not declare";
            bound.insert(n);
        }
        EXPECT_GT(std::string(e.summary).size(), 5u) << e.name;
    }
    for (const auto& o : LuaApi::Omissions()) {
        std::string n = o.native;
        if (n.ends_with("::*")) n.resize(n.size() - 3);
        EXPECT_EQ(kit.names.count(n), 1u) << "the omission of " << o.native << " names nothing the kit declares";
        EXPECT_EQ(bound.count(o.native), 0u) << o.native << " is bound and omitted";
        // A reason says what a script does instead, or why the sandbox keeps it out.
        EXPECT_GT(std::string(o.reason).size(), 40u) << o.native;
    }
}

TEST_F(LuaApiParity, ANewPublicOperationWithoutABindingOrAnOmissionIsReported) {
    fs::copy(Include(), scratch / "include", fs::copy_options::recursive);
    std::ofstream(scratch / "include/Core/utils/Utils.h", std::ios::app)
        << "\nclass LaterHub {\npublic:\n    static void NewOperation();\nprivate:\n    static void Hidden();\n};\n";
    const std::vector<std::string> missing = Uncovered(Declarations(scratch / "include", scratch.Path()));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], "LaterHub::NewOperation (Core/utils/Utils.h)");
}

} // namespace
