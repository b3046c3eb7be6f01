// A small reader for JSON texts the library hands out (the audio effect
// descriptions): objects, arrays, strings, numbers, true, false and null.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zk::tool {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;              // kArray
  std::map<std::string, JsonValue> members;  // kObject

  // The member `key` of an object, or a null value when there is none.
  const JsonValue &operator[](const std::string &key) const;
  bool Has(const std::string &key) const { return members.count(key) != 0; }
};

// Parses `text` (one value, surrounded by nothing but white space). Returns
// false and sets `error` (with the byte offset) when it is not JSON.
bool ParseJson(const std::string &text, JsonValue *value, std::string *error);

}  // namespace zk::tool
