/*
 * Appends JSON text directly to one string, with no tree kept in between. Keys and values both go
 * through BeforeValue, which places the commas from a stack holding one flag per open container.
 * The caller must pair every Begin with its End and follow each Key with one value.
 */
#include "form/json.h"

#include <cmath>
#include <cstdio>

namespace enc {

std::string JsonEscape(const std::string& s) {
  std::string o;
  o.reserve(s.size() + 2);
  // Reading bytes as unsigned keeps those of UTF-8 sequences above 0x7F out of the
  // control-character branch, so they are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o.push_back(static_cast<char>(c));
        }
    }
  }
  return o;
}

// In {"a":1,"b":2}, Key("a") clears the container's flag, Int(1) sees afterKey_ and adds nothing,
// and Key("b") finds the flag false and writes the comma.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ",";
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += "{";
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  out_ += "}";
  // Needs an open container, as popping an empty vector is undefined.
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += "[";
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  out_ += "]";
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::Key(const std::string& key) {
  BeforeValue();
  out_ += "\"" + JsonEscape(key) + "\":";
  afterKey_ = true;
  return *this;
}
JsonWriter& JsonWriter::String(const std::string& value) {
  BeforeValue();
  out_ += "\"" + JsonEscape(value) + "\"";
  return *this;
}
JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}
JsonWriter& JsonWriter::Double(double value) {
  BeforeValue();
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) {
    out_ += "null";
  } else {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", value);
    out_ += buf;
  }
  return *this;
}
JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::Raw(const std::string& json) {
  BeforeValue();
  out_ += json;
  return *this;
}

}  // namespace enc
