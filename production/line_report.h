// What a results store tells of the line: yield per day, family, station and set file; failures by
// step and by reason, the most frequent first; first-pass yield and reworks; one serial's history.
#pragma once

#include <string>
#include <vector>

#include "production/results_store.h"

namespace enc::production {

struct ReportFilter {
  std::string since;    // "YYYY-MM-DD" (or with a time): units from then on; empty: all
  std::string station;  // empty: every station
  std::string serial;   // non-empty: that serial's history only
};

struct YieldRow {
  std::string key;
  int units = 0;
  int passed = 0;
};

struct CountRow {
  std::string key;
  int count = 0;
};

struct HistoryRow {
  std::string time;
  std::string utcOffset;
  std::string station;
  std::string runId;
  int unit = 0;
  bool passed = false;
  std::string failedStep;
  std::string reason;
  bool rework = false;
};

struct LineReport {
  int units = 0;
  int passed = 0;
  int serials = 0;    // distinct serials worked on
  int firstPass = 0;  // of them, those whose first unit passed
  int reworks = 0;
  std::vector<YieldRow> byDay, byFamily, byStation, bySetFile;
  std::vector<CountRow> failedSteps, failureReasons;
  std::vector<HistoryRow> history;  // with a serial
};

Result<LineReport> MakeLineReport(ResultsStore& store, const ReportFilter& filter);

std::string LineReportText(const LineReport& report, const ReportFilter& filter);
std::string LineReportJson(const LineReport& report, const ReportFilter& filter);
std::string LineReportCsv(const LineReport& report, const ReportFilter& filter);

}  // namespace enc::production
