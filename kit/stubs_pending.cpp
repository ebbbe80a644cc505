// Placeholders until the kit engine lands; each is removed as it is implemented.
#include "kit/connect_kit.h"
#include "kit/kit_link.h"

namespace enc {
// Answers 0, the value the driver back-ends treat as no handle.
FtHandle KitLink::CurrentHandle() const { return 0; }
std::string StatusText(int64_t) { return {}; }
void ReportStatus(KitLink&, int64_t, const std::string&) {}
bool IsAcceptedKit(const char*) { return false; }
// Opening, closing and MpsseInit all answer false, so a caller that tests the result takes its
// failure path. The KitLink passed in is left untouched, with no reason put in its Failure.
bool KitOpen(KitLink&, int) { return false; }
bool KitClose(KitLink&, int) { return false; }
void KitCloseAll(KitLink&) {}
bool MpsseInit(KitLink&, FtHandle, int) { return false; }
// The transfer calls return an error status rather than FT_OK, so no caller can take bytes as sent
// or received.
FtStatus ShiftOut(KitLink&, FtHandle, const uint8_t*, size_t, bool, bool, bool, bool, bool) { return FT_OTHER_ERROR; }
FtStatus ShiftIn(KitLink&, FtHandle, size_t, bool, bool) { return FT_OTHER_ERROR; }
FtStatus ReleasePins(KitLink&, FtHandle) { return FT_OTHER_ERROR; }
FtStatus SetHighPins(KitLink&, FtHandle, uint8_t, uint8_t) { return FT_OTHER_ERROR; }
bool CalLineLow(KitLink&) { return false; }
bool CalLineHigh(KitLink&) { return false; }
void BusStart(KitLink&) {}
void BusStop(KitLink&) {}
void AckClock(KitLink&) {}
void BusHold(KitLink&) {}
void ConnectKit(Station&) {}
void WireKitHandlers(Station&) {}
}  // namespace enc
