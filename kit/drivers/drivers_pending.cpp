// Placeholder until the real back-ends land.
#include "kit/drivers.h"

namespace enc {
DriverChoice OpenDriver(const std::string& name) {
  return {nullptr, "no kit driver available (" + name + ")"};
}
}  // namespace enc
