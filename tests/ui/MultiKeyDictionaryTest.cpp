/*
 * Checks a table of tables addressed by two keys. Indexing with the first key creates a missing
 * inner table and returns a reference to it, which the second key then indexes. ContainsKey and at
 * only look, so they leave the table as it was.
 */
#include "ui/MultiKeyDictionary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MultiKeyDictionaryTest, IndexerCreatesTheInnerTableForANewFirstKey) {
    MultiKeyDictionary<std::string, int, std::string> table;
    EXPECT_TRUE(table.empty());

    auto& inner = table["hall"];
    EXPECT_TRUE(inner.empty());
    EXPECT_EQ(table.size(), 1u);

    table["hall"][3] = "three";
    table["hall"][4] = "four";
    EXPECT_EQ(&table["hall"], &inner); // the same inner table, not a new one
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(inner.size(), 2u);
}

TEST(MultiKeyDictionaryTest, ContainsKeyNeedsBothKeysAndAddsNothing) {
    MultiKeyDictionary<int, std::string, double> table;
    table[1]["a"] = 1.5;
    table[2]; // an inner table that stays empty

    struct Case {
        int key1;
        const char* key2;
        bool found;
    };
    // Key 2 has an inner table without entries and key 9 has none at all; both must answer false.
    const Case cases[] = {{1, "a", true}, {1, "b", false}, {2, "a", false}, {9, "a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.key1) + "/" + c.key2);
        EXPECT_EQ(table.ContainsKey(c.key1, c.key2), c.found);
    }
    // Still keys 1 and 2: asking for key 9 did not create an inner table.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_FALSE(table.contains(9));

    // Compiles only while ContainsKey is a const method.
    const auto& constTable = table;
    EXPECT_TRUE(constTable.ContainsKey(1, "a"));
}

TEST(MultiKeyDictionaryTest, BaseTableOperationsStayAvailable) {
    MultiKeyDictionary<int, int, int> table{{1, {{10, 100}}}, {2, {{20, 200}}}};
    EXPECT_EQ(table.at(1).at(10), 100);
    EXPECT_THROW(table.at(3), std::out_of_range); // the checked read does not create
    EXPECT_EQ(table.erase(2), 1u);
    EXPECT_FALSE(table.ContainsKey(2, 20));
    table.clear();
    EXPECT_TRUE(table.empty());
}

} // namespace
