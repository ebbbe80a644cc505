#include "run/report.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "form/operator_words.h"
#include "form/parameter_rows.h"
#include "form/snapshot.h"
#include "rules/model_kind.h"
#include "rules/numbers.h"
#include "run/parameters.h"
#include "run/text.h"

namespace enc::run {

namespace {

using nlohmann::ordered_json;

// Indexed together with ServiceState::Channels, so the order here decides which name a channel's
// values get. A larger kCalibrationChannels without a new name would leave a null pointer at the
// end.
constexpr const char* kChannelNames[kCalibrationChannels] = {"DGAIN", "DOFFS", "DOFFC", "DPH",
                                                             "AGAIN", "AOFFS", "AOFFC"};

// One notation for register addresses everywhere: "0x8046" on the pulse link, "0x0F" on the
// two-wire bus.
std::string Address(uint32_t address, bool twoWire) {
  return "0x" + Hex(address, twoWire ? 2 : 4);
}

// The language code as the translation table names it: "EN" or "IT".
std::string LanguageCode(std::string code) {
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code;
}

ordered_json EncoderStateJson(const EncoderState& e) {
  return {{"ModelKind", ModelKindName(e.Kind)},
          {"EncoderPresent", e.EncoderPresent},
          {"ReadoutBusy", e.ReadoutBusy},
          {"PulseResolution", e.PulseResolution},
          {"CountStandard", e.CountStandard},
          {"IndexLengthCode", e.IndexLengthCode},
          {"DirectionCode", e.DirectionCode},
          {"EdgeDistanceFilter", e.EdgeDistanceFilter},
          {"FilterFrequency", e.FilterFrequency},
          {"SpeedFrequency", e.SpeedFrequency},
          {"FrequencyLimit", e.FrequencyLimit},
          {"ResolutionMicrons", e.ResolutionMicrons},
          {"TwoWireResolution", e.TwoWireResolution},
          {"MaxRpm", e.MaxRpm},
          {"Hysteresis", e.Hysteresis}};
}

// Adds to the object EncoderStateJson began, so these keys sit on the same level as the encoder's;
// a name used twice would overwrite the earlier value.
void AddKitState(const Station& st, ordered_json& w) {
  w["Position"] = st.monitor.Position;
  w["PositionShift"] = st.monitor.PositionShift;
  w["PositionOffset"] = st.monitor.PositionOffset;
  w["KitConnected"] = st.kit.KitConnected;
  w["ClockDivisor"] = st.kit.ClockDivisor;
  w["CurrentDevice"] = st.kit.CurrentDevice;
  w["LastStatus"] = st.kit.LastStatus;
  w["DeviceCount"] = st.kit.DeviceCount;
  w["HighPinValue"] = st.kit.HighPinValue;
  w["HighPinDirection"] = st.kit.HighPinDirection;
  w["PulseValue"] = st.pulse.PulseValue;
  w["CommandValue"] = st.handshake.CommandValue;
  w["PulseStatus"] = st.handshake.PulseStatus;
  w["PulseErrors"] = st.handshake.PulseErrors;
  w["ServiceMode"] = st.ServiceMode;
  w["LightTheme"] = st.LightTheme;
}

void AddServiceState(const ServiceState& sv, ordered_json& w) {
  w["ConfigStep"] = sv.ConfigStep;
  w["ConfigCursor"] = sv.ConfigCursor;
  w["FirstPassMismatch"] = sv.FirstPassMismatch;
  w["SecondPassMismatch"] = sv.SecondPassMismatch;
  w["StableTicks"] = sv.StableTicks;
  w["CalibrationFinished"] = sv.CalibrationFinished;
  w["SerialEntered"] = sv.SerialEntered;
  w["EncoderSerial"] = sv.EncoderSerial;
  w["RecordPath"] = sv.RecordPath;
  ordered_json channels = ordered_json::array();
  for (int i = 0; i < kCalibrationChannels; ++i) {
    const CalibrationChannel& c = sv.Channels[static_cast<size_t>(i)];
    channels.push_back({{"Name", kChannelNames[i]}, {"Current", c.Current}, {"Stable", c.Stable}});
  }
  w["CalibrationChannels"] = std::move(channels);
}

ordered_json StateJson(const Station& st) {
  ordered_json w = EncoderStateJson(st.enc);
  AddKitState(st, w);
  AddServiceState(st.service, w);
  // Repeats, inside the state, the value ReportJson also puts under "language"; both go through
  // LanguageCode so that they agree.
  w["Lang"] = LanguageCode(st.lang.Lang);
  w["Errors"] = st.errors;
  return w;
}

ordered_json RegistersJson(const std::map<uint16_t, uint8_t>& regs, bool twoWire) {
  // Made an object at once, so that an encoder with no registers gives {} and not null. The map is
  // sorted, so addresses come out in rising order.
  ordered_json w = ordered_json::object();
  for (const auto& [address, value] : regs) w[Address(address, twoWire)] = value;
  return w;
}

ordered_json EncoderJson(Session& s) {
  if (sim::SimPulseEncoder* pulse = s.bench->Pulse()) {
    return {{"link", "pulse"},
            {"registers", RegistersJson(pulse->Registers(), false)},
            {"stored", RegistersJson(pulse->StoredRegisters(), false)}};
  }
  if (sim::SimTwoWireEncoder* twoWire = s.bench->TwoWire()) {
    return {{"link", "two-wire"},
            {"registers", RegistersJson(twoWire->Registers(), true)},
            {"stored", RegistersJson(twoWire->StoredRegisters(), true)}};
  }
  // Neither link has a simulated encoder: the result is still an object, so a reader finds the
  // same type under the key.
  return ordered_json::object();
}

ordered_json TraceJson(const LinkTrace& trace) {
  // An array from the start: a trace without entries gives [] where a default value would give
  // null.
  ordered_json w = ordered_json::array();
  for (const TraceEntry& t : trace.entries) {
    w.push_back({{"timeUs", t.timeUs},
                 {"link", t.link},
                 {"operation", t.operation},
                 {"command", t.command},
                 {"address", Address(t.address, t.link != "pulse")},
                 {"data", t.data},
                 {"ok", t.ok}});
  }
  return w;
}

ordered_json ActionJson(const ActionResult& r) {
  ordered_json w = {{"action", r.text},
                    {"outcome", r.outcome},
                    {"icon", r.icon.empty() ? ordered_json(nullptr) : ordered_json(r.icon)},
                    {"message", r.message},
                    {"errors", r.errors},
                    {"memo1", r.memo1},
                    {"memo3", r.memo3}};
  // The key is left out for an action with no verify rows, unlike "icon", whose key stays and
  // holds null when there is none.
  if (!r.report.empty()) w["report"] = production::VerifyReportJson(r.report);
  return w;
}

// Characters a terminal shows for the text: UTF-8 continuation bytes take no column.
size_t Columns(const std::string& text) {
  // The top two bits of a continuation byte are 10, which the mask tests: "però" is five bytes,
  // and the second byte of its last letter is passed over, which leaves 4. Characters a terminal
  // draws at double width still count as one.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The verify report as a small table under its action, in the window's words.
void WriteVerifyReport(const Station& st, std::ostream& out,
                       const std::vector<production::VerifyRow>& rows) {
  if (rows.empty()) return;
  const std::string head[4] = {InLanguage(st, "parameter", "parametro"),
                               InLanguage(st, "wanted", "richiesto"),
                               InLanguage(st, "held", "letto"), "ok"};
  // Starting from the headings and taking the maximum over the rows keeps each width at least as
  // large as any cell in its column, so the unsigned subtractions in the lambda below cannot wrap.
  // Cells are measured after Printable because that is the text written.
  size_t widths[3] = {Columns(head[0]), Columns(head[1]), Columns(head[2])};
  for (const auto& row : rows) {
    widths[0] = std::max(widths[0], Columns(Printable(row.parameter)));
    widths[1] = std::max(widths[1], Columns(Printable(row.wanted)));
    widths[2] = std::max(widths[2], Columns(Printable(row.held)));
  }
  const auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d) {
    // Padding is counted in columns, since a stream width would count bytes and misalign accented
    // text. In a first column 9 wide, a name of 5 columns gets 9 - 5 + 2 = 6 spaces, and the
    // widest cell keeps 2.
    out << "    " << a << std::string(widths[0] - Columns(a) + 2, ' ') << b
        << std::string(widths[1] - Columns(b) + 2, ' ') << c
        << std::string(widths[2] - Columns(c) + 2, ' ') << d << "\n";
  };
  line(head[0], head[1], head[2], head[3]);
  for (const auto& row : rows) {
    line(Printable(row.parameter), Printable(row.wanted), Printable(row.held),
         row.ok ? "OK" : InLanguage(st, "DIFFERS", "DIVERSO"));
  }
}

// The lines of a memo, each after the memo's name as the operator knows it ("Status list").
void WriteLines(const Station& st, std::ostream& out, const char* memo,
                const std::vector<std::string>& lines, const char* indent) {
  const std::string name = ControlWords(st, memo);
  for (const auto& l : lines) out << indent << name << ": " << Printable(l) << "\n";
}

}  // namespace

// Keys appear in the order assigned below. An indent of -1 makes dump write a single line with no
// newline at its end, so a caller that wants one adds it.
std::string ReportJson(Session& s, const std::vector<ActionResult>& results) {
  const Station& st = *s.st;
  ordered_json w;
  w["schemaVersion"] = kReportSchemaVersion;
  w["caption"] = st.form.Form1.Text;
  w["language"] = LanguageCode(st.lang.Lang);
  w["parameters"] = ParametersJson(s);
  w["controls"] = ControlsSnapshot(st.form);
  w["state"] = StateJson(st);
  w["actions"] = ordered_json::array();
  for (const auto& r : results) w["actions"].push_back(ActionJson(r));
  // EncoderJson reads the simulation bench, so a session on a real kit has no such key; the trace
  // key likewise depends on its option.
  if (s.Simulated()) w["encoder"] = EncoderJson(s);
  if (s.options.trace) w["trace"] = TraceJson(st.trace);
  // Typed fields and serial numbers may hold bytes that are no text: JSON must be UTF-8.
  return w.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteSummary(Session& s, const std::vector<std::string>& startupLog,
                  const std::vector<ActionResult>& results, std::ostream& out) {
  const Station& st = *s.st;
  const TForm1& f = st.form;
  const auto say = [&st](const char* english, const char* italian) {
    return InLanguage(st, english, italian);
  };
  out << "Kit: "
      << (st.kit.KitConnected ? say("connected", "connesso") : say("not connected", "non connesso"))
      << " (" << st.kit.driver->Name() << say(", clock divisor ", ", divisore del clock ")
      << st.kit.ClockDivisor << ")\n";
  out << "Encoder: " << Printable(f.ComboBox1.SelectedText());
  if (!Family(st).Offered()) {
    out << say(", not connected", ", non connesso") << "\n";
  } else {
    // The family in the operator's words only: its design name is for the JSON state.
    out << (st.enc.EncoderPresent ? say(", answered", ", ha risposto")
                                  : say(", did not answer", ", non ha risposto"))
        << "\n";
  }
  // The parameters as the page shows them, once the encoder is connected and its page shown.
  if (st.enc.EncoderPresent && (f.Panel1.Visible || f.Panel2.Visible)) {
    out << say("Parameters:", "Parametri:") << "\n";
    // Each parameter field that holds a value (the button that sets the index position holds none).
    for (const ParameterRow& row : ParameterRows()) {
      const Control* value = f.Find(row.field);
      if (value->Kind() != ControlKind::Edit && value->Kind() != ControlKind::ComboBox) continue;
      if (!value->Visible) continue;
      const std::string text = value->Kind() == ControlKind::ComboBox
                                   ? static_cast<const ComboBox*>(value)->SelectedText()
                                   : value->Text;
      out << "  " << Printable(ControlWords(st, *value)) << ": " << Printable(text) << "\n";
    }
    out << say("Status: ", "Stato: ")
        << (f.Label9.Visible ? Printable(f.Label9.Text) : std::string("-"));
    if (f.Image14.Visible) out << " (" << OutcomeWords(st, ToldWord(f.Image14.told)) << ")";
    out << "\n";
    out << say("Position: ", "Posizione: ") << Printable(f.Edit1.Text) << "\n";
  }
  if (results.empty()) {
    WriteLines(st, out, "Memo3", startupLog, "  ");
    WriteLines(st, out, "Memo1", f.Memo1.Lines, "  ");
  }
  if (s.options.trace) {
    out << "Trace:\n";
    for (const TraceEntry& t : st.trace.entries) {
      const std::string micros = std::to_string(1000 + t.timeUs % 1000).substr(1);
      out << "  " << t.timeUs / 1000 << "." << micros << " ms " << t.link << " " << t.operation
          << " 0x" << Hex(t.command, 2) << " 0x" << Hex(t.address, t.link == "pulse" ? 4 : 2)
          << " 0x" << Hex(t.data, 2) << (t.ok ? "" : " failed") << "\n";
    }
  }
  // Each action as the operator names it ("Connect encoder: ok"); the command line's words and the
  // icons' names are in the JSON output.
  if (!results.empty()) out << say("Actions:", "Azioni:") << "\n";
  for (const auto& r : results) {
    out << "  " << Printable(r.words.empty() ? r.text : r.words) << ": "
        << OutcomeWords(st, r.outcome);
    if (!r.message.empty()) out << " - " << Printable(r.message);
    out << "\n";
    WriteVerifyReport(st, out, r.report);
    WriteLines(st, out, "Memo1", r.memo1, "    ");
    WriteLines(st, out, "Memo3", r.memo3, "    ");
  }
}

}  // namespace enc::run
