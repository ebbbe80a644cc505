// Recognising, opening and closing kits. An entry's handle is set to 0 once it is closed, so a
// closed kit's handle never reaches the driver a second time, and an entry that holds no handle
// has nothing to close: the kit search closes every accepted entry before it opens it, and asking
// the driver to close a handle that was never opened would only log a failure that is none.
#include <cctype>
#include <cstring>
#include <string_view>

#include "kit/kit_link.h"

namespace enc {

namespace {

// Description stems of the kits; each is compared over its own length, letter case ignored.
constexpr std::string_view kKitDescriptions[] = {
    "BOX_RD/RF71 B", "BOX_RD/RF71 USB", "WTR71_PROG_TOOL B", "WTR71-PROG-TOOL SV", "ZN4H A",
};

bool StartsWithIgnoringCase(const char* text, std::string_view stem) {
  for (size_t i = 0; i < stem.size(); ++i) {
    if (text[i] == '\0') return false;
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(stem[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

bool ValidEntry(int index) {
  return index >= 0 && static_cast<size_t>(index) < kDeviceTableSize &&
         static_cast<size_t>(index) < kDeviceListSize;
}

}  // namespace

bool IsAcceptedKit(const char* description) {
  if (description == nullptr) return false;
  for (std::string_view stem : kKitDescriptions) {
    if (StartsWithIgnoringCase(description, stem)) return true;
  }
  return false;
}

bool KitOpen(KitLink& kit, int index) {
  if (!ValidEntry(index)) {
    kit.LastStatus = FT_INVALID_PARAMETER;
    ReportStatus(kit, kit.LastStatus, "FT_OpenEx");
    return false;
  }
  const FtDeviceListInfoNode& node = kit.DeviceList[static_cast<size_t>(index)];
  // The list's serial field need not end in a terminator.
  char serial[sizeof node.SerialNumber + 1] = {};
  std::memcpy(serial, node.SerialNumber, sizeof node.SerialNumber);
  DeviceEntry& entry = kit.DeviceTable[static_cast<size_t>(index)];
  FtHandle handle = 0;
  kit.LastStatus = kit.driver->OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle);
  if (kit.LastStatus != FT_OK) {
    // The entry keeps what it held: a handle still open from before is closed later.
    ReportStatus(kit, kit.LastStatus, "FT_OpenEx");
    return false;
  }
  entry.handle = handle;
  return true;
}

bool KitClose(KitLink& kit, int index) {
  if (!ValidEntry(index)) {
    kit.LastStatus = FT_INVALID_HANDLE;
    ReportStatus(kit, kit.LastStatus, "FT_Close");
    return false;
  }
  DeviceEntry& entry = kit.DeviceTable[static_cast<size_t>(index)];
  if (entry.handle == 0) {
    kit.LastStatus = FT_OK;
    return true;
  }
  kit.LastStatus = kit.driver->Close(entry.handle);
  if (kit.LastStatus != FT_OK) {
    ReportStatus(kit, kit.LastStatus, "FT_Close");
    return false;
  }
  entry.handle = 0;
  return true;
}

void KitCloseAll(KitLink& kit) {
  for (DeviceEntry& entry : kit.DeviceTable) {
    if (!entry.open) continue;
    kit.LastStatus = kit.driver->Close(entry.handle);
    if (kit.LastStatus != FT_OK) {
      ReportStatus(kit, kit.LastStatus, "FT_Close");
      continue;
    }
    entry.open = false;
    entry.handle = 0;
  }
}

}  // namespace enc
