// Service page: interpolator configuration run, calibration run, production record, register tools.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "form/service_state.h"
#include "kit/clock.h"
#include "kit/reason.h"
#include "base/result.h"

namespace enc {

struct Station;

void LoadInterpolatorImage(Station& st);
void ConfigureInterpolator(Station& st);
void ConfigurationTick(Station& st);
void PowerCycleDone(Station& st);

void ToggleCalibration(Station& st);
void CalibrationTick(Station& st);

void AppendProductionRecord(Station& st);
void ConfirmSerialNumber(Station& st);

// Clears the encoder's status words; why not, when a step failed or a flag stayed raised.
Result<> ClearStatusWordsChecked(Station& st);

// "what (cause)" in both languages; what alone when no cause is known.
inline Reason WithCause(Reason what, const Reason& cause) {
  if (cause.Empty()) return what;
  return {what.en + " (" + cause.en + ")", what.it + " (" + cause.it + ")"};
}

void DumpInterpolatorRegisters(Station& st);
void WriteAbVtop(Station& st);
void WriteMainFilter(Station& st);
void StoreTwoWireParameters(Station& st);

// --- Calibration results ---------------------------------------------------------------------
constexpr int kStableTolerance = 5;
// Two results are near when they differ by less than the tolerance, also across the 0/65535 wrap.
bool CalibrationNear(uint16_t a, uint16_t b);
// The stability test of one channel on its history.
bool ChannelSettled(const CalibrationChannel& channel);

// --- Production record -----------------------------------------------------------------------
// One record as appended to the file: a line break, then date, time, serial and the seven results.
std::string FormatProductionRecord(const CalendarTime& time, const std::string& serial,
                                   const std::array<uint16_t, kCalibrationChannels>& values);
// The name of calibration channel i (0 to kCalibrationChannels - 1) in the production record's
// order, as the service page shows it: "DGAIN", ... "AOFFC".
const char* CalibrationChannelName(size_t i);
// The serial as recorded from the prompt's text: empty gives "0", eight characters get a
// leading "1".
std::string SerialFromPrompt(const std::string& text);
// False when the text holds the record's separator ';' or a control character (line breaks
// included), or is not valid UTF-8.
bool SerialTextAllowed(const std::string& text);
// Appends text to the file (created when missing) and makes it reach the disk. On failure the
// file is left as it was where possible, and the reason is given.
Result<> AppendToRecordFile(const std::string& path, const std::string& text);

// Attaches Button12, Button16, Button13, Button17, Edit5, Button10, Button18, Button19, Button9,
// Timer2 and Timer3 to their operations.
void WireServiceHandlers(Station& st);

}  // namespace enc
