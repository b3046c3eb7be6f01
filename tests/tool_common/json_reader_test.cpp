// The tool's JSON reader: the values it takes and the texts it refuses.
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zk::tool::JsonValue;

// Blanks around the outer value are accepted, and the counts are asserted before items are
// indexed.
TEST(JsonReader, ReadsNestedValues) {
  JsonValue v;
  std::string error;
  ASSERT_TRUE(zk::tool::ParseJson(
      R"( {"a": [1, -2.5e1, true, false, null], "b": {"c": "x\"y\\z\u00e9"}, "d": []} )", &v,
      &error))
      << error;
  ASSERT_EQ(v.kind, JsonValue::Kind::kObject);
  ASSERT_EQ(v["a"].items.size(), 5u);
  EXPECT_EQ(v["a"].items[0].number, 1.0);
  EXPECT_EQ(v["a"].items[1].number, -25.0);
  EXPECT_TRUE(v["a"].items[2].boolean);
  // The kind is checked as well, because a false flag alone would not prove that the text held a
  // boolean.
  EXPECT_EQ(v["a"].items[3].kind, JsonValue::Kind::kBool);
  EXPECT_FALSE(v["a"].items[3].boolean);
  EXPECT_EQ(v["a"].items[4].kind, JsonValue::Kind::kNull);
  EXPECT_EQ(v["b"]["c"].text, "x\"y\\z\xc3\xa9");
  EXPECT_TRUE(v["d"].items.empty());
  EXPECT_TRUE(v.Has("d"));
  // Asking for an absent key gives a null value, so only Has can tell it from a key set to null.
  EXPECT_EQ(v["missing"].kind, JsonValue::Kind::kNull);
}

TEST(JsonReader, RefusesWhatIsNotJson) {
  // Also refused are text after a complete value, keys that are not strings, and very deep
  // nesting.
  for (const char *bad :
       {"", "{", "[1,", "{\"a\" 1}", "{\"a\": 1,}", "[1] 2", "\"open", "tru", "{1: 2}", "-",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
        "[[[[[[[[[[[[[[[[[[[[[]]]]"}) {
    JsonValue v;
    std::string error;
    EXPECT_FALSE(zk::tool::ParseJson(bad, &v, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
