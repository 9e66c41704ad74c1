/*
 * Checks the per-type slots of ProcessState: the first call to Slot builds a value, later calls
 * return the same object, and Reset puts start values back without moving it. The slots are shared
 * by the whole process, so what one test leaves in them is there for the next until a Reset.
 */
#include "engine/core/ProcessState.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

// The defaults are neither false nor empty, so a slot that was merely zeroed would not pass for a
// reset one.
struct Settings {
    bool enabled = true;
    std::string url = "http://start";
    std::vector<std::string> files;
};

// What the slots' old values let go of, in order.
std::vector<std::string>& Released() {
    static std::vector<std::string> released;
    return released;
}

struct Tracked {
    explicit Tracked(std::string name) : m_Name(std::move(name)) {}
    ~Tracked() { Released().push_back(m_Name); }
    std::string m_Name;
};

// Two types with the same content, because a slot is found by its type.
struct Older {
    std::unique_ptr<Tracked> held;
};
struct Newer {
    std::unique_ptr<Tracked> held;
};

// Neither copyable nor movable, like a cache that hands out references into itself.
struct Pinned {
    Pinned() = default;
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    std::map<std::string, int> entries;
    int generation = 1;
};

TEST(ProcessStateTest, ASlotStartsAtItsDefaultsAndKeepsItsAddress) {
    Settings& settings = ProcessState::Slot<Settings>();
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.url, "http://start");
    settings.files.push_back("a.txt");
    EXPECT_EQ(&ProcessState::Slot<Settings>(), &settings);
    EXPECT_EQ(ProcessState::Slot<Settings>().files.size(), 1u);
}

TEST(ProcessStateTest, ResetGivesEverySlotItsStartValueWhereReferencesStillReachIt) {
    Settings& settings = ProcessState::Slot<Settings>();
    // Refers to the member itself, so it stays valid only if Reset rebuilds the object at the same
    // address.
    bool& enabled = settings.enabled;
    settings.enabled = false;
    settings.url = "http://changed";
    settings.files = {"a", "b"};
    Pinned& pinned = ProcessState::Slot<Pinned>();
    pinned.entries["x"] = 1;
    pinned.generation = 7;

    ProcessState::Reset();

    EXPECT_TRUE(enabled);
    EXPECT_EQ(settings.url, "http://start");
    EXPECT_TRUE(settings.files.empty());
    EXPECT_EQ(&ProcessState::Slot<Pinned>(), &pinned) << "rebuilt in place";
    EXPECT_TRUE(pinned.entries.empty());
    EXPECT_EQ(pinned.generation, 1);
}

TEST(ProcessStateTest, TheNewestSlotIsResetFirst) {
    ProcessState::Slot<Older>().held = std::make_unique<Tracked>("older");
    ProcessState::Slot<Newer>().held = std::make_unique<Tracked>("newer");
    // Drops names noted before the Reset, leaving just the order it produces.
    Released().clear();
    ProcessState::Reset();
    EXPECT_EQ(Released(), (std::vector<std::string>{"newer", "older"}));
    EXPECT_FALSE(ProcessState::Slot<Older>().held);
}

} // namespace
} // namespace engine
