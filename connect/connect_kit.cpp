// The kit Connect operation: list the attached devices, open and set up every kit among them, and
// show the outcome beside Button1.
#include "connect/connect_kit.h"

#include <algorithm>
#include <string>

#include "kit/kit_link.h"
#include "form/station.h"
#include "rules/family_profile.h"

namespace enc {

namespace {

// Family index of ComboBox1 to the clock the engine is set up for; Unchanged when no family is
// chosen.
KitType KitTypeForFamily(int familyIndex) {
  return ProfileOf(KindFromCatalogueIndex(familyIndex)).kitType;
}

// What SetUpDevices found, to tell why no kit is connected.
struct SetUpResult {
  int accepted = 0;  // devices whose description names a kit
  int opened = 0;    // of those, opened by the driver
  Reason openFailure;   // why the driver did not open the last kit it could not open
  Reason setUpFailure;  // why the MPSSE set-up of the last kit failed
};

SetUpResult SetUpDevices(Station& st) {
  SetUpResult found;
  KitLink& kit = st.kit;
  kit.DeviceCount = 0;
  const FtStatus created = kit.driver->CreateDeviceInfoList(&kit.DeviceCount);
  if (created != FT_OK) ReportStatus(kit, created, "FT_CreateDeviceInfoList");
  if (kit.DeviceCount == 0) return found;

  kit.DeviceList.fill(FtDeviceListInfoNode{});
  uint32_t listed = static_cast<uint32_t>(kit.DeviceList.size());
  const FtStatus got = kit.driver->GetDeviceInfoList(kit.DeviceList.data(), &listed);
  if (got != FT_OK) {
    ReportStatus(kit, got, "FT_GetDeviceInfoList");
    return found;
  }
  const size_t usable = std::min<size_t>(kit.DeviceCount, kDeviceTableSize);
  if (kit.DeviceCount > usable) {
    st.Log(std::to_string(kit.DeviceCount) + " devices attached: only the first " +
           std::to_string(usable) + " were checked, the others were skipped");
  }
  for (size_t i = 0; i < usable; ++i) {
    if (!IsAcceptedKit(kit.DeviceList[i].Description)) continue;
    ++found.accepted;
    const int index = static_cast<int>(i);
    KitClose(kit, index);
    const Result<> opened = KitStep(kit, [&] { return KitOpen(kit, index); });
    if (!opened) {
      found.openFailure = opened.Why();
      continue;
    }
    ++found.opened;
    kit.CurrentDevice = index;
    const KitType kitType = KitTypeForFamily(st.form.ComboBox1.ItemIndex());
    if (kitType == KitType::Unchanged) {
      KitClose(kit, index);
    } else {
      const Result<> setUp = KitStep(
          kit, [&] { return MpsseInit(kit, kit.DeviceTable[i].handle, kitType); },
          reason::KitSetupFailed());
      kit.DeviceTable[i].open = setUp.Ok();
      if (!setUp) found.setUpFailure = setUp.Why();
    }
  }
  return found;
}

// Why no kit is connected after a set-up: what kept the driver from the kit comes first.
Reason NoKitReason(const Station& st, const SetUpResult& found) {
  const Reason problem = st.kit.driver->Problem();
  if (!problem.Empty()) return problem;
  if (st.form.ComboBox1.ItemIndex() < 0) return reason::NoFamilyChosen();
  if (found.accepted == 0) return reason::NoKitFound();
  if (found.opened == 0) {
    return {"kit found but it could not be opened (" + found.openFailure.en + ")",
            "kit trovato ma non apribile (" + found.openFailure.it + ")"};
  }
  return found.setUpFailure.Empty() ? reason::KitSetupFailed() : found.setUpFailure;
}

}  // namespace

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
      current.open = false;
    }
    const SetUpResult found = SetUpDevices(st);
    if (kit.DeviceTable[static_cast<size_t>(kit.CurrentDevice)].open) {
      kit.KitConnected = true;
      SetOkPicture(st, f.Image7);
      f.Button2.Enabled = true;
      CalLineHigh(kit);
    } else {
      f.Button2.Enabled = false;
      ShowFailure(st, f.Image7, NoKitReason(st, found));
    }
  } else {
    ShowFailure(st, f.Image7, {"no kit interface is chosen", "nessuna interfaccia scelta"});
  }
  f.Image7.Visible = true;
}

void WireKitHandlers(Station& st) {
  st.form.Button1.OnClick = [&st] { ConnectKit(st); };
}

}  // namespace enc
