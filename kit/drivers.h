// Chooses the driver back-end for a real kit: the vendor library loaded at run time, or libftdi1.
#pragma once

#include <memory>
#include <string>

#include "kit/d2xx.h"

namespace enc {

struct DriverChoice {
  std::unique_ptr<D2xx> driver;  // null when no back-end could be loaded
  std::string message;           // one log line: which driver is in use, or why none is
};

// name: "auto" (vendor library, then libftdi1), "d2xx" or "libftdi".
DriverChoice OpenDriver(const std::string& name);

}  // namespace enc
