// Reasons the kit itself finds.
#pragma once

#include <string>

#include "base/reason.h"

namespace enc {

namespace reason {

inline Reason NoKitFound() {
  return {"no kit found: plug the programming kit in", "nessun kit trovato: collegare il kit di programmazione"};
}
inline Reason KitNotPermitted() {
  return {"kit found but not permitted: install the udev rule",
          "kit trovato ma non accessibile: installare la regola udev"};
}
inline Reason DriverMissing(const std::string& detail) {
  return {"kit driver library missing (" + detail + ")",
          "libreria del driver del kit mancante (" + detail + ")"};
}
inline Reason KitSetupFailed() {
  return {"kit set-up failed: the kit did not echo its test command",
          "inizializzazione del kit fallita: il kit non ha risposto al comando di prova"};
}
inline Reason NoFamilyChosen() {
  return {"no encoder family is chosen", "nessuna famiglia di encoder scelta"};
}
// A driver call that failed, with the status line of the link log.
inline Reason DriverError(const std::string& logLine) {
  return {"the kit driver failed (" + logLine + ")",
          "errore del driver del kit (" + logLine + ")"};
}

}  // namespace reason

}  // namespace enc
