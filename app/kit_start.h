// The start of either program up to its window's creation handler: the clock, the kit (the
// simulated one, a real one through the chosen driver, or none), the capture between the kit and
// the station, and the station with every handler wired and its language loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "form/station.h"
#include "kit/capture/capture_d2xx.h"
#include "kit/clock.h"
#include "kit/d2xx.h"
#include "sim/sim_encoders.h"

namespace enc {

struct KitStartOptions {
  // The simulated kit, carrying catalogue entry `family`, instead of a real one.
  bool simulate = false;
  int family = 0;
  // Simulated only: time passes only when the program waits for it, with today's calendar.
  bool virtualTime = false;
  double speedRpm = 0;
  // --sim-fault names, checked by the options; those that count calls ("-after=N") count from the
  // end of start-up and wait for ApplyStartedFaults.
  std::vector<std::string> faults;
  // Called once the simulated kit exists, before its faults: presets of the encoder's registers.
  std::function<bool(sim::SimBench&, std::string& message)> prepareSimulated;
  // Whether the simulated kit keeps its log of every driver call, for a test that reads it. The
  // programs never read it and keep none, so that a day's run costs the memory of a minute's.
  bool keepCallLog = false;

  // Real kit: the back-end (--driver) and, for a site of a production line, its kit's serial.
  std::string driver = "auto";
  std::string kitSerial;
  // A program that paints while it waits for the kit: a real kit's reads wait in slices and the
  // window's events are served between them.
  bool paintsWhileReading = false;
  // Without any back-end the program still starts (the window, which says so at Connect);
  // otherwise no back-end ends the start with its reason.
  bool startsWithoutDriver = false;

  // --capture: the file (or KitStart's captureOutput, when set, shared with other sessions).
  std::string capture;

  bool trace = false;
  std::string recordFile;  // the service page's record file; empty keeps the default
  std::string language;    // the language asked for, else the system's
};

struct KitStart {
  std::unique_ptr<Clock> clock;
  SystemClock* systemClock = nullptr;  // the clock, when it is the system's
  std::unique_ptr<sim::SimBench> bench;  // simulated kit only
  std::unique_ptr<D2xx> driver;          // real kit (or the stand-in when none could be loaded)
  std::unique_ptr<D2xx> slicedReads;     // over `driver`, for a program that paints meanwhile
  // Records the driver's calls (--capture); it sits between the kit and the station.
  std::unique_ptr<capture::CaptureD2xx> capture;
  // Set before the start to continue a capture that outlives the session (a batch's one capture
  // of every unit); otherwise --capture makes a new file.
  std::shared_ptr<capture::CaptureOutput> captureOutput;
  std::unique_ptr<Station> st;
  // Hands the real driver's later log lines to a sink (the station's Memo3).
  std::function<void(std::function<void(const std::string&)>)> attachLog;
  std::vector<std::string> startedFaults;

  bool Simulated() const { return bench != nullptr; }

  KitStart() = default;
  KitStart(const KitStart&) = delete;
  KitStart& operator=(const KitStart&) = delete;
  // The capture and the driver may outlive the station by a moment: their late lines go nowhere.
  virtual ~KitStart();
};

// Builds the clock, the kit, the capture and the station, in that order, and loads the language;
// the creation handler has not run. False with a message when the options cannot be carried out;
// usage is then true when the message is about the command line (an unknown fault).
bool BuildKitStart(KitStart& k, const KitStartOptions& o, std::string& message, bool& usage);

// Whether a simulated fault counts driver calls or frames ("unplug-after=N"): such a fault counts
// from the end of start-up, so that a script need not know how much traffic start-up makes; the
// others hold from the start.
bool CountsFromStartUpEnd(const std::string& fault);

// The simulated kit's faults that count from the end of start-up.
bool ApplyStartedFaults(KitStart& k, std::string& message);

}  // namespace enc
