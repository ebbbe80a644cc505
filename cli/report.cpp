#include "cli/report.h"

#include <algorithm>
#include <map>

#include "cli/text.h"
#include "form/json.h"
#include "form/snapshot.h"
#include "rules/model_kind.h"
#include "rules/numbers.h"

namespace enc::cli {

namespace {

constexpr const char* kChannelNames[kCalibrationChannels] = {"DGAIN", "DOFFS", "DOFFC", "DPH",
                                                             "AGAIN", "AOFFS", "AOFFC"};

void WriteStrings(JsonWriter& w, const std::vector<std::string>& lines) {
  w.BeginArray();
  for (const auto& l : lines) w.String(l);
  w.EndArray();
}

void WriteState(const Station& st, JsonWriter& w) {
  const EncoderState& e = st.enc;
  w.BeginObject();
  w.Key("ModelKind").String(ModelKindName(e.Kind));
  w.Key("EncoderPresent").Bool(e.EncoderPresent);
  w.Key("ReadoutBusy").Bool(e.ReadoutBusy);
  w.Key("PulseResolution").Int(e.PulseResolution);
  w.Key("CountStandard").Int(e.CountStandard);
  w.Key("IndexLengthCode").Int(e.IndexLengthCode);
  w.Key("DirectionCode").Int(e.DirectionCode);
  w.Key("EdgeDistanceFilter").Int(e.EdgeDistanceFilter);
  w.Key("FilterFrequency").Int(e.FilterFrequency);
  w.Key("SpeedFrequency").Int(e.SpeedFrequency);
  w.Key("FrequencyLimit").Int(e.FrequencyLimit);
  w.Key("ResolutionMicrons").Double(e.ResolutionMicrons);
  w.Key("TwoWireResolution").Int(e.TwoWireResolution);
  w.Key("MaxRpm").Int(e.MaxRpm);
  w.Key("Hysteresis").Int(e.Hysteresis);

  w.Key("Position").Int(st.monitor.Position);
  w.Key("PositionShift").Int(st.monitor.PositionShift);
  w.Key("PositionOffset").Int(st.monitor.PositionOffset);

  w.Key("KitConnected").Bool(st.kit.KitConnected);
  w.Key("ClockDivisor").Int(st.kit.ClockDivisor);
  w.Key("CurrentDevice").Int(st.kit.CurrentDevice);
  w.Key("LastStatus").Int(st.kit.LastStatus);
  w.Key("DeviceCount").Int(st.kit.DeviceCount);
  w.Key("HighPinValue").Int(st.kit.HighPinValue);
  w.Key("HighPinDirection").Int(st.kit.HighPinDirection);

  w.Key("PulseValue").Int(st.pulse.PulseValue);
  w.Key("CommandValue").Int(st.handshake.CommandValue);
  w.Key("PulseStatus").Int(st.handshake.PulseStatus);
  w.Key("PulseErrors").Int(st.handshake.PulseErrors);

  w.Key("ServiceMode").Bool(st.ServiceMode);
  w.Key("LightTheme").Bool(st.LightTheme);

  const ServiceState& sv = st.service;
  w.Key("ConfigStep").Int(sv.ConfigStep);
  w.Key("ConfigCursor").Int(sv.ConfigCursor);
  w.Key("FirstPassMismatch").Bool(sv.FirstPassMismatch);
  w.Key("SecondPassMismatch").Bool(sv.SecondPassMismatch);
  w.Key("StableTicks").Int(sv.StableTicks);
  w.Key("CalibrationFinished").Bool(sv.CalibrationFinished);
  w.Key("SerialEntered").Bool(sv.SerialEntered);
  w.Key("EncoderSerial").String(sv.EncoderSerial);
  w.Key("RecordPath").String(sv.RecordPath);
  w.Key("CalibrationChannels").BeginArray();
  for (int i = 0; i < kCalibrationChannels; ++i) {
    const CalibrationChannel& c = sv.Channels[static_cast<size_t>(i)];
    w.BeginObject();
    w.Key("Name").String(kChannelNames[i]);
    w.Key("Current").Int(c.Current);
    w.Key("Stable").Bool(c.Stable);
    w.EndObject();
  }
  w.EndArray();

  w.Key("Lang").String(st.lang.Lang);
  w.Key("Errors");
  WriteStrings(w, st.errors);
  w.EndObject();
}

void WriteRegisters(JsonWriter& w, const std::map<uint16_t, uint8_t>& regs, int digits) {
  w.BeginObject();
  for (const auto& [address, value] : regs) w.Key(Hex(address, digits)).Int(value);
  w.EndObject();
}

void WriteEncoder(Session& s, JsonWriter& w) {
  w.BeginObject();
  if (sim::SimPulseEncoder* pulse = s.bench->Pulse()) {
    w.Key("link").String("pulse");
    w.Key("registers");
    WriteRegisters(w, pulse->Registers(), 4);
    w.Key("stored");
    WriteRegisters(w, pulse->StoredRegisters(), 4);
  } else if (sim::SimTwoWireEncoder* twoWire = s.bench->TwoWire()) {
    w.Key("link").String("two-wire");
    w.Key("registers");
    WriteRegisters(w, twoWire->Registers(), 2);
    w.Key("stored");
    WriteRegisters(w, twoWire->StoredRegisters(), 2);
  }
  w.EndObject();
}

void WriteTrace(const LinkTrace& trace, JsonWriter& w) {
  w.BeginArray();
  for (const TraceEntry& t : trace.entries) {
    w.BeginObject();
    w.Key("timeUs").Int(t.timeUs);
    w.Key("link").String(t.link);
    w.Key("operation").String(t.operation);
    w.Key("command").Int(t.command);
    w.Key("address").Int(t.address);
    w.Key("data").Int(t.data);
    w.Key("ok").Bool(t.ok);
    w.EndObject();
  }
  w.EndArray();
}

void WriteAction(const ActionResult& r, JsonWriter& w) {
  w.BeginObject();
  w.Key("action").String(r.text);
  w.Key("outcome").String(r.outcome);
  if (r.icon.empty()) {
    w.Key("icon").Null();
  } else {
    w.Key("icon").String(r.icon);
  }
  w.Key("message").String(r.message);
  w.Key("errors");
  WriteStrings(w, r.errors);
  w.Key("memo1");
  WriteStrings(w, r.memo1);
  w.Key("memo3");
  WriteStrings(w, r.memo3);
  if (!r.report.empty()) {
    w.Key("report").BeginArray();
    for (const production::VerifyRow& row : r.report) {
      w.BeginObject();
      w.Key("parameter").String(row.parameter);
      w.Key("wanted").String(row.wanted);
      w.Key("held").String(row.held);
      w.Key("ok").Bool(row.ok);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

// The verify report as a small table under its action.
void WriteVerifyReport(std::ostream& out, const std::vector<production::VerifyRow>& rows) {
  if (rows.empty()) return;
  size_t widths[3] = {9, 6, 4};
  for (const auto& row : rows) {
    widths[0] = std::max(widths[0], Printable(row.parameter).size());
    widths[1] = std::max(widths[1], Printable(row.wanted).size());
    widths[2] = std::max(widths[2], Printable(row.held).size());
  }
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

std::string ReportJson(Session& s, const std::vector<ActionResult>& results) {
  const Station& st = *s.st;
  JsonWriter w;
  w.BeginObject();
  w.Key("caption").String(st.form.Form1.Text);
  w.Key("language").String(st.lang.Lang);
  w.Key("controls");
  WriteControlsJson(st.form, w);
  w.Key("state");
  WriteState(st, w);
  w.Key("actions").BeginArray();
  for (const auto& r : results) WriteAction(r, w);
  w.EndArray();
  if (s.Simulated()) {
    w.Key("encoder");
    WriteEncoder(s, w);
  }
  if (s.options.trace) {
    w.Key("trace");
    WriteTrace(st.trace, w);
  }
  w.EndObject();
  // Typed fields and serial numbers may hold bytes that are no text: JSON must be UTF-8.
  return ValidUtf8(w.str());
}

void WriteSummary(Session& s, const std::vector<std::string>& startupLog,
                  const std::vector<ActionResult>& results, std::ostream& out) {
  const Station& st = *s.st;
  const TForm1& f = st.form;
  out << "Kit: " << (st.kit.KitConnected ? "connected" : "not connected") << " ("
      << st.kit.driver->Name() << ", clock divisor " << st.kit.ClockDivisor << ")\n";
  out << "Encoder: " << Printable(f.ComboBox1.SelectedText());
  if (st.enc.Kind == ModelKind::KindNone) {
    out << ", not connected\n";
  } else {
    out << " -> " << ModelKindName(st.enc.Kind)
        << (st.enc.EncoderPresent ? ", answered" : ", did not answer") << "\n";
  }
  // The parameters as the page shows them, once the encoder is connected and its page shown.
  if (st.enc.EncoderPresent && (f.Panel1.Visible || f.Panel2.Visible)) {
    const std::pair<const Control*, const Control*> rows[] = {
        {&f.Label4, &f.Edit2},     {&f.Label33, &f.Edit7},     {&f.Label5, &f.ComboBox3},
        {&f.Label6, &f.ComboBox4}, {&f.Label16, &f.ComboBox5}, {&f.Label17, &f.ComboBox6},
        {&f.Label40, &f.Edit6},
    };
    out << "Parameters:\n";
    for (const auto& [label, value] : rows) {
      if (!value->Visible) continue;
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
  if (results.empty()) {
    WriteLines(out, "Memo3", startupLog, "  ");
    WriteLines(out, "Memo1", f.Memo1.Lines, "  ");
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
