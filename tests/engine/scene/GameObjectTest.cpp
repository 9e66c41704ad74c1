/*
 * Covers the lifetime, hierarchy, component lookup, cloning and transforms of game objects.
 * Objects are created while an engine exists, and destroying one only schedules the work, which a
 * later RunFrame carries out. Tests therefore look at the state on both sides of a frame. They
 * watch doomed objects through WeakRef or through counters kept outside, because a plain reference
 * would dangle after teardown.
 */
#include "engine/scene/GameObject.h"
#include "engine/core/LogSinks.h"
#include "engine/runtime/Engine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {
// Deriving from Cloneable lets an object carrying this component be cloned. The value field shows
// whether data is copied, and awakes counts the wake-ups, including those copied from a template.
struct Tag : Cloneable<Tag> {
    int value = 0;
    int awakes = 0;
    void OnAwake() override { ++awakes; }
};
// Gives an object a component of another type, so that a lookup for Tag has something to pass
// over.
struct Other : Component {};

void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}
} // namespace

TEST(GameObject, HandlesReadAsAbsentOnceDestroyed) {
    Engine e(std::make_shared<ManualClock>());
    auto& parent = GameObject::Create("parent");
    auto& child = GameObject::Create("child", &parent);
    auto& tag = child.AddComponent<Tag>();
    WeakRef<GameObject> childRef(&child);
    WeakRef<Tag> tagRef(&tag);
    // Only the parent is named here; the child and the child's component must go down with it.
    GameObject::Destroy(&parent);
    EXPECT_TRUE(childRef) << "still there until the frame ends";
    e.RunFrame();
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(tagRef);
    // Testing the handle just gives false, while Require turns the missing target into an
    // exception.
    EXPECT_THROW(tagRef.Require(), MissingReferenceError);
    EXPECT_EQ(e.FindRoot("parent"), nullptr);
}

TEST(GameObject, DestroyingManyInOneFrameKeepsTheOthersInTheirOrder) {
    Engine e(std::make_shared<ManualClock>());
    std::vector<GameObject*> roots;
    for (int i = 0; i < 6; ++i) roots.push_back(&GameObject::Create("r" + std::to_string(i)));
    auto& child = GameObject::Create("c0", roots[1]);
    auto& kept = GameObject::Create("c1", roots[1]);
    WeakRef<GameObject> childRef(&child), keptRef(&kept), destroyedParentsChild(&GameObject::Create("x", roots[4]));
    // a parent and its own child in the same frame, children of one parent, and every other root
    for (GameObject* o : {roots[0], roots[2], roots[4], &child, roots[4]}) GameObject::Destroy(o);
    e.RunFrame();
    std::vector<std::string> left;
    for (const auto& r : e.Roots()) left.push_back(r->Name());
    // Of r0 to r5, the roots r0, r2 and r4 go, although r4 was asked for twice. The rest must keep
    // their creation order, so removal may not swap elements around.
    EXPECT_EQ(left, (std::vector<std::string>{"r1", "r3", "r5"}));
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(destroyedParentsChild);
    ASSERT_TRUE(keptRef);
    // r1 had c0 and c1; only c1 is left.
    EXPECT_EQ(roots[1]->ChildCount(), 1u);
}

TEST(GameObject, DestroyingAComponentLeavesTheObject) {
    Engine e(std::make_shared<ManualClock>());
    auto& go = GameObject::Create("go");
    auto& tag = go.AddComponent<Tag>();
    WeakRef<Tag> ref(&tag);
    // Destroy also takes a component, and then the owning object stays alive without it.
    GameObject::Destroy(&tag);
    e.RunFrame();
    EXPECT_FALSE(ref);
    EXPECT_EQ(go.GetComponent<Tag>(), nullptr);
    EXPECT_TRUE(go.IsAlive());
}

TEST(GameObject, DestroyIsScheduledAtOnceAndRepeatedCallsTearDownOnce) {
    Engine e(std::make_shared<ManualClock>());
    struct Counted : Component {
        // The count lives in the test, since the component itself no longer exists when the result
        // is read.
        int* destroys;
        explicit Counted(int* d) : destroys(d) {}
        void OnDestroy() override { ++*destroys; }
    };
    int destroys = 0;
    auto& go = GameObject::Create("go");
    go.AddComponent<Counted>(&destroys);
    EXPECT_FALSE(go.IsDestroyScheduled());
    GameObject::Destroy(&go);
    EXPECT_TRUE(go.IsDestroyScheduled()) << "a caller must see the destruction it asked for in the same frame";
    GameObject::Destroy(&go);
    e.RunFrame();
    EXPECT_EQ(destroys, 1);
}

// Teardown is the same whether the component goes alone or with its object: routines and timers end.
TEST(GameObject, AComponentGoingAloneOrWithItsObjectStopsItsTimers) {
    for (bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "component destroyed" : "object destroyed");
        Engine e(std::make_shared<ManualClock>());
        auto& go = GameObject::Create("go");
        auto& tag = go.AddComponent<Tag>();
        int ticks = 0;
        tag.InvokeRepeating(
            "tick", [&] { ++ticks; }, 0.0, 0.0);
        if (alone)
            GameObject::Destroy(&tag);
        else
            GameObject::Destroy(&go);
        e.RunFrame();
        // The count is taken after the teardown frame, so ticks up to that point are allowed. Any
        // tick in the two later frames would mean that the timer outlived its component.
        const int seen = ticks;
        e.RunFrame();
        e.RunFrame();
        EXPECT_EQ(ticks, seen);
    }
}

