// Encoder status: the summary on the parameter page, the flag list on the diagnostics page, and
// clearing the flags.
#include <string>
#include <utility>
#include <vector>

#include "form/station.h"
#include "links/handshake.h"
#include "links/link_reasons.h"
#include "links/pulse_link.h"
#include "links/registers.h"
#include "links/two_wire.h"
#include "monitor/monitor.h"

namespace enc {

namespace {

// One row of a flag table: the bit's position in its word and the line the memo shows for it. A
// bit without a row is never listed, even when it is set.
struct FlagText {
  int bit;
  const char* text;
};

// Bits 8 to 10 have no row, so bit 11 follows bit 7. kStatusMask covers the same bits.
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

// The masks decide whether a warning shows, the tables decide what it lists, so the two must cover
// the same bits: 0x08FF is bits 0 to 7 and 11, 0x01FF is bits 0 to 8. A bit in a mask only would
// raise a warning that names no flag.
constexpr uint16_t kStatusMask = 0x08FF;
constexpr uint16_t kErrorMask = 0x01FF;

// Adds the text of each flag whose bit differs from its bit in listedWhenZero, in table order.
// With listedWhenZero 0x01, a word of 0x01 lists nothing, 0x00 lists bit 0, and 0x03 lists bit 1
// only.
template <size_t N>
void ListFlags(std::vector<std::string>& lines, const FlagText (&table)[N], uint32_t word,
               uint32_t listedWhenZero = 0) {
  for (const FlagText& flag : table) {
    const bool set = ((word >> flag.bit) & 1u) != 0;
    const bool listedInverse = ((listedWhenZero >> flag.bit) & 1u) != 0;
    if (set != listedInverse) lines.emplace_back(flag.text);
  }
}

// Works from the words kept in st.handshake and reads nothing from the encoder, so the lines are
// as old as the last successful read of each word.
std::vector<std::string> PulseFlagLines(const Station& st) {
  std::vector<std::string> lines;
  ListFlags(lines, kStatusFlags, st.handshake.PulseStatus);
  ListFlags(lines, kErrorFlags, st.handshake.PulseErrors);
  return lines;
}

std::vector<std::string> TwoWireFlagLines(const Station& st) {
  const auto& img = st.twoWire.TwoWireImage;
  std::vector<std::string> lines;
  ListFlags(lines, kIcStatusFlags, img[reg::kTwStatus], 0x01);
  ListFlags(lines, kMicroErrorFlags, img[reg::kTwErrors]);
  ListFlags(lines, kMicroStatusFlags, img[reg::kTwStatusErrors]);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : ", ") + line;
  return text;
}

// Every link other than TwoWire falls to the pulse words here, including a family that has no
// link.
std::string RaisedFlags(const Station& st) {
  return Joined(Family(st).link == FamilyLink::TwoWire ? TwoWireFlagLines(st)
                                                       : PulseFlagLines(st));
}

// The flags raised, as the reason of the warning picture.
Reason FlagsRaised(const Station& st) {
  const std::string flags = RaisedFlags(st);
  return {"the encoder reports status flags: " + flags,
          "l'encoder segnala flag di stato: " + flags};
}

void AddAdviceFooter(Station& st) {
  Memo& memo = st.form.Memo1;
  memo.Add("   ");
  memo.Add(st.form.Label13.Text);
  memo.Add("   ");
  memo.GoToTextEnd();
}

// The flag words or the register image must be stored before this runs, because the warning's
// reason is built from them. Label9 and the memo get the same word, taken from Label14 for a
// warning and Label12 otherwise.
void ShowSummary(Station& st, bool warning) {
  TForm1& f = st.form;
  const Label& word = warning ? f.Label14 : f.Label12;
  if (warning) {
    SetWarningPicture(st, f.Image14);
    ExplainOutcome(st, f.Image14, FlagsRaised(st));
  } else {
    SetOkPicture(st, f.Image14);
  }
  f.Label9.Text = word.Text;
  f.Memo1.Add(word.Text);
}

// Reads both words even when the first read fails. Each word is stored only when its own read
// succeeded, so a failed one keeps its earlier value. On failure Label9 stays hidden and the
// caller explains the picture.
bool ReadPulseStatus(Station& st) {
  TForm1& f = st.form;
  f.Label9.Visible = false;
  st.clock.SleepMs(300);
  const bool statusRead = PulseRead(st, reg::kRead16, reg::kStatusWord);
  if (statusRead) st.handshake.PulseStatus = st.pulse.PulseValue;
  const bool errorsRead = PulseRead(st, reg::kRead16, reg::kErrorWord);
  if (errorsRead) st.handshake.PulseErrors = st.pulse.PulseValue;
  if (!statusRead || !errorsRead) return false;
  const bool warning =
      (st.handshake.PulseStatus & kStatusMask) != 0 || (st.handshake.PulseErrors & kErrorMask) != 0;
  ShowSummary(st, warning);
  // Comes after ShowSummary so that the summary word stands above the flags in the memo.
  if (warning) ListPulseStatusBits(st);
  f.Label9.Visible = true;
  f.Memo1.GoToTextEnd();
  return true;
}

bool ReadTwoWireStatus(Station& st) {
  bool chain = true;
  // The first select or read that fails ends the chain: the later registers are not touched and
  // keep their earlier bytes in the image.
  for (uint8_t r : {reg::kTwStatus, reg::kTwErrors, reg::kTwStatusErrors}) {
    if (chain) chain = I2cSelect(st, r);
    if (chain) chain = I2cReadByte(st, r);
  }
  // No summary word of an earlier read stays beside the failure picture.
  if (!chain) {
    st.form.Label9.Visible = false;
    return false;
  }
  const auto& img = st.twoWire.TwoWireImage;
  // The low three bits of the status register must be exactly 001, the good bit set and both error
  // bits clear. 0x00 and 0x03 both warn, while 0x09 passes because bit 3 is masked off. The error
  // register has no mask: all eight of its bits have a row.
  const bool ok = (img[reg::kTwStatus] & 0x07) == 1 && img[reg::kTwErrors] == 0 &&
                  (img[reg::kTwStatusErrors] & 0x07) == 0;
  ShowSummary(st, !ok);
  if (!ok) ListTwoWireStatusBits(st);
  st.form.Label9.Visible = true;
  st.form.Memo1.GoToTextEnd();
  return true;
}

// The flags are still raised after a clear: the clear did not do its job. A failure of the clearing
// itself is the likely cause, so it goes first.
void ShowFlagsKept(Station& st, const Reason& clearing) {
  const std::string flags = RaisedFlags(st);
  Reason why{"the status flags did not clear: " + flags,
             "i flag di stato non si sono azzerati: " + flags};
  if (!clearing.Empty()) {
    why.en = clearing.en + "; " + why.en;
    why.it = clearing.it + "; " + why.it;
  }
  ShowFailure(st, st.form.Image14, why);
}

}  // namespace

