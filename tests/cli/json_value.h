// A strict little JSON reader for the tests: the tool's output must parse completely, and the tests
// then look values up by name.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace enc::testing {

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  bool Has(const std::string& key) const { return members.count(key) != 0; }
  // Member lookup; a missing member reads as null.
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](size_t index) const;
};

// False with a message naming the place when the text is not exactly one JSON value.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error);

}  // namespace enc::testing
