#include "cli/action_words.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <vector>

#include "form/form.h"
#include "form/parameter_rows.h"

namespace enc::cli {

namespace {

// Counts the single-letter insertions, deletions and replacements that turn a into b, keeping one
// row of the usual table instead of all of it. Before pass i, row[j] holds the distance from the
// first i - 1 letters of a to the first j letters of b. "clik" to "click" gives 1, and two swapped
// letters count as 2.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // row[j] is about to be overwritten, but its old value is the diagonal neighbour of the next
      // column, so it is saved first.
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& names) {
  const std::string near = NearestWord(word, names);
  return near.empty() ? "" : " (did you mean '" + near + "'?)";
}

}  // namespace

// Gives the closest candidate, or an empty string when none is close enough. On a tie the earlier
// candidate wins, because only a smaller distance replaces the best. With no candidates
// bestDistance stays at SIZE_MAX and nothing is suggested.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& c : candidates) {
    if (c == word) continue;
    size_t d = EditDistance(word, c);
    // A word cut short is as good as a slip of one letter.
    if (word.size() >= 3 && c.rfind(word, 0) == 0) d = std::min<size_t>(d, 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // Short words get less slack, as two changes in four letters would match almost unrelated words.
  // "clikc" has five letters and is 2 away from "click", so it is still matched; "conn" is 3 away
  // from "connect" but counts as 1 because it is a beginning of it.
  const size_t allowed = word.size() <= 4 ? 1 : 2;
  return bestDistance <= allowed ? best : "";
}

namespace {

// Longest wait an action may ask for: one day of timer ticks.
constexpr int64_t kMaxWaitMs = 86'400'000;

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and char may be signed, so each byte
  // goes through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Exactly one character of UTF-8 text.
bool SingleCharacter(const std::string& text, char32_t& out) {
  if (text.empty()) return false;
  const auto b0 = static_cast<unsigned char>(text[0]);
  // The high bits of the first byte give the length of the sequence; 0 marks a byte that cannot
  // start one, such as a continuation byte.
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xE  ? 3
               : (b0 >> 3) == 0x1E ? 4
                                   : 0;
  // The exact length match refuses a second character and also keeps the loop below inside the
  // text.
  if (len == 0 || text.size() != len) return false;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits. For the bytes C3 A9 the start value is 3, and 3 * 64 +
    // 0x29 gives 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return true;
}

struct ActionTable {
  const char* name;
  ActionKind kind;
  int arguments;
};

// The argument count must agree with Complete, which reads v[0] and v[1] without checking the
// size. "set" is not listed here because its count depends on the parameter, so code that goes
// through all action words has to add it separately.
constexpr ActionTable kActions[] = {
    {"click", ActionKind::Click, 1},
    {"type", ActionKind::Type, 2},
    {"key", ActionKind::Key, 2},
    {"exit", ActionKind::Exit, 1},
    {"select", ActionKind::Select, 2},
    {"check", ActionKind::Check, 2},
    {"wait", ActionKind::Wait, 1},
    {"connect", ActionKind::Connect, 0},
    {"read", ActionKind::Read, 0},
    {"status", ActionKind::Status, 0},
    {"clear-errors", ActionKind::ClearErrors, 0},
    {"position", ActionKind::Position, 1},
    {"watch", ActionKind::Watch, 1},
    {"configure", ActionKind::Configure, 0},
    {"calibrate", ActionKind::Calibrate, 1},
    {"dump", ActionKind::Dump, 0},
    {"ab-vtop", ActionKind::AbVtop, 1},
    {"main-filter", ActionKind::MainFilter, 1},
    {"save-two-wire", ActionKind::SaveTwoWire, 0},
    {"power-cycle", ActionKind::PowerCycle, 0},
    {"save-set", ActionKind::SaveSet, 1},
    {"apply-set", ActionKind::ApplySet, 1},
};

// The position is the number stored in the action: off is 0, on is 1. Choice lowers only the typed
// text, so the words here must be lower case.
constexpr const char* kOffOn[] = {"off", "on"};

// Reads the words from left to right with one shared position, pos_. The word list is held by
// reference and must outlive the parser.
class ActionParser {
 public:
  explicit ActionParser(const std::vector<std::string>& words) : words_(words) {}

  bool Run(std::vector<Action>& actions, std::string& error) {
    while (pos_ < words_.size() && error_.empty()) ParseAction(actions);
    error = error_;
    return error_.empty();
  }

 private:
  void Fail(const std::string& message) {
    // The first message is kept, and a non-empty error_ is also what ends the loop in Run.
    if (error_.empty()) error_ = message;
  }

  // The next word, a value of the action being parsed.
  bool Argument(const std::string& action, const char* what, std::string& out) {
    if (pos_ >= words_.size()) {
      Fail("action '" + action + "' needs " + what);
      return false;
    }
    out = words_[pos_++];
    return true;
  }