bool ReadEncoderStatus(Station& st) {
  TForm1& f = st.form;
  if (f.Timer1.IsEnabled()) {
    st.remembered.status = true;
    StopPositionMonitor(st);
  }
  HideConfirmationIcons(st);
  SetFailPicture(st, f.Image14);
  f.Memo1.ClearLines();
  // The status read explains its own picture; a failure of the caller's earlier step stays the
  // kit's latest for the caller's icon.
  const FamilyLink link = Family(st).link;
  const Result<> read = InnerKitStep(
      st.kit,
      [&] {
        if (link == FamilyLink::PulseLink) return ReadPulseStatus(st);
        if (link == FamilyLink::TwoWire) return ReadTwoWireStatus(st);
        return false;
      },
      link == FamilyLink::None ? reason::NotConnected() : Reason{});
  const bool answered = read.Ok();
  if (!answered) ExplainOutcome(st, f.Image14, read.Why());
  f.Image14.Visible = true;
  if (st.remembered.status) {
    st.remembered.status = false;
    StartPositionMonitor(st);
  }
  return answered;
}

void ListPulseStatusBits(Station& st) {
  for (const std::string& line : PulseFlagLines(st)) st.form.Memo1.Add(line);
  AddAdviceFooter(st);
}

void ListTwoWireStatusBits(Station& st) {
  for (const std::string& line : TwoWireFlagLines(st)) st.form.Memo1.Add(line);
  AddAdviceFooter(st);
}

void ClearEncoderError(Station& st) {
  TForm1& f = st.form;
  if (f.Timer1.IsEnabled()) {
    st.remembered.clearError = true;
    StopPositionMonitor(st);
  }
  HideConfirmationIcons(st);
  // Every write of the clear is made, also past one that failed; the latest failure explains
  // flags that stay raised.
  const Result<> clearing = KitOperation(st.kit, [&] {
    if (Family(st).link == FamilyLink::PulseLink) ClearStatusWords(st);
    if (Family(st).link == FamilyLink::TwoWire) {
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
  });
  st.clock.SleepMs(300);
  ReadEncoderStatus(st);
  if (f.Image14.told == Told::Warning) ShowFlagsKept(st, clearing.Why());
  if (st.remembered.clearError) {
    st.remembered.clearError = false;
    StartPositionMonitor(st);
  }
}

// Reads the whole parameter range into an emptied image, then writes each byte back through
// SetParityBit. When the first select fails it returns before the image is emptied, so the earlier
// bytes survive.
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
