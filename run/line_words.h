// The production line's own words, in both languages of the window: why a scanned serial was
// refused, why a site or the line ended. encoder-cli prints them in English; the window's
// production page in its language. A unit's own reasons come from its actions, already in the
// run's language.
#pragma once

#include <string>

#include "base/reason.h"

namespace enc::run::words {

inline Reason StopAsked() { return {"stopped", "fermata dopo la sua unità, come richiesto"}; }
inline Reason Interrupted() { return {"interrupted", "interrotta"}; }
inline Reason EndOfInput() { return {"end of input", "fine delle matricole"}; }
inline Reason NoSerialNumber() { return {"no serial number", "nessuna matricola"}; }
inline Reason SerialsUsedUp() { return {"serial numbers used up", "matricole esaurite"}; }
inline Reason CaptureStopped() {
  return {"capture stopped", "registrazione del traffico fermata"};
}
inline Reason RunLogNotWritten() {
  return {"run log not written", "registro delle azioni non scritto"};
}
inline Reason StoreLost() { return {"results store lost", "archivio dei risultati perso"}; }
inline Reason ResultsNotWritten() {
  return {"results file not written", "file dei risultati non scritto"};
}

// Why a scanned serial cannot be a serial number.
inline Reason SerialCharacters() {
  return {"';' and control characters are not allowed",
          "';' e i caratteri di controllo non sono ammessi"};
}
inline Reason SerialNotText() {
  return {"it holds bytes that are not text", "contiene byte che non sono testo"};
}

// Why a serial cannot be worked on again.
inline Reason AnotherSiteWorksOnIt() {
  return {"another site is working on it", "un'altra postazione ci sta lavorando"};
}
inline Reason PassedInThisBatch() {
  return {"it passed in this batch", "è già passata in questa produzione"};
}
inline Reason PassedOn(const std::string& when, const std::string& station, int unit,
                       const std::string& runId) {
  const std::string n = std::to_string(unit);
  return {"it passed on " + when + " at station " + station + " (unit " + n + " of run " + runId +
              ")",
          "è già passata il " + when + " alla postazione " + station + " (unità " + n +
              " della produzione " + runId + ")"};
}
inline Reason ReworkRefused(const Reason& earlier) {
  return {earlier.en + "; --allow-rework works on it again",
          earlier.it + "; --allow-rework la rilavora"};
}
inline Reason StoreNotAsked(const Reason& why) {
  return {"the store could not be asked: " + why.en, "l'archivio non ha risposto: " + why.it};
}

// Why a site ended.
inline Reason KitGone(const std::string& unitReason) {
  return {"its kit is gone (" + unitReason + ")", "il suo kit non c'è più (" + unitReason + ")"};
}
inline Reason NotAttached(int seconds, const std::string& last) {
  const std::string within =
      std::to_string(seconds) + " s" + (last.empty() ? "" : " (" + last + ")");
  return {"no encoder was attached within " + within, "nessun encoder collegato entro " + within};
}
inline Reason NotRemoved(int unit, int seconds) {
  const std::string n = std::to_string(unit);
  const std::string within = std::to_string(seconds) + " s";
  return {"encoder " + n + " was not removed within " + within,
          "encoder " + n + " non è stato rimosso entro " + within};
}

}  // namespace enc::run::words
