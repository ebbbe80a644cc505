// The results store of a production line: runs, units with what they were set to and what they
// hold, and the serial numbers handed out, in an SQLite file (a path or sqlite:PATH) that
// several batches may share. Serial numbers are taken inside a write transaction, so two
// processes never get the same one, and a serial is given for good only to a unit that passed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "production/results_csv.h"
#include "production/serial_template.h"

namespace enc::production {

// The schema version this program writes; older stores are migrated when opened.
constexpr int kStoreSchemaVersion = 2;

struct ParameterRow {
  std::string name;  // the set file's key
  std::optional<std::string> wanted;
  std::optional<std::string> held;
};

struct VerifyLine {
  std::string parameter;  // the set file's key
  std::string wanted;
  std::string held;
  bool ok = false;
};

// A unit as the store keeps it: its results line (held and run are not used here), the run and
// station it belongs to, and its rows.
struct StoredUnit : UnitRecord {
  std::string runId;
  std::string station;
  std::string site;  // the site (kit) of a station with several; empty with one
  std::vector<ParameterRow> parameters;
  std::vector<VerifyLine> verify;
  std::vector<std::pair<std::string, std::string>> calibration;  // name, value
};

// A unit that passed earlier, as a refusal names it.
struct PriorPass {
  std::string serial;
  std::string time;
  std::string utcOffset;
  std::string station;
  std::string runId;
  int unit = 0;
};

// A row of a query, NULL as nullopt.
using StoreRow = std::vector<std::optional<std::string>>;

class ResultsStore {
 public:
  virtual ~ResultsStore() = default;

  // Opens (and creates or migrates) the store and proves it can be written; the reason otherwise.
  // A URL's password never appears in the reason.
  static Result<std::unique_ptr<ResultsStore>> Open(const std::string& url);
  // The URL without its password, for messages.
  static std::string Printable(const std::string& url);

  virtual int SchemaVersion() = 0;
  // Creates the tables or brings them to this program's version, in one transaction that also
  // proves the store can be written.
  Result<> Migrate();
  // A run is written once, however often it is begun (the journal begins it again).
  Result<> BeginRun(const RunRecord& run);
  Result<> EndRun(const std::string& runId, const std::string& ended);

  // The next serial of the template for a unit of the run: the lowest one a failed unit gave back,
  // else the template's counter, which goes on from where the last run left it (`start` is where a
  // new template begins). A serial that passed is never handed out again.
  Result<std::string> TakeSerial(const std::string& templateText, uint64_t start,
                                 const std::string& runId);
  // A unit that failed gives its serial back for the next unit.
  Result<> GiveBackSerial(const std::string& serial);
  // The latest unit that passed with this serial, if any.
  Result<std::optional<PriorPass>> FindPass(const std::string& serial);
  // Writes the unit with its rows, once: a unit delivered again (from the journal) is not doubled.
  // A passed unit's serial is given for good.
  Result<> AddUnit(const StoredUnit& unit);

  // Runs one statement with its parameters (never pasted into the text); the rows it gives.
  virtual Result<std::vector<StoreRow>> Exec(
      const std::string& sql, const std::vector<std::optional<std::string>>& params) = 0;

 protected:
  // A statement whose rows are not wanted.
  Result<> Do(const std::string& sql, const std::vector<std::optional<std::string>>& params);
  // A transaction that holds the store's write lock from its start.
  virtual Result<> BeginWrite() = 0;
  virtual Result<> Commit() = 0;
  virtual void Rollback() = 0;
  virtual Result<> SetVersion(int version) = 0;
  // The type of a row id that numbers itself.
  virtual std::string IdColumn() const = 0;
};

// Tests: the store accepts this many more units, then fails as a store that was lost (-1: no end).
void SetStoreUnitBudgetForTests(int units);

// Where units that the store could not take wait for the next run: beside an SQLite file, else in
// the user's state folder.
std::string JournalPath(const std::string& url);
// The journal line of a unit, and back.
std::string JournalLine(const RunRecord& run, const StoredUnit& unit);
bool ParseJournalLine(const std::string& line, RunRecord& run, StoredUnit& unit);

// Delivers the journal's units to the store and empties it, counting them in `delivered`; the
// reason when the store did not take them all (those it took are not delivered again).
Result<> DeliverJournal(ResultsStore& store, const std::string& path, int& delivered);

// The hex SHA-256 of bytes.
std::string Sha256Hex(const std::string& bytes);

// A new run id: 32 random hex digits.
std::string NewRunId();

}  // namespace enc::production
