/*
 * Turns the units and runs of a results store into yield, failure and rework figures, then writes
 * them as text, JSON or CSV. MakeLineReport runs the SQL and fills a LineReport; the three writers
 * read that report and do no queries. A filter with a serial switches to the other form: just the
 * history is filled, and the writers look at the filter, not the report, to choose the form. So a
 * writer must get the same filter the report was made with.
 */
#include "production/line_report.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "production/results_csv.h"

namespace enc::production {

namespace {

// The units the filter takes, as a condition on units u joined with runs r; its parameters follow.
const char* const kWhere =
    " WHERE (? = '' OR u.time >= ?) AND (? = '' OR u.station = ?)";

// Each value goes in twice because kWhere asks for it twice: once to see whether it is empty,
// which switches that condition off, and once to compare. The order must stay that of the question
// marks in kWhere.
std::vector<std::optional<std::string>> WhereParams(const ReportFilter& f) {
  return {f.since, f.since, f.station, f.station};
}

// SQL's sum() over no rows is NULL, which arrives here as an empty optional and counts as 0. An
// empty selection therefore reports zeros instead of failing.
int Int(const std::optional<std::string>& v) { return v ? std::atoi(v->c_str()) : 0; }

using Rows = Result<std::vector<StoreRow>>;

// Appends one row per distinct key to out, in key order, so days come out oldest first. Rows are
// read by position: key, units, passed. On a failed query out is left as it was.
Result<> Yields(ResultsStore& store, const ReportFilter& f, const std::string& key,
                std::vector<YieldRow>& out) {
  // key is one of this file's column expressions, never text from outside.
  const Rows rows = store.Exec("SELECT " + key + " AS k, count(*), sum(u.passed) FROM units u "
                               "JOIN runs r ON r.id = u.run_id" + kWhere + " GROUP BY k ORDER BY k",
                               WhereParams(f));
  if (!rows) return Result<>::Fail(rows.Why());
  for (const StoreRow& row : *rows) out.push_back({row[0].value_or(""), Int(row[1]), Int(row[2])});
  return Done{};
}

Result<> Counts(ResultsStore& store, const ReportFilter& f, const std::string& key,
                std::vector<CountRow>& out) {
  // Counts failed units alone (passed = 0), the most frequent key first. The second sort key puts
  // equal counts in a fixed order, so two reports on the same data list them alike.
  const Rows rows = store.Exec("SELECT " + key + " AS k, count(*) AS n FROM units u JOIN runs r ON "
                               "r.id = u.run_id" + kWhere + " AND u.passed = 0 GROUP BY k "
                               "ORDER BY n DESC, k",
                               WhereParams(f));
  if (!rows) return Result<>::Fail(rows.Why());
  for (const StoreRow& row : *rows) out.push_back({row[0].value_or(""), Int(row[1])});
  return Done{};
}

std::string Percent(int part, int whole) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", whole == 0 ? 0.0 : 100.0 * part / whole);
  return buf;
}

double Ratio(int part, int whole) { return whole == 0 ? 0.0 : double(part) / whole; }

// The one list of yield sections that the text, JSON and CSV writers walk, so their names and
// order agree. Members are kept as pointers to be applied to any report with r.*member. A new
// section needs an entry here and one with its column expression in MakeLineReport.
const std::vector<std::pair<const char*, const std::vector<YieldRow> LineReport::*>>& Sections() {
  static const std::vector<std::pair<const char*, const std::vector<YieldRow> LineReport::*>> s = {
      {"day", &LineReport::byDay},
      {"family", &LineReport::byFamily},
      {"station", &LineReport::byStation},
      {"set_file", &LineReport::bySetFile}};
  return s;
}

}  // namespace

