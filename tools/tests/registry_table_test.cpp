// The self-registration table the tool's commands, demo steps and effect
// catalogue share: listing order, lookup, and the catalogue built on it.
#include "common/registry_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fx_catalog.h"

namespace {

// Keys may repeat; the name tells entries with equal keys apart.
struct Entry {
  int key;
  std::string name;
};

// Compares the key alone, so entries with equal keys count as equivalent and their order is left
// to Sorted().
struct ByKey {
  bool operator()(const Entry &a, const Entry &b) const { return a.key < b.key; }
};

using Table = zktool::Registry<Entry, ByKey>;

std::vector<std::string> Names(const std::vector<Entry> &entries) {
  std::vector<std::string> names;
  for (const Entry &entry : entries) names.push_back(entry.name);
  return names;
}

TEST(Registry, SortedOrdersByKeyAndKeepsTheAddingOrderOfEqualKeys) {
  Table table;
  // The three entries with key 1 are added with others between them, so the expected a1, a2, a3
  // shows that sorting keeps their adding order.
  for (const Entry &entry : {Entry{3, "c"}, Entry{1, "a1"}, Entry{2, "b"}, Entry{1, "a2"},
                             Entry{0, "z"}, Entry{1, "a3"}})
    EXPECT_TRUE(table.Add(entry));
  EXPECT_EQ(Names(table.Sorted()), (std::vector<std::string>{"z", "a1", "a2", "a3", "b", "c"}));
  EXPECT_TRUE(Table().Sorted().empty());
}

TEST(Registry, FindGivesTheFirstEntryAddedThatMatches) {
  Table table;
  table.Add({2, "two"});
  table.Add({1, "one"});
  // Shares its key with the first entry, so Find has two matches and must return "two", the one
  // added earlier.
  table.Add({2, "deux"});
  const Entry *two = table.Find([](const Entry &e) { return e.key == 2; });
  // ASSERT ends the test here on null, before the next line dereferences the pointer.
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->name, "two");
  EXPECT_EQ(table.Find([](const Entry &e) { return e.key == 5; }), nullptr);
}

TEST(Registry, GlobalIsOneTablePerKind) {
  EXPECT_EQ(&Table::Global(), &Table::Global());
  // The two registries are different types, whose pointers cannot be compared directly, hence the
  // casts to const void *.
  EXPECT_NE(static_cast<const void *>(&Table::Global()),
            static_cast<const void *>(&zktool::FxRegistry::Global()));
}

TEST(FxCatalogue, ListsEveryEffectOnceByNumberAndFindsItByNameOrNumber) {
  const std::vector<zktool::FxEffect> effects = zktool::FxRegistry::Global().Sorted();
  // The size check, together with number == i for each index, shows that the numbers run from 0 to
  // 25 with no gap or repeat.
  ASSERT_EQ(effects.size(), 26u);  // effects 0 to 25
  for (size_t i = 0; i < effects.size(); ++i) {
    EXPECT_EQ(effects[i].number, static_cast<int32_t>(i));
    const zktool::FxEffect *by_name = zktool::FindFxEffect(effects[i].name);
    const zktool::FxEffect *by_number = zktool::FindFxEffect(std::to_string(i));
    ASSERT_NE(by_name, nullptr) << effects[i].name;
    // Compares addresses: both lookups must lead to the same entry, not just to equal ones.
    // `effects` is a separate sorted list, so only the number is compared with it.
    EXPECT_EQ(by_name, by_number) << effects[i].name;
    EXPECT_EQ(by_name->number, effects[i].number);
  }
  // 26 is one past the last effect, and "15x" starts with a valid number, so a lookup that ignored
  // trailing characters would fail here.
  for (const char *unknown : {"", "nope", "26", "-1", "15x"})
    EXPECT_EQ(zktool::FindFxEffect(unknown), nullptr) << "'" << unknown << "'";
}

}  // namespace