// An OnDestroy that always destroys another object must not hang the frame, nor stop silently.
TEST(GameObject, EndlessDestructionChainsStopAtTheRoundLimitWithAnError) {
    ScopedLogCapture capture;
    Engine e(std::make_shared<ManualClock>());
    struct Spawner : Component {
        int* left;
        explicit Spawner(int* l) : left(l) {}
        // Each teardown lowers the shared counter and schedules one new object, so the chain ends
        // by itself only when the counter reaches 0. Starting from 250, that takes 250 teardowns.
        void OnDestroy() override {
            if (--*left <= 0) return;
            auto& next = GameObject::Create("next");
            next.AddComponent<Spawner>(left);
            GameObject::Destroy(&next);
        }
    };
    // More links than the 100 rounds named in the log message, so the first frame has to stop with
    // part of the chain left over.
    int left = 250;
    auto& first = GameObject::Create("first");
    first.AddComponent<Spawner>(&left);
    GameObject::Destroy(&first);
    e.RunFrame();
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "did not settle after 100 rounds"));
    EXPECT_GT(left, 0);
    // The frame count is bounded so that a chain which makes no progress fails the test instead of
    // looping forever.
    for (int frame = 0; frame < 5 && left > 0; ++frame) e.RunFrame();
    EXPECT_EQ(left, 0) << "the rest is destroyed in the next frames";
}

TEST(GameObject, ActiveInHierarchyFollowsParents) {
    Engine e(std::make_shared<ManualClock>());
    auto& a = GameObject::Create("a");
    auto& b = GameObject::Create("b", &a);
    a.SetActive(false);
    // ActiveSelf is the object's own flag and ignores the parent, while ActiveInHierarchy needs
    // the parents to be active too.
    EXPECT_TRUE(b.ActiveSelf());
    EXPECT_FALSE(b.ActiveInHierarchy());
    b.AddComponent<Tag>();
    // The search skips components on objects that are inactive through a parent, unless true is
    // passed to include them.
    EXPECT_EQ(a.GetComponentInChildren<Tag>(), nullptr);
    EXPECT_NE(a.GetComponentInChildren<Tag>(true), nullptr);
    a.SetActive(true);
    EXPECT_TRUE(b.ActiveInHierarchy());
}

TEST(GameObject, ComponentLookupsByType) {
    Engine e(std::make_shared<ManualClock>());
    auto& root = GameObject::Create("root");
    auto& mid = GameObject::Create("mid", &root);
    auto& leaf = GameObject::Create("leaf", &mid);
    root.AddComponent<Other>();
    // The leaf gets its Tag before mid does, so the lookup below must follow the hierarchy and not
    // the order in which components were added.
    leaf.AddComponent<Tag>();
    mid.AddComponent<Tag>();
    EXPECT_EQ(root.GetComponent<Tag>(), nullptr);
    EXPECT_EQ(root.GetComponentInChildren<Tag>(), mid.GetComponent<Tag>());
    EXPECT_EQ(root.GetComponentsInChildren<Tag>().size(), 2u);
    // The path is relative to the object asked and uses a slash between levels; a missing step
    // gives null.
    EXPECT_EQ(root.FindChild("mid/leaf"), &leaf);
    EXPECT_EQ(root.FindChild("mid/none"), nullptr);
}

TEST(GameObject, CloneCopiesTheWholeTreeAndWakesEachComponentOnce) {
    Engine e(std::make_shared<ManualClock>());
    auto& tpl = GameObject::Create("tpl");
    auto& child = GameObject::Create("Slider", &tpl);
    child.AddComponent<Tag>().value = 7;
    child.GetTransform().SetLocalPosition({1, 2, 3});
    GameObject& copy = tpl.Clone();
    ASSERT_NE(&copy, &tpl);
    GameObject* slider = copy.FindChild("Slider");
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider, &child);
    EXPECT_EQ(slider->GetComponent<Tag>()->value, 7);
    // The copy carries the template's count and then wakes once itself.
    EXPECT_EQ(slider->GetComponent<Tag>()->awakes, child.GetComponent<Tag>()->awakes + 1);
    EXPECT_EQ(slider->GetTransform().LocalPosition(), (Vector3{1, 2, 3}));
    // Plain does not derive from Cloneable, so cloning the object must throw instead of quietly
    // leaving the component out.
    struct Plain : Component {};
    tpl.AddComponent<Plain>();
    EXPECT_THROW(tpl.Clone(), std::logic_error);
}

TEST(Transform, LocalAndWorldConversionsAreInverse) {
    Engine e(std::make_shared<ManualClock>());
    auto& a = GameObject::Create("a");
    auto& b = GameObject::Create("b", &a);
    a.GetTransform().SetLocalPosition({10, 0, 0});
    a.GetTransform().SetLocalEulerAngles({0, 0, 90});
    a.GetTransform().SetLocalScale({2, 2, 2});
    b.GetTransform().SetLocalPosition({1, 0, 0});
    // The child's (1, 0, 0) is scaled by 2 to (2, 0, 0), turned 90 degrees about z to (0, 2, 0),
    // then moved by (10, 0, 0) to (10, 2, 0). Another order of these steps would give another
    // point.
    ExpectNear(b.GetTransform().Position(), {10, 2, 0});
    ExpectNear(a.GetTransform().InverseTransformPoint({10, 2, 0}), {1, 0, 0});
    ExpectNear(b.GetTransform().EulerAngles(), {0, 0, 90});
    // Passing true keeps the world pose, so without a parent the local position becomes the former
    // world position. The object also joins the engine's roots.
    b.SetParent(nullptr, true);
    ExpectNear(b.GetTransform().LocalPosition(), {10, 2, 0});
    EXPECT_NE(e.FindRoot("b"), nullptr);
}
