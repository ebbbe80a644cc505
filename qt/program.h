// The window program: start options, the kit driver or the simulated kit, the station, the window
// and its message loop.
#pragma once

#include <QIcon>
#include <QPoint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace enc {
struct Station;
struct StartOptions;
}

namespace enc::qt {

class FormWindow;

int RunProgram(int argc, char** argv);

// Before the application exists: on X11 the window's repaints travel in the drawing requests
// themselves rather than through shared memory. Its repaints are small and frequent (the position
// field five times a second), and each shared-memory repaint woke the program once more for its
// completion event; the request costs no more CPU (measured with window_cost_bench). A
// QT_XCB_NO_MITSHM the user set is kept.
void PrepareDisplay();

// Shows the window with the start-up layout applied (at the place given, else centred). Once it
// has been painted, the kit search runs while the window goes on showing that layout, the kit's
// icon searching, and its result appears when it ends; then `started` runs.
void ShowStarted(FormWindow& window, Station& st, const StartOptions& options,
                 const std::optional<QPoint>& place, std::function<void()> started);

// Selects a catalogue entry in the family list as the operator would; entries beyond the start-up
// list are reached as the full list offers them (all seven names, then the entry).

// One operator step of a scripted run: "click:NAME", "select:NAME=INDEX", "type:NAME=TEXT",
// "key:NAME=enter", "exit:NAME", "check:NAME=0|1", "wait:MS" (the window keeps running) or
// "open:LiveView" (the screenshot is then of the live view), "menu:save-set=FILE",
// "menu:apply-set=FILE" (the logo menu's entries with the file given; the screenshot is then of
// the verify report).
// Else why the step could not be taken.
Result<> RunStep(FormWindow& window, Station& st, const std::string& step);

// The program's icon (the desktop entry's), for its windows.
QIcon ProgramIcon();

// The language the operating system offers for the user interface ("en-GB"), or "".
std::string SystemLanguage();

}  // namespace enc::qt
