/*
 * Brings a session up, drives its timers and takes it down. StartSession turns the options into a
 * kit start, builds the kit, then creates the form; from there on, operator events go through
 * RunEvent to the station's dispatcher. RunEvent and the timer functions need s.st to be set,
 * while EndSession also accepts a session that never got a station.
 */
#include "run/session.h"

#include <algorithm>
#include <cstdlib>

#include "app/startup.h"
#include "connect/family.h"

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
      // A two-wire register holds one byte, so a wide value is split with its low byte first:
      // 0x1234 at 0x10 puts 0x34 at 0x10 and 0x12 at 0x11.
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

// The user-interface language of the system, as the locale variables name it.
std::string SystemLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

// Runs before the members and the KitStart base are torn down, so FormDestroy still finds the
// station.
Session::~Session() { EndSession(*this); }

bool StartSession(Session& s, const Options& o, std::string& message, bool& usage) {
  s.options = o;
  KitStartOptions k;
  k.simulate = o.Simulated();
  k.family = o.family;
  k.virtualTime = !o.realTime;
  k.speedRpm = o.speedRpm;
  k.faults = o.faults;
  k.prepareSimulated = [&s](sim::SimBench&, std::string& why) { return PresetRegisters(s, why); };
  k.driver = o.driver;
  k.kitSerial = o.kitSerial;
  k.capture = o.capture;
  k.trace = o.trace;
  k.recordFile = o.recordFile;
  k.language = o.lang.empty() ? SystemLanguage() : o.lang;
  if (!BuildKitStart(s, k, message, usage)) return false;
  if (s.Simulated()) {
    // The callback is stored in the session it refers to, so a copy of the session would still
    // power-cycle the old one's bench.
    s.powerCycle = [&s] {
      s.bench->PowerCycle();
      return true;
    };
  }
  Station& st = *s.st;
  RunEvent(s, [&] { FormCreate(st, StartOptions{o.service}); });
  if (s.Simulated() && st.form.ComboBox1.ItemIndex() != o.family) {
    RunEvent(s, [&] { SelectCatalogueEntry(st, o.family); });
  }
  // The form already exists here, so after a refused fault the session still needs EndSession,
  // which its destructor calls.
  if (!ApplyStartedFaults(s, message)) {
    usage = true;
    return false;
  }
  return true;
}

void EndSession(Session& s) {
  if (s.st == nullptr || s.destroyed) return;
  // Set before the handler runs, so a second call, such as the destructor's after an explicit one,
  // does nothing.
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
    // A negative value means that no timer is due; the sleep then lasts until the deadline.
    const int64_t next = st.dispatcher.NextDueUs();
    if (next >= 0 && next <= now) {
      st.dispatcher.FireDue();
      continue;
    }
    const int64_t until = (next < 0 || next > end) ? end : next;
    // Rounds up to whole milliseconds: 1500 µs left gives a sleep of 2 ms. Rounding down would
    // turn the last fraction into sleeps of zero and a busy loop.
    st.clock.SleepMs(static_cast<uint32_t>(std::max<int64_t>(1, (until - now + 999) / 1000)));
  }
  return true;
}

void RunTimersFor(Session& s, uint32_t ms) {
  RunTimersUntil(
      s, [] { return false; }, ms);
}

}  // namespace enc::run
