/*
 * Loads small test modules, whose paths are compiled in as HOTCODE_ macros, and checks what
 * HotCodeRuntime does with them. Each test reads a module into a byte vector and hands it to
 * LoadAssembly or LoadSupplementary. Module code reports back through an exported C function that
 * appends to one process-wide event list, which the fixture clears before each test. Loaded copies
 * are watched from outside through the memfd links in /proc/self/fd, so an assembly has to be
 * released before a test can check that its descriptor is gone.
 */
#include "engine/hotcode/HotCodeRuntime.h"
#include "support/ScratchDir.h"

#include "engine/core/LogSinks.h"
#include "engine/hotcode/HotModuleApi.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The list is a function-local static, so it is constructed by the first caller, however early a
// module's probe call comes.
std::vector<std::string>& ProbeEvents() {
    static std::vector<std::string> events;
    return events;
}

} // namespace

// Called by the test modules; exported from this executable.
extern "C" __attribute__((visibility("default"))) void mirto_test_hotcode_probe(const char* event) {
    // The text is copied into a std::string, because the pointer may refer to a literal inside a
    // module that is unloaded before the test reads the list.
    ProbeEvents().emplace_back(event);
}

namespace engine {
namespace {

// A file that cannot be opened records a non-fatal failure and gives an empty vector, so the
// caller carries on with no bytes.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the refusal message, or an empty string if the load succeeded. The assembly of a
// successful load is a discarded temporary and is released at once. Exceptions not derived from
// std::runtime_error pass through and fail the test.
std::string LoadError(const std::vector<uint8_t>& bytes, const std::string& name) {
    try {
        HotCodeRuntime::LoadAssembly(bytes, name);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The memfd descriptors of this process whose name is the given one, by /proc/self/fd links.
std::vector<int> MemfdsNamed(const std::string& name) {
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        // Linux shows such a link as "/memfd:Bad.dll (deleted)". The space after the name keeps
        // Bad.dll from also matching a longer name such as Bad.dll.bytes. A link that cannot be
        // read sets the error code and is skipped instead of throwing.
        if (!ec && target.rfind("/memfd:" + name + " ", 0) == 0) {
            fds.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return fds;
}

class HotCodeRuntimeTest : public ::testing::Test {
protected:
    // The event list outlives each test, so events of an earlier test in the same process would
    // otherwise show up in the comparisons.
    void SetUp() override { ProbeEvents().clear(); }
};

TEST_F(HotCodeRuntimeTest, LoadsModuleFromBytesAndRunsStartUpConstructorThenStaticStart) {
    auto assembly = HotCodeRuntime::LoadAssembly(ReadBytes(HOTCODE_GOODMODULE_PATH), "HotFix.dll.bytes");
    ASSERT_NE(assembly, nullptr);
    EXPECT_EQ(assembly->Name(), "HotFix.dll.bytes");
    EXPECT_EQ(assembly->TypeNames(), (std::vector<std::string>{"HotFix.Script.Helper", "HotFix.Script.StartUp"}));

    const HotType* type = assembly->FindType("HotFix.Script.StartUp");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->fullName, "HotFix.Script.StartUp");
    EXPECT_EQ(assembly->FindType("HotFix.Script.Missing"), nullptr);
    EXPECT_EQ(assembly->FindType("StartUp"), nullptr) << "lookup is by full name only";

    {
        // The inner scope ends the object's life while the assembly is still loaded, so the
        // destructor inside the module can run and be recorded before the last check.
        HotObject object = assembly->CreateInstance("HotFix.Script.StartUp");
        ASSERT_TRUE(object);
        EXPECT_EQ(object.type, type);
        assembly->InvokeStatic("HotFix.Script.StartUp", "Start");
        // Comparing the whole list also shows that loading the module and looking up its types
        // recorded no event.
        EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{"StartUp()", "StartUp.Start"}));
    }
    EXPECT_EQ(ProbeEvents().back(), "~StartUp()") << "instance destructor is the module's own";
}

TEST_F(HotCodeRuntimeTest, MissingClassOrStaticMethodNamesWhatIsMissing) {
    auto assembly = HotCodeRuntime::LoadAssembly(ReadBytes(HOTCODE_GOODMODULE_PATH), "HotFix.dll.bytes");
    // EXPECT_THROW checks the exception type only. The inner handler examines the message and
    // rethrows, so that the macro still sees the exception.
    EXPECT_THROW(
        {
            try {
                assembly->CreateInstance("HotFix.Script.Nope");
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("HotFix.Script.Nope"), std::string::npos) << e.what();
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            try {
                // Helper is a registered type without a static Start, so this reaches the method
                // lookup instead of failing on the class name.
                assembly->InvokeStatic("HotFix.Script.Helper", "Start");
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("HotFix.Script.Helper has no public static method Start"),
                          std::string::npos)
                    << e.what();
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(HotCodeRuntimeTest, RefusesModulesThatAreNotLoadableOrDoNotMatchTheInterface) {
    std::vector<uint8_t> elfHeaderOnly(ReadBytes(HOTCODE_GOODMODULE_PATH));
    // What remains is the size of a 64-bit ELF header: the file still identifies itself as a
    // library, but everything the header points to is cut off.
    elfHeaderOnly.resize(64);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        std::vector<std::string> expected;
    };
    // For the mismatch the message has to name both versions: if the launcher's were 1, it would
    // have to contain "interface version 42" and "this launcher has version 1".
    const std::vector<Case> cases = {
        {"empty", {}, {"Bad.dll", "no bytes"}},
        {"garbage", std::vector<uint8_t>(4096, 0x5a), {"cannot load hot-code module Bad.dll"}},
        {"truncated library", elfHeaderOnly, {"cannot load hot-code module Bad.dll"}},
        {"no entry points",
         ReadBytes(HOTCODE_NOSYMBOLSMODULE_PATH),
         {"Bad.dll refused", "does not export mirto_hotcode_interface_version"}},
        {"interface mismatch",
         ReadBytes(HOTCODE_WRONGVERSIONMODULE_PATH),
         {"Bad.dll refused", "interface version " + std::to_string(MIRTO_HOTCODE_INTERFACE_VERSION + 41),
          "this launcher has version " + std::to_string(MIRTO_HOTCODE_INTERFACE_VERSION)}},
        {"registration fails",
         ReadBytes(HOTCODE_DUPLICATECLASSMODULE_PATH),
         {"Bad.dll failed to register", "registered twice: HotFix.Twice"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string error = LoadError(c.bytes, "Bad.dll");
        // A fatal assertion here leaves the test, so the cases after an unexpectedly accepted
        // module are not run.
        ASSERT_FALSE(error.empty()) << "load was not refused";
        for (const auto& part : c.expected) {
            EXPECT_NE(error.find(part), std::string::npos) << error;
        }
        EXPECT_TRUE(MemfdsNamed("Bad.dll").empty()) << "a refused load leaves no descriptor behind";
    }
    EXPECT_TRUE(ProbeEvents().empty()) << "a mismatching module never gets to register";
}

TEST_F(HotCodeRuntimeTest, LoadsFromASealedInMemoryCopyThatTheFileOnDiskCannotChange) {
    const testsupport::ScratchDir scratch("hotcode_replace");
    const auto& dir = scratch.Path();
    const auto file = dir / "HotFix.dll.bytes";
    std::filesystem::copy_file(HOTCODE_GOODMODULE_PATH, file, std::filesystem::copy_options::overwrite_existing);

    const std::vector<uint8_t> bytes = ReadBytes(file.string());
    // Replaced on disk after reading: what runs must still be what was read.
    std::filesystem::copy_file(HOTCODE_NOSYMBOLSMODULE_PATH, file, std::filesystem::copy_options::overwrite_existing);
    auto assembly = HotCodeRuntime::LoadAssembly(bytes, "ReplacedOnDisk");
    // The module now on disk exports no entry points and would be refused, so finding this type
    // shows that the bytes read earlier were the ones loaded.
    EXPECT_NE(assembly->FindType("HotFix.Script.StartUp"), nullptr);

    const std::vector<int> fds = MemfdsNamed("ReplacedOnDisk");
    // The descriptor stays open as long as the assembly is loaded, and the checks below index the
    // vector, hence the fatal assertion.
    ASSERT_EQ(fds.size(), 1u);
    // The first three seals fix the size and content of the copy, and F_SEAL_SEAL fixes the set of
    // seals itself. Masking the result lets further seals be present without failing the
    // comparison.
    const int seals = fcntl(fds[0], F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    const char patch = 0;
    EXPECT_LT(pwrite(fds[0], &patch, 1, 0), 0) << "sealed copy must refuse writes";

    assembly.reset();
    EXPECT_TRUE(MemfdsNamed("ReplacedOnDisk").empty()) << "unloading releases the descriptor";
    std::filesystem::remove_all(dir);
}

TEST_F(HotCodeRuntimeTest, TwoLoadsOfTheSameBytesAreIndependentAssemblies) {
    const auto bytes = ReadBytes(HOTCODE_GOODMODULE_PATH);
    auto first = HotCodeRuntime::LoadAssembly(bytes, "First");
    auto second = HotCodeRuntime::LoadAssembly(bytes, "Second");
    // Distinct HotType addresses show that the second load built its own types instead of
    // returning those of the first.
    EXPECT_NE(first->FindType("HotFix.Script.StartUp"), second->FindType("HotFix.Script.StartUp"));
    // The first assembly goes before the second is used, to show that unloading one leaves the
    // other callable.
    first.reset();
    second->InvokeStatic("HotFix.Script.StartUp", "Start");
    EXPECT_EQ(ProbeEvents(), std::vector<std::string>{"StartUp.Start"});
    // The module loaded next is one that must be refused. If the loader handed back the good
    // module from before, the load would succeed and the error would be empty.
    second.reset();
    // The next memfd may reuse a freed descriptor number, hence the same /proc path: the loader
    // must load the new bytes, not hand back an object it still knows by that name.
    EXPECT_FALSE(LoadError(ReadBytes(HOTCODE_WRONGVERSIONMODULE_PATH), "Later").empty());
}

TEST_F(HotCodeRuntimeTest, SupplementaryLibraryModesDecideWhetherUnresolvedFunctionsAreAccepted) {
    // The same bytes go through both modes. The module refers to a function that nobody defines,
    // which Consistent treats as a failure and SuperSet accepts.
    const auto bytes = ReadBytes(HOTCODE_SUPPLEMENTARYMODULE_PATH);
    {
        ScopedLogCapture log;
        EXPECT_EQ(HotCodeRuntime::LoadSupplementary(bytes, "strict.dll.bytes", SupplementaryMode::Consistent),
                  HotCodeRuntime::SUPPLEMENTARY_LOAD_FAILED);
        EXPECT_TRUE(log->Contains(LogLevel::Warning, "mirto_test_function_nobody_defines")) << "cause is logged";
    }
    // The failed load must leave no symbol behind. This also ensures that the lookup further down
    // can only find what the SuperSet load brought in.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "mirto_test_supplement_value"), nullptr);

    ASSERT_EQ(HotCodeRuntime::LoadSupplementary(bytes, "mscorlib.dll.bytes", SupplementaryMode::SuperSet),
              HotCodeRuntime::SUPPLEMENTARY_OK);
    // RTLD_DEFAULT searches the global scope, so the symbol is found only if the library was
    // opened with global visibility.
    auto value = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "mirto_test_supplement_value"));
    ASSERT_NE(value, nullptr) << "supplementary symbols join the global scope";
    EXPECT_EQ(value(), 42);
}

TEST_F(HotCodeRuntimeTest, SupplementaryFailuresAreCodesWithNames) {
    ScopedLogCapture log;
    EXPECT_EQ(HotCodeRuntime::LoadSupplementary({}, "empty.dll.bytes", SupplementaryMode::SuperSet),
              HotCodeRuntime::SUPPLEMENTARY_EMPTY);
    EXPECT_EQ(
        HotCodeRuntime::LoadSupplementary(std::vector<uint8_t>(100, 1), "junk.dll.bytes", SupplementaryMode::SuperSet),
        HotCodeRuntime::SUPPLEMENTARY_LOAD_FAILED);
    // A single byte is no loadable library either, so getting the mode error shows that the mode
    // is rejected before any load failure is reported.
    EXPECT_EQ(HotCodeRuntime::LoadSupplementary({1}, "x", static_cast<SupplementaryMode>(9)),
              HotCodeRuntime::SUPPLEMENTARY_BAD_MODE);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "junk.dll.bytes"));
    EXPECT_TRUE(MemfdsNamed("junk.dll.bytes").empty());

    EXPECT_STREQ(HotCodeRuntime::ResultName(HotCodeRuntime::SUPPLEMENTARY_OK), "OK");
    EXPECT_STREQ(HotCodeRuntime::ResultName(HotCodeRuntime::SUPPLEMENTARY_LOAD_FAILED), "LoadFailed");
    EXPECT_STREQ(HotCodeRuntime::ResultName(-3), "Unknown");
}

} // namespace
} // namespace engine
