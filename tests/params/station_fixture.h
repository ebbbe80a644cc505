// Stations for the parameter and monitor tests: one whose kit has nothing attached (every link
// call fails, and the link trace still shows what was attempted), and helpers to read the trace.
#pragma once

#include <string>
#include <vector>

#include "connect/family.h"
#include "form/station.h"
#include "kit/clock.h"
#include "kit/d2xx.h"
#include "kit/no_kit_driver.h"
#include "links/trace.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "params/parameters.h"
#include "rules/model_kind.h"

namespace enc::test {

// A station without a kit, its handlers wired, and a kind set as a connection would set it.
struct NoKitStation {
  explicit NoKitStation(ModelKind kind = ModelKind::KindNone) {
    WireParameterHandlers(st);
    WireConnectHandlers(st);
    WireConnectionHandlers(st);
    WireMonitorHandlers(st);
    st.enc.Kind = kind;
  }
  VirtualClock clock;
  NoKitDriver driver;
  Station st{clock, driver};
};

// Trace entries of one link operation ("write", "read", "write-byte", ...).
inline std::vector<TraceEntry> TraceOf(const Station& st, const std::string& operation) {
  std::vector<TraceEntry> out;
  for (const auto& e : st.trace.entries) {
    if (e.operation == operation) out.push_back(e);
  }
  return out;
}

// Typing a character or pressing Enter in an edit box, as the operator does.
inline void Type(Edit& edit, const std::string& text) {
  for (char c : text) edit.KeyPress(0, static_cast<char32_t>(c));
}
inline void PressEnter(Edit& edit) {
  edit.KeyPress(kKeyEnter, 0);
}

// The start option name of a catalogue entry ("rf42"), for naming test cases.
inline std::string EntryOptionName(int entry) {
  if (entry < 0 || entry >= 7) return "entry " + std::to_string(entry);
  return kCatalogueOptionNames[entry];
}
// The start option name of a kind: that of its first catalogue entry ("rf71"), "none" for none.
inline std::string KindOptionName(ModelKind kind) {
  for (int entry = 0; entry < 7; ++entry) {
    if (KindFromCatalogueIndex(entry) == kind) return kCatalogueOptionNames[entry];
  }
  return "none";
}

}  // namespace enc::test
