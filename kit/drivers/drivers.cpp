/*
 * Picks a back-end by name and returns it with a log line, or a null driver with the reason. The
 * vendor library is tried first for "auto", and its load message explains a fallback to libftdi1.
 * Callers must test driver before using it.
 */
#include "kit/drivers.h"

#include <utility>

#include "kit/vendor/vendor_d2xx.h"
#if defined(ENCODER_HAVE_LIBFTDI)
#include "kit/libftdi/libftdi_d2xx.h"
#endif

namespace enc {

namespace {

constexpr const char* kNone = "no kit driver: ";

template <typename Backend>
DriverChoice Chosen(std::unique_ptr<Backend> backend, std::string message) {
  DriverChoice choice;
  // The hook needs the concrete type, as D2xx has no AttachLog. Moving the unique_ptr leaves the
  // object in place, so the pointer stays good as long as choice.driver lives.
  Backend* raw = backend.get();
  choice.attachLog = [raw](std::function<void(const std::string&)> sink) {
    raw->AttachLog(std::move(sink));
  };
  choice.driver = std::move(backend);
  choice.message = std::move(message);
  return choice;
}

#if defined(ENCODER_HAVE_LIBFTDI)
DriverChoice Libftdi(const std::string& why) {
  std::string message = "driver: libftdi1 " + LibftdiD2xx::LibraryVersion();
  if (!why.empty()) message += " (" + why + ")";
  return Chosen(std::make_unique<LibftdiD2xx>(), std::move(message));
}
#endif

}  // namespace

DriverChoice OpenDriver(const std::string& name) {
  if (name == "d2xx" || name == "auto") {
    auto vendor = std::make_unique<VendorD2xx>();
    if (vendor->Loaded()) {
      // Copied out first, because vendor is given away in the call below.
      std::string message = vendor->LoadMessage();
      return Chosen(std::move(vendor), std::move(message));
    }
#if defined(ENCODER_HAVE_LIBFTDI)
    // Only "auto" falls back; a caller who named "d2xx" gets the load failure instead of another
    // driver.
    if (name == "auto") return Libftdi(vendor->LoadMessage());
#endif
    return {nullptr, kNone + vendor->LoadMessage()};
  }
  if (name == "libftdi") {
#if defined(ENCODER_HAVE_LIBFTDI)
    return Libftdi("");
#else
    return {nullptr, std::string(kNone) + "libftdi1 is not built into this program"};
#endif
  }
  // The name comes from the command line: show a bounded piece of it.
  return {nullptr, std::string(kNone) + "unknown driver '" + name.substr(0, 40) +
                       "' (choose auto, d2xx or libftdi)"};
}

}  // namespace enc