Result<LineReport> MakeLineReport(ResultsStore& store, const ReportFilter& f) {
  using Made = Result<LineReport>;
  LineReport r;
  if (!f.serial.empty()) {
    const Rows rows =
        store.Exec("SELECT u.time, u.utc_offset, u.station, u.run_id, u.unit, u.passed, "
                   "u.failed_step, u.reason, u.rework FROM units u JOIN runs r ON "
                   "r.id = u.run_id" + std::string(kWhere) + " AND u.serial = ? ORDER BY u.id",
                   {f.since, f.since, f.station, f.station, f.serial});
    if (!rows) return Made::Fail(rows.Why());
    for (const StoreRow& row : *rows) {
      // The columns are taken by position, so the order of the SELECT list above and of
      // HistoryRow's fields must change together.
      r.history.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or(""),
                           row[3].value_or(""), Int(row[4]), Int(row[5]) != 0,
                           row[6].value_or(""), row[7].value_or(""), Int(row[8]) != 0});
    }
    // The totals and sections stay at zero and empty here; a serial that matches nothing is an
    // empty history, not a failure.
    return r;
  }
  Rows rows = store.Exec("SELECT count(*), sum(u.passed), sum(u.rework) FROM units u JOIN runs r "
                         "ON r.id = u.run_id" + std::string(kWhere),
                         WhereParams(f));
  if (!rows) return Made::Fail(rows.Why());
  // Row 0 can be read without a test: an aggregate query without GROUP BY returns one row even
  // when no unit matches.
  r.units = Int((*rows)[0][0]);
  r.passed = Int((*rows)[0][1]);
  r.reworks = Int((*rows)[0][2]);
  // A serial's first unit in the filter decides its first pass.
  rows = store.Exec("SELECT count(*), sum(passed) FROM units WHERE id IN (SELECT min(u.id) FROM "
                    "units u JOIN runs r ON r.id = u.run_id" + std::string(kWhere) +
                    " AND u.serial <> '' GROUP BY u.serial)",
                    WhereParams(f));
  if (!rows) return Made::Fail(rows.Why());
  // Example: a serial with unit id 4 failed and id 9 passed adds 1 to serials and 0 to firstPass,
  // since min(id) picks 4. If the filter's date leaves out id 4, id 9 becomes its first unit and
  // counts as a first pass. Units without a serial are left out here but are in the totals.
  r.serials = Int((*rows)[0][0]);
  r.firstPass = Int((*rows)[0][1]);
  // The key is put into the SQL as text because a column expression cannot be bound as a
  // parameter. substr cuts the time to its first ten characters, the day. The first query that
  // fails ends the whole report with its reason.
  for (const auto& [key, section] : {std::pair{"substr(u.time, 1, 10)", &LineReport::byDay},
                                     {"u.family", &LineReport::byFamily},
                                     {"u.station", &LineReport::byStation},
                                     {"r.set_file", &LineReport::bySetFile}}) {
    if (Result<> done = Yields(store, f, key, r.*section); !done) return Made::Fail(done.Why());
  }
  for (const auto& [key, section] : {std::pair{"u.failed_step", &LineReport::failedSteps},
                                     {"u.reason", &LineReport::failureReasons}}) {
    if (Result<> done = Counts(store, f, key, r.*section); !done) return Made::Fail(done.Why());
  }
  return r;
}

std::string LineReportText(const LineReport& r, const ReportFilter& f) {
  std::string out;
  char line[512];
  if (!f.serial.empty()) {
    out += "serial " + f.serial + ": " + std::to_string(r.history.size()) +
           (r.history.size() == 1 ? " unit\n" : " units\n");
    for (const HistoryRow& h : r.history) {
      std::snprintf(line, sizeof line, "  %s %s  %-12s unit %-4d %s%s", h.time.c_str(),
                    h.utcOffset.c_str(), h.station.c_str(), h.unit, h.passed ? "PASS" : "FAIL",
                    h.rework ? " (rework)" : "");
      out += line;
      // Step and reason are joined as strings, outside the fixed buffer, so a long reason is kept
      // whole.
      if (!h.passed) out += "  " + h.failedStep + ": " + h.reason;
      out += "  run " + h.runId + "\n";
    }
    return out;
  }
  // Failed units are not stored in the report; they are units less passed, here and in the CSV.
  out += "units " + std::to_string(r.units) + ", passed " + std::to_string(r.passed) +
         ", failed " + std::to_string(r.units - r.passed) + ", yield " +
         Percent(r.passed, r.units) + "\n";
  out += "first-pass yield " + Percent(r.firstPass, r.serials) + " (" +
         std::to_string(r.firstPass) + " of " + std::to_string(r.serials) +
         " serials), reworks " + std::to_string(r.reworks) + "\n";
  for (const auto& [name, member] : Sections()) {
    out += std::string("\nyield by ") + name + "\n";
    for (const YieldRow& y : r.*member) {
      std::snprintf(line, sizeof line, "  %-28s %6d units %6d passed  %s\n",
                    y.key.empty() ? "-" : y.key.c_str(), y.units, y.passed,
                    Percent(y.passed, y.units).c_str());
      out += line;
    }
  }
  for (const auto& [name, rows] : {std::pair{"step", &r.failedSteps},
                                   std::pair{"reason", &r.failureReasons}}) {
    out += std::string("\nfailures by ") + name + "\n";
    for (const CountRow& c : *rows) {
      std::snprintf(line, sizeof line, "  %6d  %s\n", c.count, c.key.empty() ? "-" : c.key.c_str());
      out += line;
    }
  }
  return out;
}

