// Chooses the driver back-end for a real kit: the vendor library loaded at run time, or libftdi1.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "kit/d2xx.h"

namespace enc {

struct DriverChoice {
  std::unique_ptr<D2xx> driver;  // null when no back-end could be loaded
  std::string message;           // one log line: which driver is in use, or why none is
  // Later lines of the back-end (e.g. "no permission: install the udev rule" while listing) go to
  // the sink given here; lines logged before it is attached wait and are handed over then. Whoever
  // owns the log (the station's Memo3) attaches once the station exists.
  std::function<void(std::function<void(const std::string&)>)> attachLog;
  void AttachLog(std::function<void(const std::string&)> sink) const {
    if (attachLog) attachLog(std::move(sink));
  }
};

// name: "auto" (vendor library, then libftdi1), "d2xx" or "libftdi".
DriverChoice OpenDriver(const std::string& name);

}  // namespace enc
