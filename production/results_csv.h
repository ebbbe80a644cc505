// The results file of a batch: one CSV line per unit (RFC 4180), appended and forced to disk before
// the next unit starts, so that a crash or a power cut loses at most the unit in progress.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "production/append_file.h"
#include "production/parameter_set.h"

namespace enc::production {

// A batch run as the results name it.
struct RunRecord {
  std::string id;  // 32 hex digits, random
  std::string station;
  std::string softwareVersion;
  std::string softwareCommit;
  std::string kit;  // the kit's description
  std::string kitSerial;
  std::string setFile;    // the set file's name, empty when none was applied
  std::string setSha256;  // of its bytes
  std::string started;    // ISO 8601 local time with offset
  std::string ended;
};

struct UnitRecord {
  std::string time;  // local "YYYY-MM-DD HH:MM:SS", which spreadsheets read as a date
  int unit = 0;
  std::string serial;
  std::string family;
  bool passed = false;
  std::string failedStep;
  std::string reason;
  double seconds = 0;
  const ParameterSet* held = nullptr;  // as read after the verify; null: the readout failed
  std::string utcOffset;               // "+01:00"
  const RunRecord* run = nullptr;
  bool rework = false;
};

// One field, quoted when it holds a comma, a quote, CR or LF, with its quotes doubled.
std::string CsvField(const std::string& text);
// A text cell made safe for spreadsheets: a leading '=', '+', '-', '@', tab or CR gets an apostrophe
// before it (so "=HYPERLINK(...)" stays text), and control characters and bytes that are not UTF-8
// become U+FFFD.
std::string CsvText(const std::string& text);
// The fields joined by commas, ending in CRLF.
std::string CsvLine(const std::vector<std::string>& fields);

std::vector<std::string> ResultsHeader();
std::vector<std::string> ResultsFields(const UnitRecord& record);

// "2024-05-17T14:03:22+02:00"
std::string IsoLocalTime(std::time_t t);
// "2024-05-17 14:03:22" and "+02:00"
std::string LocalDateTime(std::time_t t);
std::string UtcOffset(std::time_t t);

// An append-only results file; the header is written when the file is new or empty.
class ResultsFile {
 public:
  Result<> Open(const std::string& path);
  // A file whose header is not this program's (an older version's columns) is refused: new lines
  // would not match its columns.
  // Writes the line whole, then flushes it to the disk.
  Result<> Append(const UnitRecord& record);

 private:
  AppendFile file_;
};

}  // namespace enc::production
