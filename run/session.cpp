#include "run/session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/lang.h"
#include "app/startup.h"
#include "connect/family.h"
#include "kit/drivers.h"
#include "kit/drivers/one_kit_d2xx.h"
#include "monitor/monitor.h"
#include "rules/model_kind.h"

namespace enc::run {

namespace {

bool PresetRegisters(Session& s, std::string& message) {
  for (const RegisterPreset& p : s.options.presets) {
    if (sim::SimPulseEncoder* pulse = s.bench->Pulse()) {
      if (p.wide) {
        pulse->Preset16(static_cast<uint16_t>(p.address), static_cast<uint16_t>(p.value));
      } else {
        pulse->Preset8(static_cast<uint16_t>(p.address), static_cast<uint8_t>(p.value));
      }
    } else if (sim::SimTwoWireEncoder* twoWire = s.bench->TwoWire()) {
      twoWire->Preset(static_cast<uint8_t>(p.address), static_cast<uint8_t>(p.value & 0xFF));
      if (p.wide) {
        twoWire->Preset(static_cast<uint8_t>(p.address + 1), static_cast<uint8_t>(p.value >> 8));
      }
    } else {
      message = "the simulated kit has no encoder to preset";
      return false;
    }
  }
  return true;
}

// Faults that count driver calls or frames ("unplug-after=N") count from the first action, so that
// a script need not know how much traffic start-up makes; the others hold from the start.
bool CountsFromFirstAction(const std::string& fault) {
  return fault.find("-after=") != std::string::npos;
}

bool ApplyFaults(Session& s, bool afterStartUp, std::string& message) {
  for (const std::string& fault : s.options.faults) {
    if (CountsFromFirstAction(fault) != afterStartUp) continue;
    std::string why;
    if (!s.bench->ApplyFault(fault, why)) {
      message = "--sim-fault: " + why + " (see --help)";
      return false;
    }
  }
  return true;
}

// The user-interface language of the system, as the locale variables name it.
std::string SystemLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

Session::~Session() {
  EndSession(*this);
  if (capture) capture->SetLog(nullptr);
  // The driver may outlive the station by a moment: its late log lines go nowhere.
  if (attachLog) attachLog([](const std::string&) {});
}

bool StartSession(Session& s, const Options& o, std::string& message, bool& usage) {
  s.options = o;
  usage = false;
  std::string driverLine;
  D2xx* kit = nullptr;
  if (o.Simulated()) {
    if (o.realTime) {
      s.clock = std::make_unique<SystemClock>();
    } else {
      // Virtual time, with the calendar of now so that a production record carries today's date.
      auto virtualClock = std::make_unique<VirtualClock>();
      virtualClock->SetCalendarStart(SystemClock().LocalNow());
      s.clock = std::move(virtualClock);
    }
    s.bench = std::make_unique<sim::SimBench>(*s.clock, o.family);
    if (!PresetRegisters(s, message)) return false;
    s.bench->SetSpeedRpm(o.speedRpm);
    if (!ApplyFaults(s, false, message)) {
      usage = true;
      return false;
    }
    // A long run sends millions of command bytes; nobody reads the chip's own record of them here.
    for (size_t i = 0; i < s.bench->Kit().DeviceCountAttached(); ++i) {
      s.bench->Kit().Chip(i).recordExecuted = false;
    }
    kit = &s.bench->Kit();
    s.powerCycle = [&s] {
      s.bench->PowerCycle();
      return true;
    };
  } else {
    DriverChoice choice = OpenDriver(o.driver);
    if (choice.driver == nullptr) {
      message = choice.message.empty() ? "no kit driver could be loaded" : choice.message;
      return false;
    }
    s.driver = std::move(choice.driver);
    // A site of a production line sees its own kit only.
    if (!o.kitSerial.empty()) {
      s.driver = std::make_unique<OneKitD2xx>(std::move(s.driver), o.kitSerial);
    }
    driverLine = choice.message;
    s.attachLog = choice.attachLog;
    s.clock = std::make_unique<SystemClock>();
    kit = s.driver.get();
  }
  if (!o.capture.empty()) {
    const int64_t epochUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count() -
                            s.clock->NowUs();
    if (s.captureOutput) {
      s.capture = std::make_unique<capture::CaptureD2xx>(
          *kit, *s.clock, capture::ShareCaptureOutput(s.captureOutput), o.capture, epochUs);
      if (s.capture->Stopped()) {
        message = s.capture->StopMessage();
        s.capture.reset();
      }
    } else {
      s.capture = capture::CaptureD2xx::Open(*kit, *s.clock, o.capture, message, epochUs);
    }
    if (s.capture == nullptr) return false;
    kit = s.capture.get();
  }
  s.st = std::make_unique<Station>(*s.clock, *kit);
  if (s.capture) s.capture->SetLog([&s](const std::string& line) { s.st->Log(line); });

  Station& st = *s.st;
  st.trace.enabled = o.trace;
  st.service.RecordPath = o.recordFile;
  if (!driverLine.empty()) st.Log(driverLine);
  if (s.attachLog) s.attachLog([&st](const std::string& line) { st.Log(line); });
  WireAllHandlers(st);
  // The language component is loaded with the window, before its creation handler runs.
  ApplyStartLanguage(st, o.lang.empty() ? SystemLanguage() : o.lang);
  RunEvent(s, [&] { FormCreate(st, StartOptions{o.service}); });
  if (s.Simulated() && st.form.ComboBox1.ItemIndex() != o.family) {
    RunEvent(s, [&] { SelectCatalogueEntry(st, o.family); });
  }
  if (s.Simulated() && !ApplyFaults(s, true, message)) {
    usage = true;
    return false;
  }
  return true;
}

void EndSession(Session& s) {
  if (s.st == nullptr || s.destroyed) return;
  s.destroyed = true;
  RunEvent(s, [&] { FormDestroy(*s.st); });
}

void RunEvent(Session& s, const std::function<void()>& handler) {
  s.st->dispatcher.Run(handler);
}

bool RunTimersUntil(Session& s, const std::function<bool()>& pred, uint32_t ms) {
  Station& st = *s.st;
  if (st.clock.IsVirtual()) return st.dispatcher.RunUntil(pred, ms);
  // Real time: fire the ticks as they fall due and sleep in between, also when no timer runs.
  const int64_t end = st.clock.NowUs() + int64_t{ms} * 1000;
  while (!pred()) {
    const int64_t now = st.clock.NowUs();
    if (now >= end) return false;
    const int64_t next = st.dispatcher.NextDueUs();
    if (next >= 0 && next <= now) {
      st.dispatcher.FireDue();
      continue;
    }
    const int64_t until = (next < 0 || next > end) ? end : next;
    st.clock.SleepMs(static_cast<uint32_t>(std::max<int64_t>(1, (until - now + 999) / 1000)));
  }
  return true;
}

void RunTimersFor(Session& s, uint32_t ms) {
  RunTimersUntil(
      s, [] { return false; }, ms);
}

}  // namespace enc::run
