/*
 * Renders a Session and its action results in two forms: ReportJson builds one compact JSON
 * document, and WriteSummary prints indented text to a stream. Both read the Station behind the
 * session and get the ActionResult list from the caller. The helpers in the unnamed namespace
 * build one branch of the JSON or one block of the text. An ordered_json keeps keys in insertion
 * order, so the order of the statements is the order of the output. Action texts enter the JSON as
 * they are and are repaired when it is dumped, while the text form passes them through Printable.
 */
#include "cli/report.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/parameters.h"
#include "cli/text.h"
#include "form/snapshot.h"
#include "rules/model_kind.h"
#include "rules/numbers.h"

namespace enc::cli {

namespace {

using nlohmann::ordered_json;

// Index i here must name channel i of ServiceState::Channels, because AddServiceState pairs them
// by position. If kCalibrationChannels grew past seven, the extra entries would be null pointers
// and the code would still compile.
constexpr const char* kChannelNames[kCalibrationChannels] = {"DGAIN", "DOFFS", "DOFFC", "DPH",
                                                             "AGAIN", "AOFFS", "AOFFC"};

// One notation for register addresses everywhere: "0x8046" on the pulse link, "0x0F" on the
// two-wire bus.
std::string Address(uint32_t address, bool twoWire) {
  return "0x" + Hex(address, twoWire ? 2 : 4);
}

// The language code as the translation table names it: "EN" or "IT".
std::string LanguageCode(std::string code) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F are where char is signed. The code is taken by value, so the station's own
  // string keeps its case.
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code;
}

// The braces become a JSON object only because each inner pair starts with a string; one entry
// without a string key would turn the whole value into an array. StateJson relies on getting an
// object, since it goes on adding keys to it.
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

// Adds to the object it is given. Assigning a key that exists replaces its value, so these names
// must differ from those of EncoderStateJson and AddServiceState, which share the same flat
// object.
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
  // Starting from array() keeps this a JSON array whatever the loop adds; a default ordered_json
  // would be null until the first push_back.
  ordered_json channels = ordered_json::array();
  for (int i = 0; i < kCalibrationChannels; ++i) {
    const CalibrationChannel& c = sv.Channels[static_cast<size_t>(i)];
    channels.push_back({{"Name", kChannelNames[i]}, {"Current", c.Current}, {"Stable", c.Stable}});
  }
  w["CalibrationChannels"] = std::move(channels);
}

// Puts the encoder, kit and service values side by side in one object, without nesting.
// EncoderStateJson has to come first because it creates the object that the other two extend.
ordered_json StateJson(const Station& st) {
  ordered_json w = EncoderStateJson(st.enc);
  AddKitState(st, w);
  AddServiceState(st.service, w);
  w["Lang"] = LanguageCode(st.lang.Lang);
  w["Errors"] = st.errors;
  return w;
}

// The keys come out in ascending address order, as std::map iterates. Starting from object() makes
// an empty register map print as {} and not as null.
ordered_json RegistersJson(const std::map<uint16_t, uint8_t>& regs, bool twoWire) {
  ordered_json w = ordered_json::object();
  for (const auto& [address, value] : regs) w[Address(address, twoWire)] = value;
  return w;
}

// Dereferences s.bench at once; ReportJson calls it only when s.Simulated() holds. The pulse
// encoder is asked for first, then the two-wire one, and a bench with neither gives an empty
// object.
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
  return ordered_json::object();
}

ordered_json TraceJson(const LinkTrace& trace) {
  ordered_json w = ordered_json::array();
  for (const TraceEntry& t : trace.entries) {
    // Only the address becomes hex text. An entry whose link is not "pulse" gets the two-digit
    // form, so the comparison must match the link name used in the trace exactly.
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
  // An empty icon is written as null, so the key is present for every action. Both branches are
  // wrapped in ordered_json because the conditional operator needs one common type.
  ordered_json w = {{"action", r.text},
                    {"outcome", r.outcome},
                    {"icon", r.icon.empty() ? ordered_json(nullptr) : ordered_json(r.icon)},
                    {"message", r.message},
                    {"errors", r.errors},
                    {"memo1", r.memo1},
                    {"memo3", r.memo3}};
  // Unlike icon, the report key is left out when there are no rows, so readers must treat it as
  // optional.
  if (!r.report.empty()) w["report"] = production::VerifyReportJson(r.report);
  return w;
}

// The verify report as a small table under its action.
void WriteVerifyReport(std::ostream& out, const std::vector<production::VerifyRow>& rows) {
  if (rows.empty()) return;
  // The starting widths are the lengths of the headings "parameter", "wanted" and "held", so a
  // column is never narrower than its heading.
  size_t widths[3] = {9, 6, 4};
  for (const auto& row : rows) {
    widths[0] = std::max(widths[0], Printable(row.parameter).size());
    widths[1] = std::max(widths[1], Printable(row.wanted).size());
    widths[2] = std::max(widths[2], Printable(row.held).size());
  }
  // Pads each cell to its column width plus two spaces: "1024" in a column of 6 gets 6 - 4 + 2 = 4
  // spaces. The sizes are unsigned, so a cell wider than its column could wrap to a huge count.
  // That is why the widths are measured on the same Printable text that is printed.
  const auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d) {
    out << "    " << a << std::string(widths[0] - a.size() + 2, ' ') << b
        << std::string(widths[1] - b.size() + 2, ' ') << c
        << std::string(widths[2] - c.size() + 2, ' ') << d << "\n";
  };
  line("parameter", "wanted", "held", "ok");
  for (const auto& row : rows) {
    line(Printable(row.parameter), Printable(row.wanted), Printable(row.held),
         row.ok ? "OK" : "DIFFERS");
  }
}

