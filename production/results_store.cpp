#include "production/results_store.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "files/safe_file.h"
#include "production/append_file.h"

namespace enc::production {

namespace {

// How many more units AddUnit stores before it reports a lost connection; a negative number sets
// no limit. With 2, two new units are stored and the next call fails. A unit that was delivered
// before is not counted.
int unitBudget = -1;

// Each migration takes the store from the version before it to its own; statements in order.
const std::vector<std::vector<const char*>>& Migrations() {
  // The index is the version a migration starts from: entry 0 takes an empty store to version 1,
  // entry 1 takes it to 2. The list's length is the version this program wants, so a change to the
  // tables belongs in a new entry at the end; a store already past an edited entry would not run
  // it again. Migrate fills in {ID}, once per statement.
  static const std::vector<std::vector<const char*>> m = {
      {
          "CREATE TABLE runs (id TEXT PRIMARY KEY, station TEXT NOT NULL, "
          "software_version TEXT NOT NULL, software_commit TEXT NOT NULL, kit TEXT NOT NULL, "
          "kit_serial TEXT NOT NULL, set_file TEXT NOT NULL, set_sha256 TEXT NOT NULL, "
          "started TEXT NOT NULL, ended TEXT)",
          "CREATE TABLE units (id {ID}, run_id TEXT NOT NULL REFERENCES runs(id), "
          "station TEXT NOT NULL, unit INTEGER NOT NULL, serial TEXT NOT NULL, "
          "family TEXT NOT NULL, passed INTEGER NOT NULL, failed_step TEXT NOT NULL, "
          "reason TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL, time TEXT NOT NULL, "
          "utc_offset TEXT NOT NULL, rework INTEGER NOT NULL, UNIQUE (run_id, unit))",
          "CREATE INDEX units_serial ON units (serial)",
          "CREATE TABLE unit_parameters (unit_id BIGINT NOT NULL REFERENCES units(id), "
          "name TEXT NOT NULL, wanted TEXT, held TEXT)",
          "CREATE TABLE verify_rows (unit_id BIGINT NOT NULL REFERENCES units(id), "
          "parameter TEXT NOT NULL, wanted TEXT NOT NULL, held TEXT NOT NULL, ok INTEGER NOT NULL)",
          "CREATE TABLE calibration_results (unit_id BIGINT NOT NULL REFERENCES units(id), "
          "name TEXT NOT NULL, value TEXT NOT NULL)",
          "CREATE TABLE serial_counters (template TEXT PRIMARY KEY, next_counter BIGINT NOT NULL)",
          // state: taken (a unit works with it), free (a failed unit gave it back), passed.
          "CREATE TABLE serials (serial TEXT PRIMARY KEY, template TEXT, counter BIGINT, "
          "state TEXT NOT NULL, run_id TEXT)",
      },
      {
          // The site (kit) of a station with several that worked on the unit; empty with one.
          "ALTER TABLE units ADD COLUMN site TEXT NOT NULL DEFAULT ''",
      },
  };
  return m;
}

// Gives both branches of the conditional in BeginRun one type, which a bare string beside
// std::nullopt would not have.
std::optional<std::string> Text(const std::string& s) { return s; }
std::optional<std::string> Number(int64_t n) { return std::to_string(n); }

using Rows = Result<std::vector<StoreRow>>;

// The store's messages are its library's or the system's: the same text in both languages.
Result<> Failed(const std::string& why) { return Result<>::Fail(Reason(why)); }
Reason Prefixed(const std::string& what, const Reason& why) {
  return {what + why.en, what + why.it};
}

class SqliteStore : public ResultsStore {
 public:
  ~SqliteStore() override {
    // sqlite3_open_v2 can leave a handle behind even when it fails, and that must be closed too,
    // so the test is on the handle and not on the success of Open.
    if (db_ != nullptr) sqlite3_close(db_);
  }

