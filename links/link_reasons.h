// Reasons the encoder links find, in the operator's words.
#pragma once

#include <cstdint>
#include <string>

#include "kit/reason.h"

namespace enc::reason {

// PulseDecode picks this when all 50 answer bytes are equal and are 0x00 or 0xFF; on the two-wire
// bus it stands for an identity byte outside 16..96.
inline Reason EncoderSilent() {
  return {"the encoder did not answer", "l'encoder non ha risposto"};
}
// Chosen when the data line did change level during the answer but the samples failed the
// decoder's checks.
inline Reason AnswerGarbled() {
  return {"the encoder's answer was garbled", "la risposta dell'encoder era illeggibile"};
}
inline Reason CommandBusy() {
  return {"the encoder's command register stayed busy",
          "il registro comandi dell'encoder è rimasto occupato"};
}
// "0x8046" for a pulse-link register, "0x20" for a two-wire one.
inline std::string RegisterName(uint32_t address, bool twoWire) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "0x";
  // Takes one hex digit per step from the top: 0x8046 starts at shift 12 and gives 8, 0, 4, 6,
  // while two-wire 0x20 starts at shift 4 and gives 2, 0. Leading zeros stay, and address bits
  // above the first digit are dropped.
  for (int shift = twoWire ? 4 : 12; shift >= 0; shift -= 4) s += kHex[(address >> shift) & 0xF];
  return s;
}
inline Reason RefusedWrite(const std::string& reg, const std::string& written,
                           const std::string& held) {
  return {"register " + reg + " refused the write (written " + written + ", holds " + held + ")",
          "il registro " + reg + " ha rifiutato la scrittura (scritto " + written + ", contiene " +
              held + ")"};
}
inline Reason ReadBackFailed(const std::string& reg) {
  return {"register " + reg + " could not be read back after the write",
          "il registro " + reg + " non è stato riletto dopo la scrittura"};
}
inline Reason NotOffered(const std::string& parameter) {
  return {parameter + " is not offered for this family",
          parameter + " non è disponibile per questa famiglia"};
}
inline Reason NotConnected() {
  return {"no encoder is connected", "nessun encoder collegato"};
}

}  // namespace enc::reason
