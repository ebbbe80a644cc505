/*
 * Turns a unit's record into one CSV line and appends it to a results file under a matching
 * header. ResultsHeader and ResultsFields both walk ParameterRows() between the same fixed
 * columns, so a change to one needs the same change in the other, or cells slide under the wrong
 * names. Free text passes CsvText for its content first and CsvField for its quoting last, inside
 * CsvLine. Open comes before Append, since it writes or checks the header.
 */
#include "production/results_csv.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "rules/utf8.h"

namespace enc::production {

namespace {

std::string Number(int64_t v) {
  return std::to_string(v);
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A row's columns: its value; a linear family's µm beside it; a list entry's position after its
// text.
std::vector<std::string> ParameterColumns(const ParameterRow& row) {
  std::vector<std::string> columns;
  if (*row.csvColumn == '\0') return columns;
  columns.push_back(row.csvColumn);
  if (*row.linearCsvColumn != '\0') columns.push_back(row.linearCsvColumn);
  // ParameterCells must push its cells under the same conditions and in the same order as the
  // columns here. An Entry row with csvColumn "speed" and no linear column gives speed and
  // speed_index.
  if (row.setValue == SetValue::Entry) columns.push_back(std::string(row.csvColumn) + "_index");
  return columns;
}

// A row's cells, one for each of its columns; empty where the family has no such parameter or the
// readout failed.
std::vector<std::string> ParameterCells(const ParameterRow& row, const ParameterSet& p) {
  std::vector<std::string> cells;
  if (*row.csvColumn == '\0') return cells;
  const ParameterKey k = row.key;
  const std::optional<SpeedChoice> entry = p.Entry(k);
  // The set keeps one kind of value per key, so at most one of the next three tests fills this
  // cell. A length in µm matches none of them: the cell stays empty and the length goes to the
  // linear column.
  std::string value;
  if (const auto v = p.Whole(k)) value = Number(*v);
  if (const auto c = p.Choice(k)) value = ChoiceText(row, *c);
  if (entry) value = CsvText(entry->text);
  cells.push_back(value);
  if (*row.linearCsvColumn != '\0') {
    const std::optional<double> um = p.Micrometres(k);
    cells.push_back(um ? ResolutionUmText(*um) : "");
  }
  if (row.setValue == SetValue::Entry) cells.push_back(entry ? Number(entry->index) : "");
  return cells;
}

}  // namespace

// Quotes are doubled only inside a quoted field: a"b becomes "a""b", while a plain word returns
// unchanged.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string CsvText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 1);
  // A cell a spreadsheet would take for a formula is kept as text by a leading apostrophe.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    out += '\'';
  }
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8SequenceLength(text, i);
    // At length 0 a single byte is replaced and the scan moves on by one, so valid text after it
    // survives. The last test catches U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F: both
    // bytes become one U+FFFD.
    if (n == 0 || c < 0x20 || c == 0x7F || (n == 2 && c == 0xC2 &&
                                            static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      out += "\uFFFD";
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line + "\r\n";
}

std::vector<std::string> ResultsHeader() {
  std::vector<std::string> header = {"time",   "utc_offset",  "unit",   "serial", "family",
                                     "result", "failed_step", "reason", "seconds"};
  for (const ParameterRow& row : ParameterRows()) {
    for (std::string& column : ParameterColumns(row)) header.push_back(std::move(column));
  }
  for (const char* column : {"rework", "run_id", "station", "software_version", "software_commit",
                             "kit", "kit_serial", "set_file", "set_sha256"}) {
    header.push_back(column);
  }
  return header;
}

std::vector<std::string> ResultsFields(const UnitRecord& r) {
  std::vector<std::string> f = {r.time,
                                r.utcOffset,
                                Number(r.unit),
                                CsvText(r.serial),
                                CsvText(r.family),
                                r.passed ? "PASS" : "FAIL",
                                CsvText(r.failedStep),
                                CsvText(r.reason),
                                Fixed(r.seconds, 3)};
  // An empty set for a failed readout: the parameter cells come out empty, but there are still as
  // many as the header has columns.
  const ParameterSet unread;
  for (const ParameterRow& row : ParameterRows()) {
    for (std::string& cell : ParameterCells(row, r.held != nullptr ? *r.held : unread)) {
      f.push_back(std::move(cell));
    }
  }
  f.push_back(r.rework ? "1" : "0");
  const RunRecord none;
  const RunRecord& run = r.run != nullptr ? *r.run : none;
  for (const std::string* v : {&run.id, &run.station, &run.softwareVersion, &run.softwareCommit,
                               &run.kit, &run.kitSerial, &run.setFile, &run.setSha256}) {
    f.push_back(CsvText(*v));
  }
  return f;
}

std::string IsoLocalTime(std::time_t t) {
  std::string date = LocalDateTime(t);
  // Index 10 is the space after the ten characters of YYYY-MM-DD.
  date[10] = 'T';
  return date + UtcOffset(t);
}

std::string LocalDateTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  return date;
}

std::string UtcOffset(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  const long offset = local.tm_gmtoff / 60;
  // The sign is printed apart, so the division and remainder need a positive number: -19800
  // seconds is -330 minutes, printed as -05:30.
  const long a = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 60, a % 60);
  return zone;
}

Result<> ResultsFile::Open(const std::string& path) {
  Result<> opened = file_.Open(path, "the results file", "\r\n");
  if (!opened) return opened;
  if (!file_.Empty()) {
    // The header is read back through a second stream and compared without its line ending, so a
    // file saved with bare LF still matches. A file that cannot be read gives an empty first line
    // and is refused.
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    std::string header = CsvLine(ResultsHeader());
    header.resize(header.size() - 2);
    if (first == header) return Done{};
    file_.Close();
    return Result<>::Fail(
        Reason(path + ": its columns are not those this version writes; use a new results file"));
  }
  return file_.Write(CsvLine(ResultsHeader()));
}

Result<> ResultsFile::Append(const UnitRecord& record) {
  return file_.Write(CsvLine(ResultsFields(record)));
}

}  // namespace enc::production
