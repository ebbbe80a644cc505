// The two selection handlers in front of the encoder connection.
#include "connect/connect_kit.h"
#include "monitor/monitor.h"
#include "form/station.h"
#include "params/connection.h"
#include "connect/family.h"

namespace enc {

namespace {
// All seven catalogue names; clearing through the item list runs the change handler.
void RefillFamilies(Station& st) {
  st.form.ComboBox1.ItemsClear();
  for (const char* name : kCatalogueNames) st.form.ComboBox1.AddItem(name);
}
}  // namespace

void FamilyChanged(Station& st) {
  ConnectKit(st);
  const int cur = st.kit.CurrentDevice;
  if (cur >= 0 && cur < static_cast<int>(kDeviceTableSize) && st.kit.DeviceTable[cur].open) {
    ConnectEncoder(st);
  }
}

void InterfaceTypeChanged(Station& st) {
  // The refill that offers all seven families runs only when the whole item-list text equals the
  // kit name; every item of that text ends with a line break, so the one-entry list never matches.
  std::string whole;
  for (const auto& item : st.form.ComboBox2.Items()) whole += item + "\r\n";
  if (whole != kKitName) return;
  RefillFamilies(st);
  st.form.ComboBox1.SetItemIndex(0);
}

void SelectCatalogueEntry(Station& st, int entry) {
  if (entry >= st.form.ComboBox1.Count()) RefillFamilies(st);
  st.form.ComboBox1.SetItemIndex(entry);
}

void WireConnectHandlers(Station& st) {
  st.form.ComboBox1.OnChange = [&st] { FamilyChanged(st); };
  st.form.ComboBox2.OnChange = [&st] { InterfaceTypeChanged(st); };
}

}  // namespace enc
