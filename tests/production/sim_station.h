// A simulated kit with one encoder of a family, started and connected as encoder-cli does it, with
// the link trace on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/trace.h"
#include "rules/model_kind.h"
#include "run/actions.h"
#include "run/session.h"

namespace enc::test {

struct SimStation {
  explicit SimStation(int family, std::vector<std::string> faults = {}) {
    run::Options o;
    o.simulate = true;
    o.family = family;
    o.trace = true;
    o.lang = "EN";
    o.faults = std::move(faults);
    std::string message;
    bool usage = false;
    started = run::StartSession(s, o, message, usage);
    EXPECT_TRUE(started) << message;
    if (!started) return;
    run::Action connect;
    connect.kind = run::ActionKind::Connect;
    EXPECT_FALSE(run::RunAction(s, connect).Failed());
    s.st->trace.entries.clear();
  }
  ~SimStation() { run::EndSession(s); }
  Station& st() { return *s.st; }

  // Register writes of either link since the connect.
  size_t Writes() const {
    size_t n = 0;
    for (const TraceEntry& e : s.st->trace.entries) {
      if (e.operation.rfind("write", 0) == 0) ++n;
    }
    return n;
  }

  run::Session s;
  bool started = false;
};

// The start option name of a catalogue entry, for naming test cases.
inline std::string EntryName(int entry) {
  return kCatalogueOptionNames[entry];
}

}  // namespace enc::test
