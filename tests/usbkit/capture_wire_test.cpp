// encoder-cli's --capture over libftdi1 against the kit's own capture of the same run
// (encoder-usb-kit --usbmon): transfer for transfer the same setup packets and payload bytes, and
// both read by Wireshark without fault; and the program's capture replays as a kit.
//
// Times and URB ids differ and are not compared. Empty IN polls (the status bytes alone, or a poll
// the program cancelled) are left out on both sides: the program cannot see how many libftdi1
// made. IN data the kit sent in several transfers with nothing else between them counts as one,
// as the program cannot see where the kit cut it either.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/capture/ftdi_usb.h"
#include "kit/capture/usbmon_format.h"
#include "tests/capture/capture_reader.h"
#include "tests/capture/tshark.h"
#include "tests/usbkit/ftdi_usb_device.h"
#include "tests/usbkit/run_program.h"

namespace enc::usbkit {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// One transfer as text: "control 80 06 0003 ... -> answer", "out 04: bytes", "in 83: payload",
// with a status other than 0 at the end.
std::vector<std::string> Transfers(const test::UsbCapture& capture) {
  std::vector<std::string> out;
  std::map<uint64_t, test::UsbEvent> submitted;
  bool lastWasIn = false;
  uint8_t lastInEndpoint = 0;
  for (const test::UsbEvent& e : capture.events) {
    if (e.type == 'S') {
      submitted[e.id] = e;
      continue;
    }
    const auto s = submitted.find(e.id);
    if (s == submitted.end()) {
      out.push_back("completion without submission, URB " + std::to_string(e.id));
      continue;
    }
    const test::UsbEvent sub = s->second;
    submitted.erase(s);
    const std::string status = e.status == 0 ? "" : " status " + std::to_string(e.status);
    const bool in = (sub.endpoint & capture::kDirectionIn) != 0;
    if (e.transfer == capture::kTransferBulk && in) {
      std::vector<uint8_t> payload;
      for (size_t at = 0; at < e.data.size(); at += capture::kHighSpeedPacketSize) {
        const size_t end = std::min(e.data.size(), at + capture::kHighSpeedPacketSize);
        if (end > at + 2)
          payload.insert(payload.end(), e.data.begin() + at + 2, e.data.begin() + end);
      }
      if (payload.empty() && (e.status == 0 || e.status == -2 /* cancelled */)) continue;
      const std::string text = HexBytes(payload.data(), payload.size(), SIZE_MAX);
      if (lastWasIn && lastInEndpoint == sub.endpoint && status.empty() &&
          out.back().find(" status ") == std::string::npos) {
        out.back() += " " + text;
      } else {
        out.push_back("in " + HexBytes(&sub.endpoint, 1) + ": " + text + status);
      }
      lastWasIn = true;
      lastInEndpoint = sub.endpoint;
      continue;
    }
    lastWasIn = false;
    if (e.transfer == capture::kTransferControl) {
      std::string text = "control " + HexBytes(sub.setup.data(), sub.setup.size());
      if (in) text += " -> " + HexBytes(e.data.data(), e.data.size(), SIZE_MAX);
      out.push_back(text + status);
    } else {
      out.push_back("out " + HexBytes(&sub.endpoint, 1) + ": " +
                    HexBytes(sub.data.data(), sub.data.size(), SIZE_MAX) + " (" +
                    std::to_string(e.length) + " taken)" + status);
    }
  }
  return out;
}

test::UsbCapture ReadCapture(const fs::path& path) {
  const std::string bytes = ReadWholeFile(path);
  return test::ReadUsbCapture(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

struct WireRun {
  const char* name;
  const char* family;
  Words options;  // of encoder-cli, before the actions
  Words actions;
  bool replay = false;  // the program's capture then replays as a kit to the same parameters
};

void PrintTo(const WireRun& run, std::ostream* os) {
  *os << run.name;
}

class CaptureOnTheWire : public ::testing::TestWithParam<WireRun> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("usbkit-wire-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tshark");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(CaptureOnTheWire, TheProgramsCaptureHoldsWhatReachedTheKit) {
  const WireRun& run = GetParam();
  Words w{ENCODER_USB_KIT_PATH, "--usbmon", "kit.pcap", "--simulate", run.family,    "--",
          ENCODER_CLI_PATH,     "--driver", "libftdi",  "--capture",  "program.pcap"};
  w.insert(w.end(), run.options.begin(), run.options.end());
  // On a real kit the operator picks the family in the window, which starts on RF71.
  if (std::string(run.family) == "twa83n") w.insert(w.end(), {"select", "ComboBox1", "3"});
  if (std::string(run.family) == "rd71") w.insert(w.end(), {"select", "ComboBox1", "0"});
  w.insert(w.end(), run.actions.begin(), run.actions.end());
  const ProgramRun r = RunProgram(w, dir_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;

  const test::UsbCapture kit = ReadCapture(dir_ / "kit.pcap");
  const test::UsbCapture program = ReadCapture(dir_ / "program.pcap");
  ASSERT_EQ(kit.error, "");
  ASSERT_EQ(program.error, "");
  const std::vector<std::string> onWire = Transfers(kit);
  const std::vector<std::string> captured = Transfers(program);
  ASSERT_GT(onWire.size(), 20u);
  for (size_t i = 0; i < std::max(onWire.size(), captured.size()); ++i) {
    const std::string a = i < onWire.size() ? onWire[i] : "(none)";
    const std::string b = i < captured.size() ? captured[i] : "(none)";
    ASSERT_EQ(b, a) << "transfer " << i + 1 << " of " << onWire.size()
                    << " on the wire; the program's capture holds " << captured.size();
  }

  if (run.replay) {
    Words again{ENCODER_USB_KIT_PATH, "--replay", "program.pcap", "--",
                ENCODER_CLI_PATH,     "--json",   "--driver",     "libftdi"};
    again.insert(again.end(), run.actions.begin(), run.actions.end());
    Words first{ENCODER_CLI_PATH, "--json", "--simulate", run.family};
    first.insert(first.end(), run.actions.begin(), run.actions.end());
    const ProgramRun replayed = RunProgram(again, dir_);
    const ProgramRun simulated = RunProgram(first, dir_);
    EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
    const auto Parameters = [](const std::string& out) {
      const nlohmann::json v = nlohmann::json::parse(out, nullptr, false);
      return v.is_object() ? v.value("parameters", nlohmann::json()) : nlohmann::json();
    };
    EXPECT_FALSE(Parameters(simulated.out).is_null()) << simulated.out;
    EXPECT_EQ(Parameters(replayed.out), Parameters(simulated.out));
  }

  if (!test::TsharkInstalled()) {
    GTEST_SKIP() << "tshark is not installed (Debian package tshark): the captures are not "
                    "checked with Wireshark";
  }
  for (const char* file : {"kit.pcap", "program.pcap"}) {
    const test::ToolRun problems =
        test::TsharkProblems((dir_ / "tshark").string(), (dir_ / file).string());
    ASSERT_EQ(problems.exit, 0) << problems.err;
    EXPECT_EQ(problems.out, "") << file << ": frames Wireshark finds fault with";
  }
}

const WireRun kWireRuns[] = {
    {"rf71_connect_read", "rf71", {}, {"connect", "read"}, true},
    {"twa83n_parameters", "twa83n", {}, {"connect", "set", "interpolation", "500", "read"}},
    {"rd71_status", "rd71", {}, {"connect", "status", "clear-errors"}},
    {"rf71_service_tools", "rf71", {"--service"}, {"connect", "dump", "ab-vtop", "30"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, CaptureOnTheWire, ::testing::ValuesIn(kWireRuns),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace enc::usbkit
