// The kit Connect operation: list the attached devices, open and set up every kit among them, and
// show the outcome beside Button1.
#include "kit/connect_kit.h"

#include <algorithm>
#include <string>

#include "kit/kit_link.h"
#include "ui/station.h"

namespace enc {

namespace {

// Family index of ComboBox1 to the kit type of MpsseInit: 1 two-wire (100 kHz), 2 pulse link
// (32.017 kHz), 0 no family chosen.
int KitTypeForFamily(int familyIndex) {
  // Index 0 is the only two-wire family and 1 to 6 are the pulse link; -1 or anything above 6
  // gives 0, which makes SetUpDevices close the kit again.
  if (familyIndex == 0) return 1;
  if (familyIndex >= 1 && familyIndex <= 6) return 2;
  return 0;
}

void SetUpDevices(Station& st) {
  KitLink& kit = st.kit;
  kit.DeviceCount = 0;
  const FtStatus created = kit.driver->CreateDeviceInfoList(&kit.DeviceCount);
  if (created != FT_OK) ReportStatus(kit, created, "FT_CreateDeviceInfoList");
  if (kit.DeviceCount == 0) return;

  kit.DeviceList.fill(FtDeviceListInfoNode{});
  // Passes in the room of the list, 20 entries; the driver overwrites it with the number of
  // devices.
  uint32_t listed = static_cast<uint32_t>(kit.DeviceList.size());
  const FtStatus got = kit.driver->GetDeviceInfoList(kit.DeviceList.data(), &listed);
  if (got != FT_OK) {
    ReportStatus(kit, got, "FT_GetDeviceInfoList");
    return;
  }
  // DeviceTable has fewer entries than DeviceList, so the table sets the limit: with 12 devices
  // attached, 10 are checked.
  const size_t usable = std::min<size_t>(kit.DeviceCount, kDeviceTableSize);
  if (kit.DeviceCount > usable) {
    st.Log(std::to_string(kit.DeviceCount) + " devices attached: only the first " +
           std::to_string(usable) + " were checked, the others were skipped");
  }
  for (size_t i = 0; i < usable; ++i) {
    if (!IsAcceptedKit(kit.DeviceList[i].Description)) continue;
    const int index = static_cast<int>(i);
    // Releases a handle left from an earlier search, since KitOpen would overwrite it and it could
    // then no longer be closed.
    KitClose(kit, index);
    if (!KitOpen(kit, index)) continue;
    // Moves on with every kit that opens, so the last one wins: with kits at 2 and 5, ConnectKit
    // goes by entry 5 alone.
    kit.CurrentDevice = index;
    const int kitType = KitTypeForFamily(st.form.ComboBox1.ItemIndex());
    if (kitType == 0) {
      KitClose(kit, index);
    } else {
      kit.DeviceTable[i].open = MpsseInit(kit, kit.DeviceTable[i].handle, kitType);
    }
  }
}

}  // namespace

// Starts from the failure state, so that a path which does not reach an open kit ends with the
// fail picture and KitConnected false. A ComboBox2 choice other than the first skips the search
// altogether.
void ConnectKit(Station& st) {
  TForm1& f = st.form;
  KitLink& kit = st.kit;
  f.Image7.Visible = false;
  f.Image8.Visible = false;
  f.Panel1.Visible = false;
  f.Panel2.Visible = false;
  SetFailPicture(st, f.Image7);
  kit.KitConnected = false;

  if (f.ComboBox2.ItemIndex() == 0) {
    DeviceEntry& current = kit.DeviceTable[static_cast<size_t>(kit.CurrentDevice)];
    if (current.open) {
      KitClose(kit, kit.CurrentDevice);
      // KitClose leaves this flag alone. If it stayed set, a search that finds no kit would still
      // count as connected below.
      current.open = false;
    }
    SetUpDevices(st);
    if (kit.DeviceTable[static_cast<size_t>(kit.CurrentDevice)].open) {
      kit.KitConnected = true;
      SetOkPicture(st, f.Image7);
      f.Button2.Enabled = true;
      CalLineHigh(kit);
    } else {
      f.Button2.Enabled = false;
    }
  }
  f.Image7.Visible = true;
}

void WireKitHandlers(Station& st) {
  // The handler keeps a reference to the station, which must outlive any click.
  st.form.Button1.OnClick = [&st] { ConnectKit(st); };
}

}  // namespace enc