  // A control of the window of one of the allowed kinds.
  bool ControlOf(const std::string& action, const std::string& name,
                 std::initializer_list<ControlKind> kinds) {
    // The name is checked against the parser's own form, so a wrong name or kind is reported while
    // parsing, before an action is carried out.
    const Control* c = form_.Find(name);
    if (c == nullptr) {
      Fail("action '" + action + "': unknown control '" + name + "'");
      return false;
    }
    for (ControlKind k : kinds) {
      if (c->Kind() == k) return true;
    }
    std::string allowed;
    for (ControlKind k : kinds)
      allowed += std::string(allowed.empty() ? "" : " or ") + ControlKindName(k);
    Fail("action '" + action + "': " + name + " is a " + ControlKindName(c->Kind()) + ", not a " +
         allowed);
    return false;
  }

  bool Milliseconds(const std::string& action, const std::string& text, int64_t& ms) {
    uint64_t v = 0;
    // ParseUnsigned would read "0x10" as 16, so the prefix is refused here first. A minus sign or
    // a blank is no digit and fails as well.
    if (text.rfind("0x", 0) == 0 || !ParseUnsigned(text, kMaxWaitMs, v)) {
      Fail("action '" + action + "': '" + text + "' is not a time in milliseconds (0 to " +
           std::to_string(kMaxWaitMs) + ")");
      return false;
    }
    ms = static_cast<int64_t>(v);
    return true;
  }

  // Checks only that the text is a decimal number from 0 to 1000; whether the list has such an
  // item is not looked at here.
  bool Index(const std::string& action, const std::string& text, int64_t& index) {
    uint64_t v = 0;
    if (text.rfind("0x", 0) == 0 || !ParseUnsigned(text, 1000, v)) {
      Fail("action '" + action + "': '" + text + "' is not an item index");
      return false;
    }
    index = static_cast<int64_t>(v);
    return true;
  }

  // One of a few words, giving its position.
  bool Choice(const std::string& action, const std::string& text,
              std::span<const char* const> words, int64_t& index) {
    int i = 0;
    std::string list;
    for (const char* w : words) {
      if (Lower(text) == w) {
        index = i;
        return true;
      }
      list += std::string(list.empty() ? "" : " or ") + w;
      ++i;
    }
    Fail("action '" + action + "': '" + text + "' is not " + list);
    return false;
  }

  // Consumes one action word and its values. The action is appended only after Complete accepts
  // it, so a failed one never reaches the list, though those parsed before it stay there.
  void ParseAction(std::vector<Action>& actions) {
    const std::string word = words_[pos_++];
    const ActionTable* entry = nullptr;
    ActionTable setter{};
    for (const auto& a : kActions) {
      if (word == a.name) entry = &a;
    }
    Action act;
    std::string label = word;
    if (word == "set") {
      std::string what;
      if (!Argument(word, "a parameter name", what)) return;
      const ParameterRow* row = RowOfCliWord(what);
      if (row == nullptr) {
        std::vector<std::string> names;
        for (const ParameterRow& r : ParameterRows()) names.emplace_back(r.cliWord);
        return Fail("action 'set': unknown parameter '" + what + "'" + DidYouMean(what, names));
      }
      // A table entry made for this one parameter lets "set" share the code below. A row that
      // takes no value asks for 0 arguments, any other for 1.
      setter = {row->cliWord, ActionKind::SetParameter, row->cliValue == CliValue::None ? 0 : 1};
      entry = &setter;
      act.parameter = row->key;
      label = "set " + what;
    }
    if (entry == nullptr) {
      std::vector<std::string> names = {"set"};
      for (const auto& a : kActions) names.emplace_back(a.name);
      return Fail("unknown action '" + word + "'" + DidYouMean(word, names));
    }
    act.kind = entry->kind;
    std::vector<std::string> values;
    for (int i = 0; i < entry->arguments; ++i) {
      // In a batch, calibrate may leave its serial number to --serial.
      if (act.kind == ActionKind::Calibrate && !NextIsArgument()) break;
      std::string v;
      if (!Argument(label, i == 0 ? "an argument" : "another argument", v)) return;
      values.push_back(v);
    }
    act.text = label;
    for (const auto& v : values) act.text += " " + v;
    if (!Complete(label, values, act)) return;
    actions.push_back(act);
  }

  // There is a next word and it is no action.
  bool NextIsArgument() const {
    if (pos_ >= words_.size()) return false;
    const std::string& next = words_[pos_];
    if (next == "set") return false;
    for (const auto& a : kActions) {
      if (next == a.name) return false;
    }
    return true;
  }

