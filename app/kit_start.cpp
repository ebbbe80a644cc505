#include "app/kit_start.h"

#include <chrono>

#include "app/lang.h"
#include "app/startup.h"
#include "kit/drivers.h"
#include "kit/drivers/one_kit_d2xx.h"
#include "kit/no_kit_driver.h"
#include "kit/sliced_reads.h"
#include "kit/reason.h"

namespace enc {

bool CountsFromStartUpEnd(const std::string& fault) {
  return fault.find("-after=") != std::string::npos;
}

namespace {

bool ApplyFaults(sim::SimBench& bench, const std::vector<std::string>& faults,
                 std::string& message) {
  for (const std::string& fault : faults) {
    std::string why;
    if (!bench.ApplyFault(fault, why)) {
      message = "--sim-fault: " + why + " (see --help)";
      return false;
    }
  }
  return true;
}

void StartSystemClock(KitStart& k) {
  auto system = std::make_unique<SystemClock>();
  k.systemClock = system.get();
  k.clock = std::move(system);
}

bool StartSimulated(KitStart& k, const KitStartOptions& o, std::string& message, bool& usage) {
  if (o.virtualTime) {
    // Virtual time, with the calendar of now so that a production record carries today's date.
    auto virtualClock = std::make_unique<VirtualClock>();
    virtualClock->SetCalendarStart(SystemClock().LocalNow());
    k.clock = std::move(virtualClock);
  } else {
    StartSystemClock(k);
  }
  k.bench = std::make_unique<sim::SimBench>(*k.clock, o.family);
  if (o.prepareSimulated && !o.prepareSimulated(*k.bench, message)) return false;
  k.bench->SetSpeedRpm(o.speedRpm);
  std::vector<std::string> fromStart;
  for (const std::string& fault : o.faults) {
    (CountsFromStartUpEnd(fault) ? k.startedFaults : fromStart).push_back(fault);
  }
  if (!ApplyFaults(*k.bench, fromStart, message)) {
    usage = true;
    return false;
  }
  if (!o.keepCallLog) k.bench->Kit().SetCallLogLimit(0);
  // A long run sends millions of command bytes; nobody reads the chip's own record of them.
  for (size_t i = 0; i < k.bench->Kit().DeviceCountAttached(); ++i) {
    k.bench->Kit().Chip(i).recordExecuted = false;
  }
  return true;
}

// The real kit's driver, or the stand-in that finds no kit; the line that names it for the log.
bool StartReal(KitStart& k, const KitStartOptions& o, std::string& driverLine,
               std::string& message) {
  StartSystemClock(k);
  DriverChoice choice = OpenDriver(o.driver);
  driverLine = choice.message;
  if (choice.driver == nullptr) {
    if (!o.startsWithoutDriver) {
      message = choice.message.empty() ? "no kit driver could be loaded" : choice.message;
      return false;
    }
    k.driver = std::make_unique<NoKitDriver>(reason::DriverMissing(choice.message));
    return true;
  }
  k.driver = std::move(choice.driver);
  // A site of a production line sees its own kit only.
  if (!o.kitSerial.empty()) k.driver = std::make_unique<OneKitD2xx>(std::move(k.driver), o.kitSerial);
  k.attachLog = choice.attachLog;
  // A real kit's read blocks until the chip has clocked the answer in: a program that paints
  // meanwhile waits in slices.
  if (o.paintsWhileReading) k.slicedReads = std::make_unique<SlicedReads>(*k.driver, *k.clock);
  return true;
}

bool StartCapture(KitStart& k, const KitStartOptions& o, D2xx*& kit, std::string& message) {
  const int64_t epochUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count() -
                          k.clock->NowUs();
  if (k.captureOutput) {
    k.capture = std::make_unique<capture::CaptureD2xx>(
        *kit, *k.clock, capture::ShareCaptureOutput(k.captureOutput), o.capture, epochUs);
    if (k.capture->Stopped()) {
      message = k.capture->StopMessage();
      k.capture.reset();
    }
  } else {
    auto opened = capture::CaptureD2xx::Open(*kit, *k.clock, o.capture, epochUs);
    if (!opened) message = opened.Why().en;
    k.capture = opened ? std::move(*opened) : nullptr;
  }
  if (k.capture == nullptr) return false;
  kit = k.capture.get();
  return true;
}

}  // namespace

KitStart::~KitStart() {
  if (capture) capture->SetLog(nullptr);
  if (attachLog) attachLog([](const std::string&) {});
}

bool BuildKitStart(KitStart& k, const KitStartOptions& o, std::string& message, bool& usage) {
  usage = false;
  std::string driverLine;
  if (o.simulate ? !StartSimulated(k, o, message, usage) : !StartReal(k, o, driverLine, message)) {
    return false;
  }
  D2xx* kit = k.bench ? static_cast<D2xx*>(&k.bench->Kit())
                      : (k.slicedReads ? k.slicedReads.get() : k.driver.get());
  if (!o.capture.empty() && !StartCapture(k, o, kit, message)) return false;
  k.st = std::make_unique<Station>(*k.clock, *kit);
  Station& st = *k.st;
  if (k.capture) k.capture->SetLog([&st](const std::string& line) { st.Log(line); });
  st.trace.enabled = o.trace;
  if (!o.recordFile.empty()) st.service.RecordPath = o.recordFile;
  if (!driverLine.empty()) st.Log(driverLine);
  if (k.attachLog) k.attachLog([&st](const std::string& line) { st.Log(line); });
  WireAllHandlers(st);
  // The language component is loaded with the window, before its creation handler runs.
  ApplyStartLanguage(st, o.language);
  return true;
}

bool ApplyStartedFaults(KitStart& k, std::string& message) {
  return k.bench == nullptr || ApplyFaults(*k.bench, k.startedFaults, message);
}

}  // namespace enc
