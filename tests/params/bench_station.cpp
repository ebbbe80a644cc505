/*
 * Drives a station on a simulated encoder through its own form events. The constructor wires the
 * handlers, so Connect can then click and select as an operator would. Connect ends with Mark, so
 * Since returns only trace entries made after it.
 */
#include "tests/params/bench_station.h"

#include "connect/connect_kit.h"
#include "connect/family.h"
#include "monitor/monitor.h"
#include "params/connection.h"
#include "params/parameters.h"
#include "rules/model_kind.h"

namespace enc::test {

// clock and bench are declared before st, which is built from both.
BenchStation::BenchStation(int catalogueEntry)
    : bench(clock, catalogueEntry), st(clock, bench.Kit()), entry(catalogueEntry) {
  WireKitHandlers(st);
  WireConnectHandlers(st);
  WireConnectionHandlers(st);
  WireMonitorHandlers(st);
  WireParameterHandlers(st);
}

void BenchStation::Connect() {
  TForm1& f = st.form;
  Operate([&] { f.Button1.Click(); });
  Operate([&] { SelectCatalogueEntry(st, entry); });
  Operate([&] { f.Button2.Click(); });
  Mark();
}

std::vector<TraceEntry> BenchStation::Since(const std::string& operation) const {
  std::vector<TraceEntry> out;
  for (size_t i = mark_; i < st.trace.entries.size(); ++i) {
    if (st.trace.entries[i].operation == operation) out.push_back(st.trace.entries[i]);
  }
  return out;
}

std::string Items(const ComboBox& box) {
  std::string s;
  for (const auto& item : box.Items()) s += (s.empty() ? "" : "; ") + item;
  return s;
}

}  // namespace enc::test
