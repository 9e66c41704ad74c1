#include "Core/utils/Utils.h"

#include "UtilsTestAccess.h"

#include "engine/prefs/PlayerPrefs.h"
#include "engine/runtime/Engine.h"
#include "engine/scene/GameObject.h"

#include "ScratchDir.h"

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Seat {
    std::string player;
    int chips = 0;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(player, chips);
    }
};

// Reaches one Seat by two paths, so a copy can be checked for pointer identity as well as for
// equal values.
struct Table {
    std::vector<std::shared_ptr<Seat>> seats;
    std::shared_ptr<Seat> dealer; // one of the seats
    template <class Archive>
    void serialize(Archive& ar) {
        ar(seats, dealer);
    }
};

// The virtual destructor makes this type polymorphic, so cereal saves a shared_ptr to it by
// looking up the pointee's dynamic type among the registered ones.
struct Shape {
    virtual ~Shape() = default;
    template <class Archive>
    void serialize(Archive&) {}
};
// Being serializable is not enough to be saved through a Shape pointer: cereal also wants the type
// registered, and this one is not.
struct NeverRegistered : Shape {
    template <class Archive>
    void serialize(Archive&) {}
};
struct Holder {
    std::shared_ptr<Shape> shape;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(shape);
    }
};

class UtilsCloneTest : public ::testing::Test {
protected:
    engine::Engine engine{std::make_shared<engine::ManualClock>()};
};

void ExpectNear(const engine::Vector3& a, const engine::Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST_F(UtilsCloneTest, CloneObjectMakesANamedSiblingOnTopOfTheSource) {
    auto& parent = engine::GameObject::Create("parent");
    parent.GetTransform().SetLocalPosition({10, 0, 0});
    parent.GetTransform().SetLocalEulerAngles({0, 0, 90});
    parent.GetTransform().SetLocalScale({3, 3, 3});
    auto& src = engine::GameObject::Create("src", &parent);
    // In world space this is (4, 3, 9): scaled by 3 to (3, 6, 9), turned 90 degrees about z to
    // (-6, 3, 9), then moved 10 along x. A copy that ignored the parent would land elsewhere.
    src.GetTransform().SetLocalPosition({1, 2, 3});
    src.GetTransform().SetLocalEulerAngles({0, 30, 0});
    src.GetTransform().SetLocalScale({2, 2, 2});
    engine::GameObject::Create("child", &src);

    // Both passes clone the same source. The first copy becomes a sibling, not a child, so src
    // still has one child in the second pass.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        engine::GameObject& copy = reset ? Utils::CloneObject(&src, "copy", true) : Utils::CloneObject(&src, "copy");
        EXPECT_EQ(copy.Name(), "copy");
        EXPECT_EQ(copy.Parent(), &parent);
        ASSERT_EQ(copy.ChildCount(), 1u);
        EXPECT_EQ(copy.GetChild(0).Name(), "child");
        ExpectNear(copy.GetTransform().Position(), src.GetTransform().Position());
        ExpectNear(copy.GetTransform().EulerAngles(), src.GetTransform().EulerAngles());
        // The reset flag changes the local scale from the source's 2 to 1; position and rotation
        // must match the source either way.
        ExpectNear(copy.GetTransform().LocalScale(), reset ? engine::Vector3::One() : engine::Vector3{2, 2, 2});
    }

    // A source without a parent gives a copy without one, at the same place.
    auto& root = engine::GameObject::Create("root");
    root.GetTransform().SetLocalPosition({4, 5, 6});
    engine::GameObject& rootCopy = Utils::CloneObject(&root, "rootCopy");
    EXPECT_EQ(rootCopy.Parent(), nullptr);
    ExpectNear(rootCopy.GetTransform().Position(), {4, 5, 6});
}

TEST_F(UtilsCloneTest, CloneObjectOfAnAbsentSourceRaisesAMissingObjectError) {
    EXPECT_THROW(Utils::CloneObject(nullptr, "x"), engine::MissingReferenceError);
    engine::WeakRef<engine::GameObject> gone = &engine::GameObject::Create("gone");
    // The weak reference was set to a live object and now refers to a destroyed one, which must
    // fail just as a null source does.
    engine.DestroyAll();
    EXPECT_THROW(Utils::CloneObject(gone, "x", true), engine::MissingReferenceError);
}

