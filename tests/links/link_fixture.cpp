/*
 * Puts a test station into a known starting state and lets tests look at or disturb its traffic.
 * The kit is opened and set up first, then the log, the trace and the chip's record are emptied,
 * so a test sees just its own operations. The driver wrapper fails writes by their position since
 * it was last armed.
 */
#include "tests/links/link_fixture.h"

#include <algorithm>

#include "kit/kit_link.h"

namespace enc::test {

bool OpenKit(Station& st, KitType kitType) {
  KitLink& kit = st.kit;
  uint32_t count = 0;
  if (kit.driver->CreateDeviceInfoList(&count) != FT_OK || count == 0) return false;
  // The second call takes the list's capacity in room, so DeviceCount is kept from the first call.
  uint32_t room = static_cast<uint32_t>(kit.DeviceList.size());
  if (kit.driver->GetDeviceInfoList(kit.DeviceList.data(), &room) != FT_OK) return false;
  kit.DeviceCount = count;
  if (!KitOpen(kit, 0)) return false;
  kit.CurrentDevice = 0;
  kit.DeviceTable[0].open = MpsseInit(kit, kit.DeviceTable[0].handle, kitType);
  kit.KitConnected = kit.DeviceTable[0].open;
  return kit.KitConnected && CalLineHigh(kit);
}

LinkBench::LinkBench(int catalogueEntry) : bench(clock, catalogueEntry), st(clock, bench.Kit()) {
  OpenKit(st, KitTypeOf(catalogueEntry));
  st.form.Memo3.ClearLines();
  st.trace.entries.clear();
  Chip().executed.clear();
}

std::vector<TraceEntry> LinkBench::Traced(const std::string& operation, uint32_t address) const {
  std::vector<TraceEntry> out;
  std::copy_if(
      st.trace.entries.begin(), st.trace.entries.end(), std::back_inserter(out),
      [&](const TraceEntry& e) { return e.operation == operation && e.address == address; });
  return out;
}

FtStatus FailingWrites::Write(FtHandle h, const void* b, uint32_t n, uint32_t* put) {
  ++count_;
  // A chosen write never reaches the inner driver, so the chip executes none of its bytes.
  if (std::find(fail_.begin(), fail_.end(), count_) != fail_.end()) {
    if (put != nullptr) *put = 0;
    return status_;
  }
  return inner_.Write(h, b, n, put);
}

}  // namespace enc::test