// An absent filter value is written as null, so a reader can tell "no filter" from a text.
// ordered_json keeps the keys in the order they are set here.
std::string LineReportJson(const LineReport& r, const ReportFilter& f) {
  nlohmann::ordered_json j;
  j["since"] = f.since.empty() ? nlohmann::json() : nlohmann::json(f.since);
  j["station"] = f.station.empty() ? nlohmann::json() : nlohmann::json(f.station);
  if (!f.serial.empty()) {
    j["serial"] = f.serial;
    // Set to an array first, so that a serial without units gives [] and not null; the failure
    // lists below do the same.
    j["history"] = nlohmann::json::array();
    for (const HistoryRow& h : r.history) {
      j["history"].push_back({{"time", h.time}, {"utc_offset", h.utcOffset},
                              {"station", h.station}, {"run_id", h.runId}, {"unit", h.unit},
                              {"result", h.passed ? "PASS" : "FAIL"},
                              {"failed_step", h.failedStep}, {"reason", h.reason},
                              {"rework", h.rework}});
    }
  } else {
    j["units"] = r.units;
    j["passed"] = r.passed;
    j["yield"] = Ratio(r.passed, r.units);
    j["serials"] = r.serials;
    j["first_pass"] = r.firstPass;
    j["first_pass_yield"] = Ratio(r.firstPass, r.serials);
    j["reworks"] = r.reworks;
    for (const auto& [name, member] : Sections()) {
      nlohmann::ordered_json rows = nlohmann::json::array();
      for (const YieldRow& y : r.*member) {
        rows.push_back({{"key", y.key}, {"units", y.units}, {"passed", y.passed},
                        {"yield", Ratio(y.passed, y.units)}});
      }
      j[std::string("by_") + name] = rows;
    }
    for (const auto& [name, rows] : {std::pair{"failures_by_step", &r.failedSteps},
                                     std::pair{"failures_by_reason", &r.failureReasons}}) {
      j[name] = nlohmann::json::array();
      for (const CountRow& c : *rows) j[name].push_back({{"key", c.key}, {"count", c.count}});
    }
  }
  // Written on one line, with non-ASCII text left as UTF-8. The replace handler puts a replacement
  // character for invalid UTF-8, where the default would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Without a serial, all figures share five columns, and the section column tells what a line
// counts.
std::string LineReportCsv(const LineReport& r, const ReportFilter& f) {
  std::string out;
  if (!f.serial.empty()) {
    out += CsvLine({"time", "utc_offset", "station", "run_id", "unit", "result", "failed_step",
                    "reason", "rework"});
    for (const HistoryRow& h : r.history) {
      out += CsvLine({h.time, h.utcOffset, CsvText(h.station), h.runId, std::to_string(h.unit),
                      h.passed ? "PASS" : "FAIL", CsvText(h.failedStep), CsvText(h.reason),
                      h.rework ? "1" : "0"});
    }
    return out;
  }
  out += CsvLine({"section", "key", "units", "passed", "failed"});
  out += CsvLine({"total", "", std::to_string(r.units), std::to_string(r.passed),
                  std::to_string(r.units - r.passed)});
  // The units column holds serials here, and reworks on the next line, so the column must not be
  // added up across sections.
  out += CsvLine({"first_pass", "", std::to_string(r.serials), std::to_string(r.firstPass),
                  std::to_string(r.serials - r.firstPass)});
  out += CsvLine({"reworks", "", std::to_string(r.reworks), "", ""});
  for (const auto& [name, member] : Sections()) {
    for (const YieldRow& y : r.*member) {
      out += CsvLine({name, CsvText(y.key), std::to_string(y.units), std::to_string(y.passed),
                      std::to_string(y.units - y.passed)});
    }
  }
  for (const auto& [name, rows] : {std::pair{"failed_step", &r.failedSteps},
                                   std::pair{"failure_reason", &r.failureReasons}}) {
    for (const CountRow& c : *rows) {
      // A failure count goes in the last column with units and passed empty: three failures at one
      // step give the step's key, two empty fields and 3.
      out += CsvLine({name, CsvText(c.key), "", "", std::to_string(c.count)});
    }
  }
  return out;
}

}  // namespace enc::production
