// Encoder status: the summary on the parameter page, the flag list on the diagnostics page, and
// clearing the flags.
#include "links/handshake.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"
#include "params/parameters.h"
#include "ui/station.h"

namespace enc {

namespace {

struct FlagText {
  int bit;
  const char* text;
};

constexpr FlagText kStatusFlags[] = {
    {0, "SP_0 - adcof"}, {1, "SP_1 - adcuf"},  {2, "SP_2 - adapt"},
    {3, "SP_3 - vtop"},  {4, "SP_4 - ospeed"}, {5, "SP_5 - fatal"},
    {6, "SP_6 - lag"},   {7, "SP_7 - ab"},     {11, "SP_11 - xtal"},
};
constexpr FlagText kErrorFlags[] = {
    {0, "EE_0 - timeout"}, {1, "EE_1 - stuck"}, {2, "EE_2 - id"},
    {3, "EE_3 - cfg"},     {4, "EE_4 - par0"},  {5, "EE_5 - par1"},
    {6, "EE_6 - base"},    {7, "EE_7 - lut"},   {8, "EE_8 - mode"},
};
// Bit 0 of register 0x12 is the good state: its line shows when it is 0.
constexpr FlagText kIcStatusFlags[] = {
    {0, "ic_st_0 - posok"}, {1, "ic_st_1 - errs"}, {2, "ic_st_2 - errp"}};
constexpr FlagText kMicroErrorFlags[] = {
    {0, "\u00B5C_err_0 - SPI"},      {1, "\u00B5C_err_1 - ABZ"},
    {2, "\u00B5C_err_2 - I2C add"},  {3, "\u00B5C_err_3 - I2C reg"},
    {4, "\u00B5C_err_4 - TMO task"}, {5, "\u00B5C_err_5 - power up"},
    {6, "\u00B5C_err_6 - ADSSI"},    {7, "\u00B5C_err_7 - POSOK timeout"},
};
constexpr FlagText kMicroStatusFlags[] = {
    {0, "\u00B5C_st_0 - busy"}, {1, "\u00B5C_st_1 - error"}, {2, "\u00B5C_st_2 - ic_err_pin"}};

constexpr uint16_t kStatusMask = 0x08FF;
constexpr uint16_t kErrorMask = 0x01FF;

template <size_t N>
void ListFlags(Memo& memo, const FlagText (&table)[N], uint32_t word, uint32_t listedWhenZero = 0) {
  for (const FlagText& flag : table) {
    const bool set = ((word >> flag.bit) & 1u) != 0;
    const bool listedInverse = ((listedWhenZero >> flag.bit) & 1u) != 0;
    if (set != listedInverse) memo.Add(flag.text);
  }
}

void AddAdviceFooter(Station& st) {
  Memo& memo = st.form.Memo1;
  memo.Add("   ");
  memo.Add(st.form.Label13.Text);
  memo.Add("   ");
  memo.GoToTextEnd();
}

void ShowSummary(Station& st, bool warning) {
  TForm1& f = st.form;
  const Label& word = warning ? f.Label14 : f.Label12;
  if (warning) {
    SetWarningPicture(st, f.Image14);
  } else {
    SetOkPicture(st, f.Image14);
  }
  f.Label9.Text = word.Text;
  f.Memo1.Add(word.Text);
}

void ReadPulseStatus(Station& st) {
  TForm1& f = st.form;
  f.Label9.Visible = false;
  st.clock.SleepMs(300);
  const bool statusRead = PulseRead(st, reg::kRead16, reg::kStatusWord);
  if (statusRead) st.handshake.PulseStatus = st.pulse.PulseValue;
  const bool errorsRead = PulseRead(st, reg::kRead16, reg::kErrorWord);
  if (errorsRead) st.handshake.PulseErrors = st.pulse.PulseValue;
  if (!statusRead || !errorsRead) return;
  const bool warning =
      (st.handshake.PulseStatus & kStatusMask) != 0 || (st.handshake.PulseErrors & kErrorMask) != 0;
  ShowSummary(st, warning);
  if (warning) ListPulseStatusBits(st);
  f.Label9.Visible = true;
  f.Memo1.GoToTextEnd();
}

void ReadTwoWireStatus(Station& st) {
  bool chain = true;
  for (uint8_t r : {reg::kTwStatus, reg::kTwErrors, reg::kTwStatusErrors}) {
    if (chain) chain = I2cSelect(st, r);
    if (chain) chain = I2cReadByte(st, r);
  }
  if (!chain) return;
  const auto& img = st.twoWire.TwoWireImage;
  const bool ok = (img[reg::kTwStatus] & 0x07) == 1 && img[reg::kTwErrors] == 0 &&
                  (img[reg::kTwStatusErrors] & 0x07) == 0;
  ShowSummary(st, !ok);
  if (!ok) ListTwoWireStatusBits(st);
  st.form.Label9.Visible = true;
  st.form.Memo1.GoToTextEnd();
}

}  // namespace

void ReadEncoderStatus(Station& st) {
  TForm1& f = st.form;
  if (f.Timer1.IsEnabled()) {
    st.remembered.status = true;
    StopPositionMonitor(st);
  }
  HideConfirmationIcons(st);
  SetFailPicture(st, f.Image14);
  f.Memo1.ClearLines();
  if (IsPulseKind(st.enc.Kind)) ReadPulseStatus(st);
  if (IsTwoWireKind(st.enc.Kind)) ReadTwoWireStatus(st);
  f.Image14.Visible = true;
  if (st.remembered.status) {
    st.remembered.status = false;
    StartPositionMonitor(st);
  }
}

void ListPulseStatusBits(Station& st) {
  ListFlags(st.form.Memo1, kStatusFlags, st.handshake.PulseStatus);
  ListFlags(st.form.Memo1, kErrorFlags, st.handshake.PulseErrors);
  AddAdviceFooter(st);
}

void ListTwoWireStatusBits(Station& st) {
  const auto& img = st.twoWire.TwoWireImage;
  ListFlags(st.form.Memo1, kIcStatusFlags, img[reg::kTwStatus], 0x01);
  ListFlags(st.form.Memo1, kMicroErrorFlags, img[reg::kTwErrors]);
  ListFlags(st.form.Memo1, kMicroStatusFlags, img[reg::kTwStatusErrors]);
  AddAdviceFooter(st);
}

void ClearEncoderError(Station& st) {
  TForm1& f = st.form;
  if (f.Timer1.IsEnabled()) {
    st.remembered.clearError = true;
    StopPositionMonitor(st);
  }
  HideConfirmationIcons(st);
  if (IsPulseKind(st.enc.Kind)) ClearStatusWords(st);
  if (IsTwoWireKind(st.enc.Kind)) {
    auto& img = st.twoWire.TwoWireImage;
    // The flags as the last status read left them; the rewrite clears the image.
    const uint8_t errors = img[reg::kTwErrors];
    const uint8_t status = img[reg::kTwStatusErrors];
    if (img[reg::kTwStatus] != 0) RewriteWithParity(st);
    if (errors != 0) I2cWriteByteStop(st, reg::kTwErrors, errors);
    if (status != 0) I2cWriteByte(st, reg::kTwStatusErrors, status & 0x07);
    st.clock.SleepMs(300);
    I2cCommandPulse(st, reg::kTwCommandStore);
  }
  st.clock.SleepMs(300);
  ReadEncoderStatus(st);
  if (st.remembered.clearError) {
    st.remembered.clearError = false;
    StartPositionMonitor(st);
  }
}

bool RewriteWithParity(Station& st) {
  if (!I2cSelect(st, reg::kTwFirstParam)) return false;
  auto& img = st.twoWire.TwoWireImage;
  img.fill(0);
  for (int r = reg::kTwFirstParam; r <= reg::kTwLastParity; ++r) {
    I2cSelect(st, static_cast<uint8_t>(r));
    I2cReadByte(st, static_cast<uint8_t>(r));
  }
  bool ok = false;
  for (int r = reg::kTwFirstParam; r <= reg::kTwLastParity; ++r) {
    ok = I2cWriteByte(st, static_cast<uint8_t>(r), SetParityBit(img[static_cast<size_t>(r)]));
  }
  return ok;
}

}  // namespace enc
