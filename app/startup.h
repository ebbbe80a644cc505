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
// The creation handler; expects WireAllHandlers to have run. It is the start-up layout, then the
// kit search. A window shows the layout first and searches once it is on the screen.
void FormCreate(Station& st, const StartOptions& options);
// The start-up switches, lists and layout, with the kit's icon showing the search in progress;
// touches no kit.
void StartUpLayout(Station& st, const StartOptions& options);
// The family list filled and chosen (each change runs its handler) and the kit connected.
void StartUpKitSearch(Station& st);
void FormDestroy(Station& st);

// Layout and page switches.
void ApplyLayout(Station& st);
void ToggleDiagnosticsPage(Station& st);
void ShowServicePage(Station& st);
void CloseServicePage(Station& st);
void WirePageHandlers(Station& st);

}  // namespace enc
