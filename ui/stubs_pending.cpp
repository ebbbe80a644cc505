// Placeholders until start-up and the pages land; each is removed as it is implemented.
#include "ui/startup.h"

namespace enc {
void WireAllHandlers(Station&) {}
void FormCreate(Station&, const StartOptions&) {}
void FormDestroy(Station&) {}
void ApplyLayout(Station&) {}
void ToggleDiagnosticsPage(Station&) {}
void ShowServicePage(Station&) {}
void CloseServicePage(Station&) {}
void WirePageHandlers(Station&) {}
}  // namespace enc
