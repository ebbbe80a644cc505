/*
 * Parses JSON by recursive descent into a tree of JsonValue and looks values up in it. ParseJson
 * clears the result and starts a Reader, whose Value picks the parser for the next value from its
 * first character; Object and Array call Value again for what they hold. All of them share one
 * position that only moves forward, and the first false ends the whole parse, leaving a partly
 * filled tree. Lookups that find nothing return a shared null, so they can be chained without
 * checks.
 */
#include "json_value.h"

#include <cstdlib>

namespace enc::testing {

namespace {

const JsonValue& NullValue() {
  static const JsonValue kNull;
  return kNull;
}

class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}

  bool Document(JsonValue& out, std::string& error) {
    // Space runs before the comparison, so trailing white space is accepted while a second value,
    // as in "{} 1", is an error.
    const bool ok = Value(out) && (Space(), pos_ == s_.size());
    if (!ok) error = "JSON error near offset " + std::to_string(pos_);
    return ok;
  }

 private:
  void Space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) {
      ++pos_;
    }
  }
  bool Eat(char c) {
    Space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Matches a prefix only: "nullx" passes here, and the x left over then fails in the caller,
  // which expects a comma, a closing bracket or the end.
  bool Word(const char* w) {
    const std::string word(w);
    if (s_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }

  bool Value(JsonValue& v) {
    Space();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') return Object(v);
    if (c == '[') return Array(v);
    if (c == '"') {
      v.type = JsonValue::Type::String;
      return String(v.text);
    }
    if (Word("true")) {
      v.type = JsonValue::Type::Bool;
      v.boolean = true;
      return true;
    }
    if (Word("false")) {
      v.type = JsonValue::Type::Bool;
      return true;
    }
    // Null and false set only what differs from the defaults, so Value must be given a fresh
    // JsonValue. ParseJson, Object and Array each do so.
    if (Word("null")) return true;
    return Number(v);
  }

  bool Object(JsonValue& v) {
    v.type = JsonValue::Type::Object;
    ++pos_;
    if (Eat('}')) return true;
    // A comma demands another member, so "{\"a\":1,}" fails at the missing quote. Array refuses
    // "[1,]" in the same way, since no value starts with a bracket that closes.
    do {
      std::string key;
      Space();
      if (pos_ >= s_.size() || s_[pos_] != '"' || !String(key) || !Eat(':')) return false;
      if (v.members.count(key) != 0) return false;  // duplicate names are an error here
      if (!Value(v.members[key])) return false;
    } while (Eat(','));
    return Eat('}');
  }

  bool Array(JsonValue& v) {
    v.type = JsonValue::Type::Array;
    ++pos_;
    if (Eat(']')) return true;
    do {
      // The element is added first and parsed in place. Nested arrays grow their own items, so the
      // reference stays valid meanwhile.
      v.items.emplace_back();
      if (!Value(v.items.back())) return false;
    } while (Eat(','));
    return Eat(']');
  }

  // Four hex digits reach at most 0xFFFF, so three bytes are enough. For example, 0xE9 becomes C3
  // A9.
  static void Utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool String(std::string& out) {
    ++pos_;  // opening quote
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (pos_ + 4 > s_.size()) return false;
          char* end = nullptr;
          const std::string hex = s_.substr(pos_, 4);
          const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return false;
          pos_ += 4;
          Utf8(out, static_cast<unsigned>(cp));
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Number(JsonValue& v) {
    const size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    // Takes a loose run of number characters and lets strtod judge it: "1.2.3" stops after "1.2"
    // and fails the end check.
    while (pos_ < s_.size() && std::string("0123456789.eE+-").find(s_[pos_]) != std::string::npos) {
      ++pos_;
    }
    if (pos_ == start) return false;
    const std::string text = s_.substr(start, pos_ - start);
    char* end = nullptr;
    v.number = std::strtod(text.c_str(), &end);
    v.type = JsonValue::Type::Number;
    return end == text.c_str() + text.size();
  }

  // Not a copy: the text must outlive the Reader.
  const std::string& s_;
  size_t pos_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // find, unlike the map's own operator[], adds no member for a missing key. Values that are not
  // objects have no members and read as null too.
  const auto it = members.find(key);
  return it == members.end() ? NullValue() : it->second;
}

const JsonValue& JsonValue::operator[](size_t index) const {
  return index < items.size() ? items[index] : NullValue();
}

bool ParseJson(const std::string& text, JsonValue& out, std::string& error) {
  out = JsonValue{};
  return Reader(text).Document(out, error);
}

}  // namespace enc::testing
