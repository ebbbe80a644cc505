#include "production/run_log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace enc::production {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDailyPrefix = "encoder-setup-";
constexpr const char* kDailySuffix = ".jsonl";

// A day file's name: the prefix, YYYY-MM-DD, the suffix. Only such files are ever removed.
bool IsDailyName(const std::string& name) {
  const std::string prefix = kDailyPrefix;
  const std::string suffix = kDailySuffix;
  // The exact length, 14 + 10 + 6 = 30 characters, keeps the offsets of the compares and the
  // substr below in range.
  if (name.size() != prefix.size() + 10 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string date = name.substr(prefix.size(), 10);
  for (size_t i = 0; i < date.size(); ++i) {
    // In 2026-12-16 the dashes stand at 4 and 7; only this shape is checked, not whether the date
    // exists.
    const bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
  }
  return true;
}

// Removes the oldest day files so that at most `keep` remain. A file that cannot be removed is
// left; the log goes on.
void PruneDaily(const fs::path& folder, int keep) {
  std::vector<std::string> days;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsDailyName(name) && it->is_regular_file(ec)) days.push_back(name);
  }
  // Comes before the casts: a negative count would turn into a huge size and nothing would be
  // removed, and 0 would remove even the newest file.
  if (keep < 1) keep = 1;
  if (days.size() <= static_cast<size_t>(keep)) return;
  std::sort(days.begin(), days.end());  // the dates sort as the names do
  const size_t drop = days.size() - static_cast<size_t>(keep);
  for (size_t i = 0; i < drop; ++i) fs::remove(folder / days[i], ec);
}

}  // namespace

std::string RunLogLine(const RunLogEntry& e) {
  nlohmann::ordered_json j;
  j["time"] = e.time;
  j["program"] = e.program;
  j["family"] = e.family;
  // Outside a batch both keys are left out; inside one an empty serial is still written.
  if (e.unit > 0) {
    j["unit"] = e.unit;
    j["serial"] = e.serial;
  }
  j["action"] = e.action;
  j["outcome"] = e.outcome;
  j["reason"] = e.reason;
  j["seconds"] = e.seconds;
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const LogLine& l : e.lines) lines.push_back({{"source", l.source}, {"text", l.text}});
  j["lines"] = std::move(lines);
  if (e.extra.is_object()) {
    for (const auto& [key, value] : e.extra.items()) {
      // Extra members come last and cannot replace a key that is already set.
      if (!j.contains(key)) j[key] = value;
    }
  }
  // Indent -1 keeps the object on one line, and line breaks inside strings are escaped. Without
  // the replace handler dump would throw on invalid UTF-8.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string DefaultLogFolder(const char* xdgStateHome, const char* home) {
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    return (fs::path(xdgStateHome) / "encoder-setup").string();
  }
  if (home != nullptr && home[0] != '\0') {
    return (fs::path(home) / ".local" / "state" / "encoder-setup").string();
  }
  return "";
}

std::string DailyLogName(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string(kDailyPrefix) + date + kDailySuffix;
}

Result<> RunLog::OpenFile(const std::string& path) {
  dailyFolder_.clear();
  return file_.Open(path, "the log file");
}

Result<> RunLog::OpenDaily(const std::string& folder, std::time_t now, int keep) {
  dailyFolder_.clear();
  if (folder.empty()) {
    return Result<>::Fail(Reason("no folder for the log: neither XDG_STATE_HOME nor HOME is set"));
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return Result<>::Fail(Reason("cannot make the log folder " + folder + ": " + ec.message()));
  }
  const std::string name = DailyLogName(now);
  // OpenFile clears dailyFolder_, so the day's fields are set only after it has succeeded.
  Result<> opened = OpenFile((fs::path(folder) / name).string());
  if (!opened) return opened;
  dailyFolder_ = folder;
  dailyKeep_ = keep;
  dailyName_ = name;
  PruneDaily(folder, keep);
  return Done{};
}

Result<> RunLog::FollowDay(std::time_t now) {
  if (dailyFolder_.empty() || DailyLogName(now) == dailyName_) return Done{};
  // The copy is needed: OpenDaily takes the folder by reference and clears dailyFolder_ first, so
  // passing the member itself would leave it an empty path.
  const std::string folder = dailyFolder_;
  return OpenDaily(folder, now, dailyKeep_);
}

Result<> RunLog::Append(const RunLogEntry& e) {
  Result<> day = FollowDay(now_());
  if (!day) return day;
  return file_.Write(RunLogLine(e) + "\n");
}

}  // namespace enc::production