  Result<> Open(const std::string& path) {
    if (const Result<> regular = files::CheckRegularTarget(path); !regular) {
      return Failed(regular.Why().en);
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      return Failed(db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    }
    // Another station's transaction is waited for, within a bound.
    sqlite3_busy_timeout(db_, 10000);
    for (const char* pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
      if (Result<> done = Do(pragma, {}); !done) return done;
    }
    return Done{};
  }

  // A new file reports 0, so Migrate starts at the first migration; -1 is kept for a version that
  // could not be read.
  int SchemaVersion() override {
    const Rows rows = Exec("PRAGMA user_version", {});
    if (!rows || rows->empty() || !(*rows)[0][0]) return -1;
    return std::atoi((*rows)[0][0]->c_str());
  }

  // This exact type makes the column the table's own row id, which SQLite fills in on insert.
  // AddUnit relies on that, as its INSERT names no id.
  std::string IdColumn() const override { return "INTEGER PRIMARY KEY"; }

  Result<> SetVersion(int v) override {
    // PRAGMA takes no parameters; the number is ours.
    return Do("PRAGMA user_version = " + std::to_string(v), {});
  }

  Rows Exec(const std::string& sql,
            const std::vector<std::optional<std::string>>& params) override {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      return Rows::Fail(Reason(sqlite3_errmsg(db_)));
    }
    // SQLite counts parameters from 1. They are all bound as text, and the column's declared type
    // turns "1" into a number on insert, so passed = 1 in FindPass matches. SQLITE_TRANSIENT makes
    // SQLite keep its own copy of the text.
    for (size_t i = 0; i < params.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      if (params[i]) {
        sqlite3_bind_text(st, n, params[i]->c_str(), static_cast<int>(params[i]->size()),
                          SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, n);
      }
    }
    std::vector<StoreRow> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      StoreRow row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // The text is fetched before its byte count, because the fetch may convert the value and
        // the count must be that of the converted form.
        const unsigned char* t = sqlite3_column_text(st, c);
        if (t == nullptr) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(std::string(reinterpret_cast<const char*>(t),
                                       static_cast<size_t>(sqlite3_column_bytes(st, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    // The loop also ends on an error, such as a lock not obtained in time. Rows read up to then
    // are dropped, so a caller does not take a partial answer for a whole one.
    if (rc != SQLITE_DONE) return Rows::Fail(Reason(sqlite3_errmsg(db_)));
    return rows;
  }

 protected:
  // IMMEDIATE takes the write lock at once. With a plain BEGIN, two stations could both read the
  // same free serial in TakeSerial before either of them writes.
  Result<> BeginWrite() override { return Do("BEGIN IMMEDIATE", {}); }
  Result<> Commit() override { return Do("COMMIT", {}); }
  void Rollback() override {
    // Some SQLite errors end the transaction by themselves, and a ROLLBACK without one is an
    // error. Autocommit being off shows that one is still open.
    if (sqlite3_get_autocommit(db_) == 0) Do("ROLLBACK", {});
  }

 private:
  sqlite3* db_ = nullptr;
};

// Cuts the seven characters of the prefix: sqlite:data/r.db gives data/r.db, and a plain path
// passes unchanged.
std::string SqlitePath(const std::string& url) {
  return url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
}

// PostgreSQL, for the stations of a plant: one connection, statements with $n parameters, and a
// write transaction that holds an advisory lock, so that stations take serials one at a time.
class PostgresStore : public ResultsStore {
 public:
  ~PostgresStore() override {
    if (conn_ != nullptr) PQfinish(conn_);
  }

  Result<> Open(const std::string& url) {
    // Taken before connecting, because Message already needs it for the text of a failed
    // connection.
    password_ = PasswordOf(url);
    conn_ = PQconnectdb(url.c_str());
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return Failed(Message());
    // Silences the notice that CREATE TABLE IF NOT EXISTS in SchemaVersion raises when the table
    // is already there.
    return Do("SET client_min_messages = warning", {});
  }

  // Migrate asks with the write lock held, so two stations never create the table at once.
  int SchemaVersion() override {
    if (!Do("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {})) return -1;
    // max over an empty table still returns one row, holding NULL. That reads as version 0, a new
    // store, and not as a failure.
    const Rows rows = Exec("SELECT max(version) FROM schema_version", {});
    if (!rows) return -1;
    return rows->empty() || !(*rows)[0][0] ? 0 : std::atoi((*rows)[0][0]->c_str());
  }

  Rows Exec(const std::string& sql,
            const std::vector<std::optional<std::string>>& params) override {
    // The statements are this program's own: '?' is never inside a literal.
    std::string text;
    int n = 0;
    for (char c : sql) {
      if (c == '?') {
        text += '$';
        text += std::to_string(++n);
      } else {
        text += c;
      }
    }
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* res = PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const Reason why(Message());
      PQclear(res);
      return Rows::Fail(why);
    }
    std::vector<StoreRow> rows;
    if (status == PGRES_TUPLES_OK) {
      for (int r = 0; r < PQntuples(res); ++r) {
        StoreRow row;
        for (int c = 0; c < PQnfields(res); ++c) {
          if (PQgetisnull(res, r, c)) {
            row.emplace_back(std::nullopt);
          } else {
            row.emplace_back(std::string(PQgetvalue(res, r, c),
                                         static_cast<size_t>(PQgetlength(res, r, c))));
          }
        }
        rows.push_back(std::move(row));
      }
    }
    PQclear(res);
    return rows;
  }

 protected:
  // The lock belongs to the transaction, so Commit and Rollback release it without an unlock call.
  // At the default isolation level, each statement after it sees what the previous holder
  // committed. If the lock fails, the rollback keeps BEGIN from staying open on the connection.
  Result<> BeginWrite() override {
    if (Result<> begun = Do("BEGIN", {}); !begun) return begun;
    Result<> locked = Do("SELECT pg_advisory_xact_lock(?)", {kLock});
    if (!locked) Rollback();
    return locked;
  }
  Result<> Commit() override { return Do("COMMIT", {}); }
  void Rollback() override {
    // After a failed statement PostgreSQL refuses further ones until a rollback. Testing for "not
    // idle" covers that aborted state as well as a healthy open transaction.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Do("ROLLBACK", {});
  }
  Result<> SetVersion(int v) override {
    // Replacing the row keeps the table at one row however often the program starts. Both
    // statements run inside Migrate's transaction, so another station does not see the table empty
    // in between.
    if (Result<> done = Do("DELETE FROM schema_version", {}); !done) return done;
    return Do("INSERT INTO schema_version (version) VALUES (?)", {std::to_string(v)});
  }
  // The server assigns the id when an INSERT leaves it out, as AddUnit does.
  std::string IdColumn() const override {
    return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  }

 private:
  // Stations exclude each other only while they all pass the same number.
  static constexpr const char* kLock = "7461626";  // the results store's write lock

  // The server's message on one line, and never the password.
  std::string Message() const {
    std::string m = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    for (char& c : m) {
      if (c == '\n') c = ' ';
    }
    if (!password_.empty()) {
      for (size_t at = m.find(password_); at != std::string::npos; at = m.find(password_, at)) {
        m.replace(at, password_.size(), "***");
      }
    }
    return m;
  }

  static std::string PasswordOf(const std::string& url) {
    const size_t scheme = url.find("://");
    // Without a scheme, scheme + 3 wraps round to 2; the search is still valid and the next line
    // discards its result. Otherwise the text up to the first @ is split at its first colon, so
    // u:p@h gives p.
    const size_t at = url.find('@', scheme + 3);
    if (scheme == std::string::npos || at == std::string::npos) return "";
    const std::string user = url.substr(scheme + 3, at - scheme - 3);
    const size_t colon = user.find(':');
    return colon == std::string::npos ? "" : user.substr(colon + 1);
  }

  PGconn* conn_ = nullptr;
  std::string password_;
};

}  // namespace

Result<> ResultsStore::Do(const std::string& sql,
                          const std::vector<std::optional<std::string>>& params) {
  const Rows rows = Exec(sql, params);
  if (!rows) return Result<>::Fail(rows.Why());
  return Done{};
}

Result<> ResultsStore::Migrate() {
  // The lock is taken before the version is read. Two stations starting together would otherwise
  // both see the old version and run the same statements.
  if (Result<> begun = BeginWrite(); !begun) return begun;
  const int have = SchemaVersion();
  const int want = static_cast<int>(Migrations().size());
  if (have < 0) {
    Rollback();
    return Failed("the store's schema version could not be read");
  }
  // A newer program may have changed the tables in ways this one does not know, so the store is
  // left as it is.
  if (have > want) {
    Rollback();
    return Failed("the store's schema version " + std::to_string(have) +
                  " is newer than this program's (" + std::to_string(want) + ")");
  }
  // With have 1 and want 2, only the entry at index 1 runs and adds the site column. Both
  // databases undo table changes on a rollback, so a failing statement leaves the store at its old
  // version with its old tables.
  for (int v = std::max(have, 0); v < want; ++v) {
    for (const char* statement : Migrations()[static_cast<size_t>(v)]) {
      std::string sql = statement;
      const size_t id = sql.find("{ID}");
      if (id != std::string::npos) sql.replace(id, 4, IdColumn());
      if (Result<> done = Do(sql, {}); !done) {
        Rollback();
        return done;
      }
    }
  }
  // Setting the version is also the write that proves the store can be written.
  Result<> done = SetVersion(want);
  if (done) done = Commit();
  if (!done) Rollback();
  return done;
}

void SetStoreUnitBudgetForTests(int units) { unitBudget = units; }

// Makes the address fit for messages with the same cut as PasswordOf: u:p@h becomes u:***@h. An
// address with no scheme, no @ or no colon before the @ is returned unchanged.
std::string ResultsStore::Printable(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t at = url.find('@', scheme + 3);
  if (at == std::string::npos) return url;
  const std::string user = url.substr(scheme + 3, at - scheme - 3);
  const size_t colon = user.find(':');
  if (colon == std::string::npos) return url;
  return url.substr(0, scheme + 3) + user.substr(0, colon) + ":***" + url.substr(at);
}

Result<std::unique_ptr<ResultsStore>> ResultsStore::Open(const std::string& url) {
  using Opened = Result<std::unique_ptr<ResultsStore>>;
  const std::string what = "results store " + Printable(url) + ": ";
  // Opened and migrated, or why not.
  const auto ready = [&](auto store, Result<> done) {
    // The store has been moved in here, so on failure it is destroyed and its connection closed on
    // return. The caller gets a migrated store or none.
    if (done) done = store->Migrate();
    if (!done) return Opened::Fail(Prefixed(what, done.Why()));
    return Opened(std::unique_ptr<ResultsStore>(std::move(store)));
  };
  if (url.rfind("postgres://", 0) == 0 || url.rfind("postgresql://", 0) == 0) {
    auto store = std::make_unique<PostgresStore>();
    Result<> opened = store->Open(url);
    return ready(std::move(store), std::move(opened));
  }
  // An unknown scheme has to stop here, or it would be taken below for the name of a SQLite file
  // and created.
  if (url.find("://") != std::string::npos) {
    return Opened::Fail(
        Reason(what + "not a store this program knows (a file, sqlite:PATH, postgresql://...)"));
  }
  auto store = std::make_unique<SqliteStore>();
  Result<> opened = store->Open(SqlitePath(url));
  return ready(std::move(store), std::move(opened));
}

Result<std::string> ResultsStore::TakeSerial(const std::string& templateText, uint64_t start,
                                             const std::string& runId) {
  using Taken = Result<std::string>;
  // Parsed before the transaction begins, so a bad template does not make other stations wait for
  // the lock.
  const Result<SerialTemplate> parsed = ParseSerialTemplate(templateText);
  if (!parsed) return Taken::Fail(parsed.Why());
  const SerialTemplate& t = *parsed;
  if (Result<> begun = BeginWrite(); !begun) return Taken::Fail(begun.Why());
  const auto fail = [&](const Reason& why) {
    Rollback();
    return Taken::Fail(why);
  };
  const auto commit = [&](const std::string& serial) {
    const Result<> done = Commit();
    return done ? Taken(serial) : fail(done.Why());
  };
  // Serials given back by failed units go out first, lowest counter first, so gaps are filled
  // before new numbers are made. The template's counter is not touched on this path.
  Rows rows = Exec("SELECT serial FROM serials WHERE template = ? AND state = 'free' "
                   "ORDER BY counter LIMIT 1",
                   {templateText});
  if (!rows) return fail(rows.Why());
  if (!rows->empty() && (*rows)[0][0]) {
    const std::string serial = *(*rows)[0][0];
    const Result<> taken =
        Do("UPDATE serials SET state = 'taken', run_id = ? WHERE serial = ?", {runId, serial});
    if (!taken) return fail(taken.Why());
    return commit(serial);
  }
  rows = Exec("SELECT next_counter FROM serial_counters WHERE template = ?", {templateText});
  if (!rows) return fail(rows.Why());
  // start counts only until the template has a row in serial_counters; from then on the stored
  // counter wins, even if the caller passes another start.
  uint64_t counter = rows->empty() || !(*rows)[0][0]
                         ? start
                         : std::strtoull((*rows)[0][0]->c_str(), nullptr, 10);
  // A serial given out by other means (scanned, another template) is stepped over.
  std::string serial;
  // With start 100 and its serial already in the table, 101 is handed out and 102 stored as the
  // next counter. Without this search the primary key on serial would make the INSERT fail. The
  // loop ends at an unused serial, a failed query or a counter FormatSerial refuses.
  for (;; ++counter) {
    if (!FormatSerial(t, counter, serial)) {
      return fail(Reason("the serial numbers of " + templateText + " are used up"));
    }
    rows = Exec("SELECT 1 FROM serials WHERE serial = ?", {serial});
    if (!rows) return fail(rows.Why());
    if (rows->empty()) break;
  }
  Result<> done = Do("INSERT INTO serials (serial, template, counter, state, run_id) "
                     "VALUES (?, ?, ?, 'taken', ?)",
                     {serial, templateText, Number(static_cast<int64_t>(counter)), runId});
  if (done) {
    // Creates the template's row the first time and overwrites it later. It commits together with
    // the serial, so the counter does not move on without it.
    done = Do("INSERT INTO serial_counters (template, next_counter) VALUES (?, ?) "
              "ON CONFLICT (template) DO UPDATE SET next_counter = excluded.next_counter",
              {templateText, Number(static_cast<int64_t>(counter + 1))});
  }
  if (!done) return fail(done.Why());
  return commit(serial);
}

Result<> ResultsStore::BeginRun(const RunRecord& r) {
  // DeliverJournal calls this for each line it delivers, so the same run arrives many times; the
  // conflict clause keeps the first row as it is. An empty end time is stored as NULL, which
  // EndRun replaces later.
  return Do(
      "INSERT INTO runs (id, station, software_version, software_commit, kit, kit_serial, "
      "set_file, set_sha256, started, ended) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (id) DO NOTHING",
      {r.id, r.station, r.softwareVersion, r.softwareCommit, r.kit, r.kitSerial, r.setFile,
       r.setSha256, r.started, r.ended.empty() ? std::nullopt : Text(r.ended)});
}

Result<> ResultsStore::EndRun(const std::string& id, const std::string& ended) {
  // An id that is not in the table changes no row and still counts as success.
  return Do("UPDATE runs SET ended = ? WHERE id = ?", {ended, id});
}

Result<> ResultsStore::GiveBackSerial(const std::string& serial) {
  // The test on state keeps a passed serial from going back into circulation. An unknown serial,
  // or one already free, changes nothing and is no error.
  return Do("UPDATE serials SET state = 'free', run_id = NULL WHERE serial = ? AND "
            "state = 'taken'",
            {serial});
}

Result<std::optional<PriorPass>> ResultsStore::FindPass(const std::string& serial) {
  using Found = Result<std::optional<PriorPass>>;
  // Of several passes the highest id wins, which is the one stored last. The row is read by
  // position below, so the order of the columns here matters.
  const Rows rows = Exec("SELECT time, utc_offset, station, run_id, unit FROM units WHERE "
                         "serial = ? AND passed = 1 ORDER BY id DESC LIMIT 1",
                         {serial});
  if (!rows) return Found::Fail(rows.Why());
  // No earlier pass is a success holding an empty value; Fail is kept for a query that could not
  // run.
  if (rows->empty()) return Found(std::nullopt);
  const StoreRow& row = (*rows)[0];
  PriorPass p;
  p.serial = serial;
  p.time = row[0].value_or("");
  p.utcOffset = row[1].value_or("");
  p.station = row[2].value_or("");
  p.runId = row[3].value_or("");
  p.unit = std::atoi(row[4].value_or("0").c_str());
  return Found(p);
}

Result<> ResultsStore::AddUnit(const StoredUnit& u) {
  if (unitBudget == 0) return Failed("the store cannot be reached (connection lost)");
  if (Result<> begun = BeginWrite(); !begun) return begun;
  const auto fail = [&](const Reason& why) {
    Rollback();
    return Result<>::Fail(why);
  };
  const auto commit = [&] {
    const Result<> done = Commit();
    return done ? done : fail(done.Why());
  };
  // A unit is identified by its run and its number in it. A repeat inserts nothing and returns no
  // id, so the call ends below without adding its parameter rows twice. The run must already be
  // stored by BeginRun, because run_id refers to it.
  const Rows rows = Exec(
      "INSERT INTO units (run_id, station, unit, serial, family, passed, failed_step, "
      "reason, seconds, time, utc_offset, rework, site) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (run_id, unit) DO NOTHING RETURNING id",
      {u.runId, u.station, Number(u.unit), u.serial, u.family, Number(u.passed ? 1 : 0),
       u.failedStep, u.reason, std::to_string(u.seconds), u.time, u.utcOffset,
       Number(u.rework ? 1 : 0), u.site});
  if (!rows) return fail(rows.Why());
  if (rows->empty() || !(*rows)[0][0]) return commit();  // delivered before
  const std::string id = *(*rows)[0][0];
  // The writes are gathered first and run in one loop, so a single check covers them all and a
  // failure in one rolls back the whole unit.
  std::vector<std::pair<const char*, std::vector<std::optional<std::string>>>> writes;
  for (const ParameterRow& p : u.parameters) {
    writes.push_back(
        {"INSERT INTO unit_parameters (unit_id, name, wanted, held) VALUES (?, ?, ?, ?)",
         {id, p.name, p.wanted, p.held}});
  }
  for (const VerifyLine& v : u.verify) {
    writes.push_back(
        {"INSERT INTO verify_rows (unit_id, parameter, wanted, held, ok) VALUES (?, ?, ?, ?, ?)",
         {id, v.parameter, v.wanted, v.held, Number(v.ok ? 1 : 0)}});
  }
  for (const auto& [name, value] : u.calibration) {
    writes.push_back({"INSERT INTO calibration_results (unit_id, name, value) VALUES (?, ?, ?)",
                      {id, name, value}});
  }
  // A serial that did not come from TakeSerial, such as a scanned one, may have no row yet; it is
  // inserted without a template, and TakeSerial later steps over it. An existing row keeps its
  // template and counter and changes only its state and run.
  if (u.passed && !u.serial.empty()) {
    writes.push_back(
        {"INSERT INTO serials (serial, state, run_id) VALUES (?, 'passed', ?) "
         "ON CONFLICT (serial) DO UPDATE SET state = 'passed', run_id = excluded.run_id",
         {u.serial, u.runId}});
  }
  // A failed unit frees its serial for the next one, but only from the state taken: if a unit that
  // passed earlier fails a rework, its serial stays passed.
  if (!u.passed && !u.serial.empty()) {
    writes.push_back({"UPDATE serials SET state = 'free', run_id = NULL WHERE serial = ? AND "
                      "state = 'taken'",
                      {u.serial}});
  }
  for (const auto& [sql, params] : writes) {
    if (Result<> done = Do(sql, params); !done) return fail(done.Why());
  }
  if (Result<> done = commit(); !done) return done;
  if (unitBudget > 0) --unitBudget;
  return Done{};
}

std::string JournalPath(const std::string& url) {
  // A file store has its journal beside it: r.db gives r.db.journal. For a server it goes under
  // the user's state directory, where an empty XDG_STATE_HOME counts as unset. Only the path is
  // built here; no directory is created.
  if (url.find("://") == std::string::npos) return SqlitePath(url) + ".journal";
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string dir = state != nullptr && *state != '\0' ? std::string(state)
                    : home != nullptr                  ? std::string(home) + "/.local/state"
                                                       : std::string(".");
  return dir + "/encoder-setup/results-journal.jsonl";
}

std::string JournalLine(const RunRecord& r, const StoredUnit& u) {
  nlohmann::ordered_json j;
  // The run is repeated in each line, so that a line can be delivered by itself. Its end time is
  // left out, and BeginRun then stores NULL.
  j["run"] = {{"id", r.id},           {"station", r.station},   {"version", r.softwareVersion},
              {"commit", r.softwareCommit}, {"kit", r.kit}, {"kit_serial", r.kitSerial},
              {"set_file", r.setFile}, {"set_sha256", r.setSha256}, {"started", r.started}};
  nlohmann::ordered_json params = nlohmann::json::array();
  for (const ParameterRow& p : u.parameters) {
    params.push_back({{"name", p.name},
                      {"wanted", p.wanted ? nlohmann::json(*p.wanted) : nlohmann::json()},
                      {"held", p.held ? nlohmann::json(*p.held) : nlohmann::json()}});
  }
  nlohmann::ordered_json verify = nlohmann::json::array();
  for (const VerifyLine& v : u.verify) {
    verify.push_back(
        {{"parameter", v.parameter}, {"wanted", v.wanted}, {"held", v.held}, {"ok", v.ok}});
  }
  nlohmann::ordered_json cal = nlohmann::json::array();
  // Each pair becomes an array of two, [name, value], which ParseJournalLine reads back by
  // position.
  for (const auto& [name, value] : u.calibration) cal.push_back({name, value});
  j["unit"] = {{"unit", u.unit},           {"serial", u.serial},   {"family", u.family},
               {"passed", u.passed},       {"failed_step", u.failedStep},
               {"reason", u.reason},       {"seconds", u.seconds}, {"time", u.time},
               {"utc_offset", u.utcOffset}, {"rework", u.rework}, {"parameters", params},
               {"verify", verify},         {"calibration", cal},   {"site", u.site}};
  // An indent of -1 keeps the document on one line, and line breaks inside strings are escaped, so
  // one line is one unit. With replace, bytes that are not UTF-8 become U+FFFD; the default
  // handler would throw and the line would not be written.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool ParseJournalLine(const std::string& line, RunRecord& r, StoredUnit& u) {
  try {
    // A broken document, an absent key or a wrong type throws, and the catch turns each into
    // false. Fields read before that keep their new values, so the caller must not use r or u
    // after false.
    const nlohmann::json j = nlohmann::json::parse(line);
    const auto& run = j.at("run");
    r.id = run.at("id").get<std::string>();
    r.station = run.at("station").get<std::string>();
    r.softwareVersion = run.at("version").get<std::string>();
    r.softwareCommit = run.at("commit").get<std::string>();
    r.kit = run.at("kit").get<std::string>();
    r.kitSerial = run.at("kit_serial").get<std::string>();
    r.setFile = run.at("set_file").get<std::string>();
    r.setSha256 = run.at("set_sha256").get<std::string>();
    r.started = run.at("started").get<std::string>();
    const auto& x = j.at("unit");
    u = StoredUnit{};
    // The unit object does not carry these two; they come from the run in the same line.
    u.runId = r.id;
    u.station = r.station;
    u.unit = x.at("unit").get<int>();
    u.serial = x.at("serial").get<std::string>();
    u.family = x.at("family").get<std::string>();
    u.passed = x.at("passed").get<bool>();
    u.failedStep = x.at("failed_step").get<std::string>();
    u.reason = x.at("reason").get<std::string>();
    u.seconds = x.at("seconds").get<double>();
    u.time = x.at("time").get<std::string>();
    u.utcOffset = x.at("utc_offset").get<std::string>();
    u.rework = x.at("rework").get<bool>();
    u.site = x.value("site", std::string());  // a journal of one kit has none
    for (const auto& p : x.at("parameters")) {
      ParameterRow row{p.at("name").get<std::string>(), std::nullopt, std::nullopt};
      if (!p.at("wanted").is_null()) row.wanted = p.at("wanted").get<std::string>();
      if (!p.at("held").is_null()) row.held = p.at("held").get<std::string>();
      u.parameters.push_back(row);
    }
    for (const auto& v : x.at("verify")) {
      u.verify.push_back({v.at("parameter").get<std::string>(), v.at("wanted").get<std::string>(),
                          v.at("held").get<std::string>(), v.at("ok").get<bool>()});
    }
    for (const auto& c : x.at("calibration")) {
      u.calibration.emplace_back(c.at(0).get<std::string>(), c.at(1).get<std::string>());
    }
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

Result<> DeliverJournal(ResultsStore& store, const std::string& path, int& delivered) {
  delivered = 0;
  std::ifstream in(path);
  if (!in) return Done{};  // nothing waits
  std::vector<std::string> left;
  std::string line;
  Result<> stored = Done{};
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    RunRecord run;
    StoredUnit unit;
    if (!stored) {
      left.push_back(line);
      continue;
    }
    if (!ParseJournalLine(line, run, unit)) {
      // A line cut by a crash holds no unit; it stays for a person to read.
      left.push_back(line);
      continue;
    }
    stored = store.BeginRun(run);
    if (stored) stored = store.AddUnit(unit);
    if (!stored) {
      left.push_back(line);
      continue;
    }
    ++delivered;
  }
  in.close();
  std::string rest;
  for (const std::string& l : left) rest += l + "\n";
  if (delivered > 0) {
    if (const Result<> emptied = files::ReplaceFile(path, rest); !emptied) {
      return Failed("the journal " + path + " could not be emptied: " + emptied.Why().en);
    }
  }
  if (!stored) {
    return Result<>::Fail(Prefixed("the store did not take the journal's units: ", stored.Why()));
  }
  return Done{};
}

namespace {

// SHA-256 as FIPS 180-4 defines it.
struct Sha256 {
  // The running hash. Each Block changes it, so one object serves one message, with its blocks
  // given in order.
  std::array<uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // n must lie between 1 and 31: with 0 or 32 one of the shifts would be by the full width, which
  // C++ leaves undefined.
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void Block(const unsigned char* p) {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Building each word byte by byte, highest first, gives the same result on any machine byte
      // order. The cast comes before the shift, since a byte promoted to int could overflow when
      // moved up by 24 bits.
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
             uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy, because the old hash is still needed: the last loop adds the copy
    // to it.
    std::array<uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const uint32_t t2 = s0 + maj;
      // The braces are evaluated from the old v before the assignment, so everything moves down
      // one place without temporaries. The sums wrap at 32 bits, as the algorithm requires.
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (size_t i = 0; i < 8; ++i) h[i] += v[i];
  }
};

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  Sha256 s;
  std::string m = bytes;
  // Taken from the input's own size, before padding makes m longer.
  const uint64_t bits = uint64_t(bytes.size()) * 8;
  // Padding fills whole blocks of 64 bytes. Three bytes plus this one make 4, zeros bring them to
  // 56 and the length to 64, one block. An input of 56 bytes leaves no room for the length, so it
  // grows to 128, two blocks.
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  for (size_t i = 0; i < m.size(); i += 64) {
    s.Block(reinterpret_cast<const unsigned char*>(m.data() + i));
  }
  char out[65];
  // Each call writes eight digits and a zero byte that the next call overwrites; the last zero
  // lands in out[64], which is why the buffer has 65 places.
  for (size_t i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", s.h[i]);
  return std::string(out, 64);
}

std::string NewRunId() {
  std::random_device rd;
  char out[33];
  // Four draws of 32 bits give 128 random bits. Uniqueness matters: with a repeated id, BeginRun
  // would keep the older run and AddUnit would take new units for ones already delivered.
  for (int i = 0; i < 4; ++i) std::snprintf(out + 8 * i, 9, "%08x", rd());
  return std::string(out, 32);
}

}  // namespace enc::production