  // Checks the arguments of one action and stores them in it.
  bool Complete(const std::string& label, const std::vector<std::string>& v, Action& act) {
    switch (act.kind) {
      case ActionKind::Click:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::Button, ControlKind::Image});
      case ActionKind::Type:
        act.control = v[0];
        act.value = v[1];
        return ControlOf(label, v[0], {ControlKind::Edit});
      case ActionKind::Key:
        act.control = v[0];
        if (!ControlOf(label, v[0], {ControlKind::Edit})) return false;
        if (Lower(v[1]) == "enter") {
          act.key = kKeyEnter;
          return true;
        }
        // keyChar is compared only after SingleCharacter has filled it; values below 0x20 are
        // control characters.
        if (!SingleCharacter(v[1], act.keyChar) || act.keyChar < 0x20) {
          Fail("action '" + label + "': key '" + v[1] + "' is not Enter or one character");
          return false;
        }
        return true;
      case ActionKind::Exit:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::Edit});
      case ActionKind::Select:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::ComboBox}) && Index(label, v[1], act.number);
      case ActionKind::Check:
        act.control = v[0];
        return ControlOf(label, v[0], {ControlKind::CheckBox}) &&
               Choice(label, v[1], kOffOn, act.number);
      case ActionKind::Wait:
      case ActionKind::Position:
      case ActionKind::Watch:
        return Milliseconds(label, v[0], act.number);
      case ActionKind::SetParameter:
        return ParameterValue(label, v, RowOf(act.parameter), act);
      case ActionKind::SaveSet:
      case ActionKind::ApplySet:
        act.value = v[0];
        if (v[0].empty()) Fail("action '" + label + "' needs a file name");
        return !v[0].empty();
      case ActionKind::Calibrate:
        // An empty list means that no serial number was given, and the flag records this for
        // whoever runs the action.
        act.serialFromBatch = v.empty();
        act.value = v.empty() ? std::string() : v[0];
        return true;
      case ActionKind::AbVtop:
      case ActionKind::MainFilter:
        // Typed into an edit box as they stand: the window's own conversion judges them.
        act.value = v[0];
        return true;
      default:
        return true;
    }
  }

  // The value `set WORD` takes, as the row says.
  bool ParameterValue(const std::string& label, const std::vector<std::string>& v,
                      const ParameterRow& row, Action& act) {
    switch (row.cliValue) {
      case CliValue::Choice:
        return Choice(label, v[0], row.choices, act.number);
      case CliValue::Index:
        return Index(label, v[0], act.number);
      case CliValue::Typed:
        // Typed into the edit box as it stands: the window's own conversion judges it.
        act.value = v[0];
        return true;
      case CliValue::None:
        break;
    }
    return true;
  }

  const std::vector<std::string>& words_;
  size_t pos_ = 0;
  std::string error_;
  TForm1 form_;  // the window's controls, to check the names actions give
};

// The controls the service actions press: those of the service page and of the register tweaks,
// and the two-wire store button.
bool IsServiceControl(const TForm1& form, const std::string& name) {
  // The lookup must use the same form whose members are compared below, since controls are
  // recognised by address. The walk starts at the control itself and climbs through its parents,
  // so a control nested deeper in one of the panels counts too.
  const Control* c = form.Find(name);
  if (c == nullptr) return false;
  if (c == &form.Button9) return true;
  for (const Control* p = c; p != nullptr; p = p->Parent()) {
    if (p == &form.Panel3 || p == &form.Panel5) return true;
  }
  return false;
}

}  // namespace

// Reads decimal digits, or hexadecimal ones after 0x, and leaves out unchanged on failure. "0x1F"
// gives 1 * 16 + 15 = 31. A lone "0x" is too short for the prefix rule and fails at the x.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  int base = 10;
  size_t start = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  uint64_t v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after every digit stops a long number before it can wrap around, provided that max
    // * 16 + 15 fits in 64 bits.
    if (v > max) return false;
  }
  out = v;
  return true;
}

Result<std::vector<Action>> ParseActions(const std::vector<std::string>& words) {
  std::vector<Action> actions;
  std::string error;
  if (!ActionParser(words).Run(actions, error)) {
    return Result<std::vector<Action>>::Fail(Reason(error));
  }
  return actions;
}

Result<> ActionsAllowed(const Options& o) {
  const TForm1 form;
  const auto refused = [](const std::string& line) { return Result<>::Fail(Reason(line)); };
  for (const auto& a : o.actions) {
    if (IsServiceAction(a.kind) && !o.service) {
      return refused("action '" + a.text + "' is a service function: it needs --service");
    }
    // Pressing a service control by hand is the same service function.
    if (!a.control.empty() && !o.service && IsServiceControl(form, a.control)) {
      return refused("action '" + a.text + "': " + a.control +
                     " is a service control: it needs --service");
    }
    if (a.kind == ActionKind::PowerCycle && !o.Simulated()) {
      return refused(
          "action 'power-cycle' needs the simulated kit; switch a real encoder off and on by "
          "hand");
    }
  }
  return Done{};
}

}  // namespace enc::cli
