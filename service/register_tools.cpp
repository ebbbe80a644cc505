// Register listing of the interpolator window, the two single-register writes and the two-wire
// store command.
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "monitor/monitor.h"
#include "service/service.h"
#include "ui/numbers.h"
#include "ui/station.h"

namespace enc {
namespace {

// Writes the low 8 bits of a typed number into one register and has it applied and stored.
void WriteTypedRegister(Station& st, const Edit& field, uint16_t address, Image& icon) {
  int64_t value = 0;
  if (!ReadIntField(st, field, value)) return;  // nothing written, the picture stays
  if (PulseWrite(st, reg::kWrite8, address, static_cast<uint16_t>(value & 0xFF))) {
    st.clock.SleepMs(100);
    if (CommandApplyStore(st)) {
      SetOkPicture(st, icon);
    } else {
      // The value was sent but not stored: a tick left from an earlier click would claim success.
      SetFailPicture(st, icon);
    }
    st.clock.SleepMs(300);
  } else {
    SetFailPicture(st, icon);
  }
  icon.Visible = true;
}

}  // namespace

void DumpInterpolatorRegisters(Station& st) {
  TForm1& f = st.form;
  if (f.Timer1.IsEnabled()) StopPositionMonitor(st);
  for (Image* img : {&f.Image26, &f.Image16, &f.Image19, &f.Image20, &f.Image21, &f.Image22,
                     &f.Image23, &f.Image24}) {
    img->Visible = false;
  }
  f.Memo3.ClearLines();
  for (uint32_t address = reg::kDumpFirst; address <= reg::kImageLast; ++address) {
    if (!PulseRead(st, reg::kRead8, static_cast<uint16_t>(address))) continue;
    f.Memo3.Add("reg.0x" + Hex(address, 4) + " -> " + Hex(st.pulse.PulseValue & 0xFFu, 2));
  }
  f.Memo3.GoToTextEnd();
}

void WriteAbVtop(Station& st) {
  WriteTypedRegister(st, st.form.Edit3, reg::kEdgeDistanceFilter, st.form.Image29);
}

void WriteMainFilter(Station& st) {
  WriteTypedRegister(st, st.form.Edit4, reg::kMainFilter, st.form.Image30);
}

void StoreTwoWireParameters(Station& st) {
  I2cCommandPulse(st, reg::kTwCommandStore);
  st.clock.SleepMs(300);
}

}  // namespace enc
