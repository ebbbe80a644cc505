// One run of encoder-cli: the clock, the kit (simulated or real), the station and its start-up,
// and the timer runs between operator events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/kit_start.h"
#include "run/run_options.h"

namespace enc::run {

struct Session : KitStart {
  Options options;
  bool destroyed = false;

  // Asked at the power-cycle prompt of the configuration run; true once the encoder was switched
  // off and on. The simulated kit does it itself; a real kit asks the operator.
  std::function<bool()> powerCycle;

  // Edit boxes left showing text that no handler took, with that text: while they still show it,
  // it tells nothing of what the encoder holds.
  std::map<std::string, std::string> typedText;

  ~Session() override;
};

// Builds the kit and the station, presets the simulated encoder and runs the window's start-up.
// False with a message when the options cannot be carried out (an unknown fault, no kit driver);
// usage is then true when the message is about the command line.
bool StartSession(Session& s, const Options& options, std::string& message, bool& usage);

// Closes the kit as the window does when it is destroyed.
void EndSession(Session& s);

// Runs one operator event as one handler.
void RunEvent(Session& s, const std::function<void()>& handler);

// Lets the timers run until pred holds or ms milliseconds have passed; true when pred holds.
// On the virtual clock this takes no real time.
bool RunTimersUntil(Session& s, const std::function<bool()>& pred, uint32_t ms);
void RunTimersFor(Session& s, uint32_t ms);

}  // namespace enc::run
