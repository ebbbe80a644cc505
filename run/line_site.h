// One site of a production line: one kit, working unit after unit on its own thread. Each unit
// gets a session of its own (clock, kit, station); with auto-detect the last unit's session stays
// until its encoder is seen gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "run/line_shared.h"
#include "run/session.h"

namespace enc::run {

// Text of one site for a sink: held until a line ends or the stream is flushed, every line begun
// with the site's prefix ("site 2: ", empty with one site).
class SiteText : public std::streambuf {
 public:
  SiteText(LineShared& line, bool toOut, std::string prefix)
      : line_(line), toOut_(toOut), prefix_(std::move(prefix)) {}
  ~SiteText() override { Flush(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void Put(char c);
  void Flush();
  LineShared& line_;
  bool toOut_;
  std::string prefix_;
  std::string text_;
  bool lineStart_ = true;
};

class LineSite {
 public:
  // kitSerial: the real kit this site works with; empty on the simulated kit or with one kit.
  LineSite(LineShared& line, int site, std::string kitSerial);
  // The site's units, until the line has no more, a stop, or the site cannot go on.
  void Run();

 private:
  bool AwaitUnit(int unit, UnitSerial& serial);
  bool EndOfInput();
  std::optional<UnitResult> RunUnit(int unit, const UnitSerial& serial);
  Options UnitOptions(int unit, const std::string& serial) const;
  bool HasFault(int unit, const std::string& fault) const;
  void Finish(Session& s);
  int Poll(Session& s, const std::string& waitingFor, bool wantAnswer, std::string& last);
  void SimulatedOperator(Session& s);
  bool Detect(Session& s, int unit);
  bool AwaitRemoval(int unit);
  bool RunActions(Session& s, const Options& u, size_t first, UnitResult& r);
  void ReadBack(Session& s, UnitResult& r);
  off_t RecordSize() const;
  void DropRecord(off_t before);
  bool HasCalibrate() const;
  bool KitPresent(Session& s);
  void Stop(Reason why, bool broken);

  LineShared& line_;
  const Options& o_;
  const int site_;
  const std::string kitSerial_;
  SiteText outText_;
  SiteText errText_;
  std::ostream out_;
  std::ostream err_;
  Reason ended_;  // why the site ended, in the line's words
  std::string captureStop_;
  ActionLog log_;
  // Several sites calibrating: the site's own production record for the unit under way.
  std::string recordPart_;
  // Auto-detect: the session of the unit last worked on, until it is seen gone; when it ended, on
  // its clock; and the simulated operator's swap.
  std::unique_ptr<Session> previous_;
  int previousUnit_ = 0;
  int64_t endedUs_ = 0;
  int64_t swapLeftUs_ = 0;  // of the swap still to come when the next session starts
  int64_t attachAtUs_ = 0;
  bool unitSilent_ = false;
  bool unitStays_ = false;
  bool kitGone_ = false;
  bool kitKnown_ = false;  // the run knows this site's kit
};

}  // namespace enc::run
