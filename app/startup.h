// Window creation and destruction: start-up switches, the family and interface lists, layout, the
// kit connection at start, and closing every kit at the end.
#pragma once

namespace enc {

struct Station;

struct StartOptions {
  bool serviceMode = false;
};

// Attaches every handler of every operation to its control (all the Wire* functions).
void WireAllHandlers(Station& st);
// The creation handler; expects WireAllHandlers to have run.
void FormCreate(Station& st, const StartOptions& options);
void FormDestroy(Station& st);

// Layout and page switches.
void ApplyLayout(Station& st);
void ToggleDiagnosticsPage(Station& st);
void ShowServicePage(Station& st);
void CloseServicePage(Station& st);
void WirePageHandlers(Station& st);

}  // namespace enc
