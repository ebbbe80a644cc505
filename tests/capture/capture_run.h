// The program on the simulated kit with its kit traffic captured: the station, its start-up and
// the operator's tasks done through the controls as encoder-cli does them, on a virtual clock.
#pragma once

#include <memory>
#include <string>

#include "form/station.h"
#include "kit/capture/capture_d2xx.h"
#include "kit/clock.h"
#include "sim/sim_encoders.h"

namespace enc::test {

class CaptureRun {
 public:
  // Starts the program for a catalogue entry, capturing into path; serviceMode opens the service
  // page's functions. recordPath is where a calibration appends its production record.
  CaptureRun(int catalogueEntry, bool serviceMode, const std::string& path,
             const std::string& recordPath);
  ~CaptureRun();
  CaptureRun(const CaptureRun&) = delete;
  CaptureRun& operator=(const CaptureRun&) = delete;

  // Each is true when the task ended as the operator wants it to.
  bool Connect();
  bool Read();
  bool Configure();
  bool Calibrate(const std::string& serial);
  // Closes the kit as the window does at its end, and the capture file.
  void End();

  const std::string& OpenError() const { return openError_; }
  bool Started() const { return capture_ != nullptr; }
  capture::CaptureD2xx* Capture() { return capture_.get(); }

 private:
  void Click(Button& b);
  bool OpenServicePage();

  VirtualClock clock_;
  sim::SimBench bench_;
  std::string openError_;
  std::unique_ptr<capture::CaptureD2xx> capture_;
  std::unique_ptr<Station> st_;
  bool ended_ = false;
};

}  // namespace enc::test
