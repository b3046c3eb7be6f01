// The self-registration table the tool's commands and demo steps share:
// listing order and lookup.
#include "common/registry_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The key decides the order, and the name tells entries with equal keys apart.
struct Entry {
  int key;
  std::string name;
};

// Looks at the key alone, so entries with equal keys tie and their order is left to the table.
struct ByKey {
  bool operator()(const Entry &a, const Entry &b) const { return a.key < b.key; }
};

using Table = zk::tool::Registry<Entry, ByKey>;

// A second entry type, needed only to have another Registry to hold against the first.
struct OtherEntry {
  int key;
};
struct OtherByKey {
  bool operator()(const OtherEntry &a, const OtherEntry &b) const { return a.key < b.key; }
};
using OtherTable = zk::tool::Registry<OtherEntry, OtherByKey>;

std::vector<std::string> Names(const std::vector<Entry> &entries) {
  std::vector<std::string> names;
  for (const Entry &entry : entries) names.push_back(entry.name);
  return names;
}

TEST(Registry, SortedOrdersByKeyAndKeepsTheAddingOrderOfEqualKeys) {
  Table table;
  // The three entries with key 1 are added with others between them, so their order a1, a2, a3
  // must survive the sorting.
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
  table.Add({2, "deux"});
  // Two entries match here; the earlier addition is returned.
  const Entry *two = table.Find([](const Entry &e) { return e.key == 2; });
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->name, "two");
  EXPECT_EQ(table.Find([](const Entry &e) { return e.key == 5; }), nullptr);
}

TEST(Registry, GlobalIsOneTablePerKind) {
  EXPECT_EQ(&Table::Global(), &Table::Global());
  // The two tables have unrelated types, so their addresses are compared as void pointers.
  EXPECT_NE(static_cast<const void *>(&Table::Global()),
            static_cast<const void *>(&OtherTable::Global()));
}

}  // namespace
