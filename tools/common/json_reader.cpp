/*
 * Turns a JSON text into a tree of JsonValue by recursive descent. ParseJson makes one Reader for
 * the text; its Document reads a single value, and Value picks the branch from the first
 * character, with Array and Object calling back into Value for what they hold. These methods share
 * one position in the text and one error message, and a false return passes straight up, so the
 * position stays where reading stopped.
 */
#include "common/json_reader.h"

#include <cstdlib>
#include <cstring>

namespace zk::tool {
namespace {

// Keeps a reference to the text, not a copy, so the text must outlive the reader. One reader
// serves one parse, since neither position nor error is ever reset.
class Reader {
 public:
  explicit Reader(const std::string &text) : text_(text) {}

  bool Document(JsonValue *value) {
    if (!Value(value, 0)) return false;
    SkipSpace();
    if (at_ != text_.size()) return Fail("text after the value");
    return true;
  }
  std::string error() const { return error_ + " at byte " + std::to_string(at_); }

 private:
  static constexpr int kMaxDepth = 64;

  // Returns false so that callers can write "return Fail(...)"; the first message is kept.
  bool Fail(const char *what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void SkipSpace() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
  }
  bool Literal(const char *word) {
    size_t n = std::strlen(word);
    // A text that ends inside the word compares unequal too, so no length check is needed. In
    // "truex" the word matches, and the caller then stops at the "x".
    if (text_.compare(at_, n, word) != 0) return Fail("unknown word");
    at_ += n;
    return true;
  }

  bool Value(JsonValue *value, int depth) {
    // Bounds the recursion through Array and Object. The outermost value has depth 0, so a value
    // inside 64 containers is still read and one inside 65 is refused.
    if (depth > kMaxDepth) return Fail("nested too deep");
    SkipSpace();
    if (at_ >= text_.size()) return Fail("missing value");
    const char c = text_[at_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value->kind = JsonValue::Kind::kString;
      return String(&value->text);
    }
    if (c == 't' || c == 'f') {
      value->kind = JsonValue::Kind::kBool;
      value->boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value->kind = JsonValue::Kind::kNull;
      return Literal("null");
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char *start = text_.c_str() + at_;
      char *end = nullptr;
      value->kind = JsonValue::Kind::kNumber;
      value->number = std::strtod(start, &end);
      // strtod consumed nothing, as for a "-" with no digits after it.
      if (end == start) return Fail("bad number");
      at_ += static_cast<size_t>(end - start);
      return true;
    }
    return Fail("unexpected character");
  }

  bool String(std::string *out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as an unterminated
      // string.
      if (at_ >= text_.size()) break;
      char e = text_[at_++];
      switch (e) {
        case 'n':
          out->push_back('\n');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return Fail("short \\u escape");
          // Gives one to three bytes: 00e9 becomes C3 A9, and 20ac becomes E2 82 AC.
          unsigned code =
              static_cast<unsigned>(std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16));
          at_ += 4;
          // UTF-8 of a code point of the basic plane.
          if (code < 0x80) {
            out->push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          break;
        }
        default:
          out->push_back(e);  // \" \\ \/
      }
    }
    return Fail("unterminated string");
  }

  bool Array(JsonValue *value, int depth) {
    value->kind = JsonValue::Kind::kArray;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      // The item is added first and filled in place. Nested calls grow only that item's own
      // children, so the pointer to it stays valid. In "[1,]" Value meets the "]" and fails.
      value->items.emplace_back();
      if (!Value(&value->items.back(), depth + 1)) return false;
      SkipSpace();
      if (at_ >= text_.size()) return Fail("unterminated array");
      if (text_[at_] == ']') {
        ++at_;
        return true;
      }
      if (text_[at_++] != ',') return Fail("expected ',' or ']'");
    }
  }

  bool Object(JsonValue *value, int depth) {
    value->kind = JsonValue::Kind::kObject;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("expected a member name");
      std::string key;
      if (!String(&key)) return false;
      SkipSpace();
      if (at_ >= text_.size() || text_[at_++] != ':') return Fail("expected ':'");
      if (!Value(&value->members[key], depth + 1)) return false;
      SkipSpace();
      if (at_ >= text_.size()) return Fail("unterminated object");
      if (text_[at_] == '}') {
        ++at_;
        return true;
      }
      if (text_[at_++] != ',') return Fail("expected ',' or '}'");
    }
  }

  const std::string &text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue &JsonValue::operator[](const std::string &key) const {
  // One shared null value, so lookups can be chained: a missing member yields kNone, whose own
  // members are empty. Unlike the map's operator[], nothing is inserted.
  static const JsonValue kNone;
  auto it = members.find(key);
  return it == members.end() ? kNone : it->second;
}

// The value is cleared first and after a failure holds whatever was read up to that point; the
// error is written only on failure.
bool ParseJson(const std::string &text, JsonValue *value, std::string *error) {
  Reader reader(text);
  *value = JsonValue();
  if (reader.Document(value)) return true;
  *error = reader.error();
  return false;
}

}  // namespace zk::tool