TEST_F(UtilsCloneTest, CloneCopiesARecordGraphAndKeepsSharedReferencesShared) {
    Table table;
    table.seats = {std::make_shared<Seat>(Seat{"ann", 100}), std::make_shared<Seat>(Seat{"bob", 250})};
    table.dealer = table.seats[1];

    Table copy = Utils::Clone(table);
    ASSERT_EQ(copy.seats.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy.seats[i].get(), table.seats[i].get());
        EXPECT_EQ(copy.seats[i]->player, table.seats[i]->player);
        EXPECT_EQ(copy.seats[i]->chips, table.seats[i]->chips);
    }
    // The dealer must be the copied seat itself. Two separate but equal Seat objects would pass
    // the value checks above and fail here.
    EXPECT_EQ(copy.dealer.get(), copy.seats[1].get());
    // Writing to the copy must leave the source at 100, which shows that no seat is shared between
    // the two graphs.
    copy.seats[0]->chips = 1;
    EXPECT_EQ(table.seats[0]->chips, 100);

    std::vector<Seat> plain{{"c", 1}, {"d", 2}};
    auto plainCopy = Utils::Clone(plain);
    EXPECT_EQ(plainCopy.size(), 2u);
    EXPECT_EQ(plainCopy[1].player, "d");
}

TEST_F(UtilsCloneTest, CloneOfAnUnregisteredPolymorphicTypeRaisesTheSerializersErrorNamingIt) {
    // The static type is Shape and the dynamic type NeverRegistered, so the failure arises while
    // saving, before any copy exists.
    Holder holder{std::make_shared<NeverRegistered>()};
    try {
        (void)Utils::Clone(holder);
        FAIL() << "expected an error";
    } catch (const cereal::Exception& e) {
        // A substring search is used because the reported type name may carry its namespace.
        EXPECT_NE(std::string(e.what()).find("NeverRegistered"), std::string::npos) << e.what();
    }
}

TEST_F(UtilsCloneTest, UnRegisterAllRunsEachCallbackOnceInOrder) {
    Utils::UnRegisterAll(); // empty: nothing happens
    std::vector<int> calls;
    UtilsTestAccess::UnRegisterEventActions().push_back([&] { calls.push_back(1); });
    UtilsTestAccess::UnRegisterEventActions().push_back([&] { calls.push_back(2); });
    Utils::UnRegisterAll();
    // The second run must find the list already emptied; otherwise calls would hold 1, 2, 1, 2.
    Utils::UnRegisterAll();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_TRUE(UtilsTestAccess::UnRegisterEventActions().empty());
}

TEST_F(UtilsCloneTest, PreferenceWrappersPassStraightThroughWithTheirDefaults) {
    testsupport::ScratchDir dir;
    engine::PlayerPrefs::Open((dir / "prefs.sqlite3").string());
    EXPECT_EQ(Utils::GetInt("missing"), 0);
    EXPECT_EQ(Utils::GetFloat("missing"), 0.0f);
    // Without a default, a missing string is nullopt, whereas the numeric getters above fall back
    // to zero.
    EXPECT_EQ(Utils::GetString("missing"), std::nullopt);
    EXPECT_EQ(Utils::GetInt("missing", 7), 7);
    EXPECT_EQ(Utils::GetFloat("missing", 1.5f), 1.5f);
    EXPECT_EQ(Utils::GetString("missing", "dflt"), "dflt");

    Utils::SetString("s", "");
    Utils::SetInt("i", 42);
    Utils::SetFloat("f", 0.25f);
    // A stored empty string stays distinct from a missing key.
    EXPECT_EQ(Utils::GetString("s"), std::optional<std::string>(""));
    EXPECT_EQ(engine::PlayerPrefs::GetInt("i"), 42); // same key, no prefix
    EXPECT_EQ(Utils::GetFloat("f"), 0.25f);
    EXPECT_EQ(Utils::GetString("i"), std::nullopt); // another type reads as missing
    EXPECT_TRUE(Utils::HasKey("i"));
    Utils::DeleteKey("i");
    EXPECT_FALSE(Utils::HasKey("i"));
    // The checks above are EXPECTs, which do not return on failure, so the store is still closed
    // before dir leaves scope.
    engine::PlayerPrefs::Close();
}

} // namespace
