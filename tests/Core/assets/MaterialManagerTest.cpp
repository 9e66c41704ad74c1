/*
 * Checks the rules of the material cache against a bundle in the scratch data folder: a record is
 * found by name, stays tied to the path it was first loaded under, and is kept even when the
 * material was not found. The bundle's reference count serves as the load counter, because a load
 * that reaches the registry adds one and a cache hit adds none. The fixture resets the cache
 * around each test, so the counts start from nothing.
 */
#include "RegistryFixture.h"

using assettest::RegistryTest;
using engine::LogLevel;

namespace {
// The registry's key for the path "Hall/Materials" used below: lower case, under "gameres/" and
// ending in ".unity3d".
const std::string KEY = "gameres/hall/materials.unity3d";
}

TEST_F(RegistryTest, MaterialCacheLoadsANameOnceAndRefusesItUnderAnotherBundle) {
    WriteBundle(KEY);
    InitializeBundleMode();
    auto first = MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat");
    auto second = MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->material);
    EXPECT_EQ(first->path, "Hall/Materials");
    EXPECT_EQ(first->name, "ImageGray_mat");
    EXPECT_EQ(Count(KEY), 1) << "loaded once";

    // The name is already cached under Hall/Materials, so asking with another path gives null and
    // an error instead of a load from the other bundle.
    EXPECT_FALSE(MaterialManager::LoadMaterial("Hall/Other", "ImageGray_mat"));
    EXPECT_EQ(log->Count(LogLevel::Error, "非相同路径下的材质，请检查"), 1u);

    // Not found: cached empty, not tried again.
    auto absent = MaterialManager::LoadMaterial("Hall/Materials", "absent");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->material);
    EXPECT_EQ(MaterialManager::LoadMaterial("Hall/Materials", "absent"), absent);
    // One load for ImageGray_mat and one for the first request of "absent" make 2; the repeated
    // request came from the cache.
    EXPECT_EQ(Count(KEY), 2);
}

TEST_F(RegistryTest, MaterialCacheRefusesBlankArguments) {
    struct Case {
        const char* path;
        const char* name;
        const char* message;
    } cases[] = {
        {" ", "ImageGray_mat", "材质路径为空"}, {"", "ImageGray_mat", "材质路径为空"},      {"\t", "", "材质路径为空"},
        {"Hall/Materials", "", "材质名字为空"}, {"Hall/Materials", "  \n", "材质名字为空"},
    };
    InitializeBundleMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + "|" + c.name);
        log->Clear();
        EXPECT_FALSE(MaterialManager::LoadMaterial(c.path, c.name));
        MaterialManager::DeleteMaterials(c.path, c.name);
        // LoadMaterial and DeleteMaterials each log the message once, which makes 2. The row with
        // both arguments blank expects the path message, so the path is checked before the name.
        EXPECT_EQ(log->Count(LogLevel::Error, c.message), 2u);
    }
    EXPECT_EQ(MaterialManager::Count(), 0u);
}

TEST_F(RegistryTest, DeletingAndClearingMakeTheNextLoadLoadAgain) {
    WriteBundle(KEY);
    InitializeBundleMode();
    MaterialManager::DeleteMaterials("Hall/Materials", "ImageGray_mat");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "删除材质不在缓存里"));

    auto first = MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat");
    MaterialManager::DeleteMaterials("Hall/Other", "ImageGray_mat");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "非相同路径下的材质，请检查"));
    // A delete under the wrong path is refused, so the next load still gets the same record.
    EXPECT_EQ(MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat"), first) << "the record stays";

    MaterialManager::DeleteMaterials("Hall/Materials", "ImageGray_mat");
    EXPECT_NE(MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat"), first);
    // Deleting drops the record but not its bundle reference: the count goes from 1 to 2 with this
    // reload, and to 3 with the one after the clear.
    EXPECT_EQ(Count(KEY), 2);
    MaterialManager::ClearAllMaterials();
    EXPECT_EQ(MaterialManager::Count(), 0u);
    MaterialManager::LoadMaterial("Hall/Materials", "ImageGray_mat");
    EXPECT_EQ(Count(KEY), 3) << "nothing was given back";
}