void WriteLines(std::ostream& out, const char* memo, const std::vector<std::string>& lines,
                const char* indent) {
  for (const auto& l : lines) out << indent << memo << ": " << Printable(l) << "\n";
}

}  // namespace

// The encoder key appears only for a simulated session and the trace key only when tracing was
// asked for; the other top-level keys are written every time, with actions as an empty array when
// nothing ran.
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
  if (s.Simulated()) w["encoder"] = EncoderJson(s);
  if (s.options.trace) w["trace"] = TraceJson(st.trace);
  // Typed fields and serial numbers may hold bytes that are no text: JSON must be UTF-8.
  return w.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteSummary(Session& s, const std::vector<std::string>& startupLog,
                  const std::vector<ActionResult>& results, std::ostream& out) {
  const Station& st = *s.st;
  const TForm1& f = st.form;
  out << "Kit: " << (st.kit.KitConnected ? "connected" : "not connected") << " ("
      << st.kit.driver->Name() << ", clock divisor " << st.kit.ClockDivisor << ")\n";
  out << "Encoder: " << Printable(f.ComboBox1.SelectedText());
  // With KindNone there is no model name worth printing, so the line ends here; otherwise
  // EncoderPresent decides between answered and did not answer.
  if (st.enc.Kind == ModelKind::KindNone) {
    out << ", not connected\n";
  } else {
    out << " -> " << ModelKindName(st.enc.Kind)
        << (st.enc.EncoderPresent ? ", answered" : ", did not answer") << "\n";
  }
  // The parameters as the page shows them, once the encoder is connected and its page shown.
  if (st.enc.EncoderPresent && (f.Panel1.Visible || f.Panel2.Visible)) {
    // Each row pairs a caption with the control that holds its value. The visibility of the value
    // control alone decides whether the row is printed.
    const std::pair<const Control*, const Control*> rows[] = {
        {&f.Label4, &f.Edit2},     {&f.Label33, &f.Edit7},     {&f.Label5, &f.ComboBox3},
        {&f.Label6, &f.ComboBox4}, {&f.Label16, &f.ComboBox5}, {&f.Label17, &f.ComboBox6},
        {&f.Label40, &f.Edit6},
    };
    out << "Parameters:\n";
    for (const auto& [label, value] : rows) {
      if (!value->Visible) continue;
      // A combo box gives its value through SelectedText, other controls through Text. Kind() must
      // be tested before the cast, because static_cast checks nothing at run time.
      const std::string text = value->Kind() == ControlKind::ComboBox
                                   ? static_cast<const ComboBox*>(value)->SelectedText()
                                   : value->Text;
      out << "  " << Printable(label->Text) << " " << Printable(text) << "\n";
    }
    out << "Status: " << (f.Label9.Visible ? Printable(f.Label9.Text) : std::string("-"));
    if (f.Image14.Visible) out << " (" << PictureName(f.Image14.Pic) << ")";
    out << "\n";
    out << "Position: " << Printable(f.Edit1.Text) << "\n";
  }
  // The start-up log and the current Memo1 are shown only when there are no action results;
  // otherwise each action prints its own memo lines below.
  if (results.empty()) {
    WriteLines(out, "Memo3", startupLog, "  ");
    WriteLines(out, "Memo1", f.Memo1.Lines, "  ");
  }
  if (s.options.trace) {
    out << "Trace:\n";
    for (const TraceEntry& t : st.trace.entries) {
      // Adding 1000 and dropping the first digit pads the fraction to three digits: for timeUs
      // 12045, 45 becomes "1045", then "045", and the line shows 12.045 ms.
      const std::string micros = std::to_string(1000 + t.timeUs % 1000).substr(1);
      out << "  " << t.timeUs / 1000 << "." << micros << " ms " << t.link << " " << t.operation
          << " 0x" << Hex(t.command, 2) << " 0x" << Hex(t.address, t.link == "pulse" ? 4 : 2)
          << " 0x" << Hex(t.data, 2) << (t.ok ? "" : " failed") << "\n";
    }
  }
  // Icon and message are printed only when set, and the verify table comes before the memo lines.
  for (const auto& r : results) {
    out << "Action " << Printable(r.text) << ": " << r.outcome;
    if (!r.icon.empty()) out << " (" << r.icon << ")";
    if (!r.message.empty()) out << " - " << Printable(r.message);
    out << "\n";
    WriteVerifyReport(out, r.report);
    WriteLines(out, "Memo1", r.memo1, "    ");
    WriteLines(out, "Memo3", r.memo3, "    ");
  }
}

}  // namespace enc::cli
