// encoder-cli through the real libusb and libftdi1 on the emulated kit (encoder-usb-kit): every
// operation ends with the encoder holding what it holds on --simulate and the same parameters and
// outcomes; USB-level faults end with a failure and its reason; the vendor library path reaches
// the encoder; a recording replays as a kit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/usbkit/run_program.h"

namespace enc::usbkit {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Words = std::vector<std::string>;

// Gives each test its own folder and builds the command lines: Cli makes an encoder-cli call,
// Simulated runs it on the built-in simulation, and OnKit puts the kit program and -- in front of
// it. Parse and ExpectSameRun then read and compare the output.
class UsbKitCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised names contain slashes, as in Operations/SameAsSimulated, which would make
    // nested folders; dashes keep it to one.
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    // The process id keeps test processes that run at the same time apart; a folder left by an
    // earlier run with the same id is removed.
    dir_ = fs::temp_directory_path() / ("usbkit-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A sanitizer can report an error without changing the exit code, so the text on standard error
  // is searched as well.
  static void NoSanitizerReport(const ProgramRun& r) {
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  }
  // The language is fixed because the tests compare message texts.
  static Words Cli(const Words& args) {
    Words w{ENCODER_CLI_PATH, "--json", "--lang", "EN"};
    w.insert(w.end(), args.begin(), args.end());
    return w;
  }
  ProgramRun Simulated(const std::string& family, const Words& args) {
    Words w = Cli({"--simulate", family});
    w.insert(w.end(), args.begin(), args.end());
    ProgramRun r = RunProgram(w, dir_);
    NoSanitizerReport(r);
    return r;
  }
  // encoder-cli with a real-kit driver on the emulated kit.
  ProgramRun OnKit(const Words& kit, const std::string& driver, const Words& args,
                   const std::string& input = {}, const Words& env = {}) {
    // Kit options come before the --, and what follows is the command the kit runs.
    Words w{ENCODER_USB_KIT_PATH};
    w.insert(w.end(), kit.begin(), kit.end());
    w.push_back("--");
    const Words cli = Cli({"--driver", driver});
    w.insert(w.end(), cli.begin(), cli.end());
    w.insert(w.end(), args.begin(), args.end());
    ProgramRun r = RunProgram(w, dir_, input, env);
    NoSanitizerReport(r);
    return r;
  }
  static Json Parse(const ProgramRun& r) {
    // With exceptions off a bad text gives a discarded value, and the test fails with both outputs
    // shown instead of a thrown error.
    Json v = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(v.is_discarded()) << "not one JSON value:\n" << r.out << r.err;
    return v;
  }
  // The same parameters and, action for action, the same outcomes and messages. The run on the
  // kit starts with the operator's pick of the family, which the simulated kit makes itself.
  static void ExpectSameRun(const Json& simulated, const Json& usb) {
    EXPECT_EQ(usb.value("parameters", Json()), simulated.value("parameters", Json()));
    const Json a = simulated.value("actions", Json::array());
    // A copy, since the pick is erased from it: for rd71 the kit run lists select ComboBox1 0
    // first, and without it connect stands at index 0 in both arrays.
    Json b = usb.value("actions", Json::array());
    if (!b.empty() && b[0].value("action", "").rfind("select ComboBox1 ", 0) == 0) {
      EXPECT_EQ(b[0].value("outcome", ""), "ok") << b[0].dump();
      b.erase(b.begin());
    }
    // Must stop here on a difference in length, as the loop indexes both arrays by a's size.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(b[i].value("action", ""), a[i].value("action", ""));
      EXPECT_EQ(b[i].value("outcome", ""), a[i].value("outcome", "")) << b[i].dump();
      EXPECT_EQ(b[i].value("message", ""), a[i].value("message", "")) << b[i].dump();
    }
  }

  fs::path dir_;
};

// On a real kit the operator picks the family in the window, which starts on RF71; the simulated
// kit picks it itself. (The window offers the TWA61 families only on the simulated kit.)
Words PickFamily(const std::string& family) {
  // The position is the window's index in ComboBox1, so the order matters: rf42 gives select
  // ComboBox1 2.
  const char* names[] = {"rd71", "rf71", "rf42", "twa83n", "twa83ub"};
  if (family == "rf71") return {};
  for (size_t i = 0; i < std::size(names); ++i) {
    if (family == names[i]) return {"select", "ComboBox1", std::to_string(i)};
  }
  ADD_FAILURE() << family << " cannot be picked in the window on a real kit";
  return {};
}

// One row of the comparison below. The name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores.
struct Operations {
  const char* name;
  const char* family;
  Words options;  // of encoder-cli, before the actions
  Words actions;
};

void PrintTo(const Operations& op, std::ostream* os) {
  *os << op.name;
}

class SameAsSimulated : public UsbKitCli, public ::testing::WithParamInterface<Operations> {};

TEST_P(SameAsSimulated, LibftdiOnTheKitEndsWhereTheSimulatedKitEnds) {
  const Operations& op = GetParam();
  Words args = op.options;
  args.insert(args.end(), op.actions.begin(), op.actions.end());
  const ProgramRun sim = Simulated(op.family, args);
  ASSERT_EQ(sim.exitCode, 0) << sim.out << sim.err;
  // Options must precede the actions, and the pick must be the first action, since ExpectSameRun
  // looks for it at index 0.
  Words picked = op.options;
  const Words pick = PickFamily(op.family);
  picked.insert(picked.end(), pick.begin(), pick.end());
  picked.insert(picked.end(), op.actions.begin(), op.actions.end());
  // The kit switches the encoder off and on when the operator confirms the power-cycle prompt.
  const ProgramRun usb =
      OnKit({"--simulate", op.family, "--power-cycle-on-enter"}, "libftdi", picked, "\n\n");
  EXPECT_EQ(usb.exitCode, 0) << usb.out << usb.err;
  ExpectSameRun(Parse(sim), Parse(usb));
}

// Each actions list is a flat row of words, an action followed by its values: connect, then set
// resolution 2048, then read. A relative file such as rec.txt lands in the test's folder, where
// RunProgram starts the program.
const Operations kOperations[] = {
    {"rf71_resolution", "rf71", {}, {"connect", "set", "resolution", "2048", "read"}},
    {"rf71_direction_index",
     "rf71",
     {},
     {"connect", "set", "direction", "inverted", "set", "index-length", "180", "set",
      "index-position", "status"}},
    {"rf71_speed_errors", "rf71", {}, {"connect", "set", "speed", "1", "clear-errors", "read"}},
    {"rd71_parameters",
     "rd71",
     {},
     {"connect", "set", "resolution", "500", "set", "output", "5-30v", "set", "hysteresis", "5",
      "set", "direction", "inverted", "read"}},
    {"twa83n_parameters",
     "twa83n",
     {},
     {"connect", "set", "interpolation", "500", "set", "speed", "1", "set", "index-length", "180",
      "read"}},
    {"rf71_service_tools",
     "rf71",
     {"--service"},
     {"connect", "dump", "ab-vtop", "30", "main-filter", "30"}},
    {"twa83n_service_tools",
     "twa83n",
     {"--service"},
     {"connect", "dump", "ab-vtop", "30", "main-filter", "30"}},
    {"rf71_configure_calibrate",
     "rf71",
     {"--service", "--record-file", "rec.txt"},
     {"connect", "configure", "calibrate", "12345678"}},
    {"twa83n_configure_calibrate",
     "twa83n",
     {"--service", "--record-file", "rec.txt"},
     {"connect", "configure", "calibrate", "12345678"}},
    {"rd71_save_two_wire", "rd71", {"--service"}, {"connect", "save-two-wire", "read"}},
    {"rd71_index_speed_status",
     "rd71",
     {},
     {"connect", "set", "index-length", "180", "set", "speed", "1", "status", "clear-errors"}},
    {"twa83n_direction_status",
     "twa83n",
     {},
     {"connect", "set", "direction", "inverted", "status", "clear-errors"}},
    {"rf71_position", "rf71", {}, {"connect", "position", "300", "read"}},
};

INSTANTIATE_TEST_SUITE_P(Operations, SameAsSimulated, ::testing::ValuesIn(kOperations),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UsbKitCli, TheIssuesExampleMatchesForEveryFamilyTheWindowOffers) {
  for (const char* family : {"rd71", "rf71", "rf42", "twa83n", "twa83ub"}) {
    const bool linear = std::string(family).rfind("twa", 0) == 0;
    const Words actions = linear ? Words{"connect", "set", "interpolation", "2000", "read"}
                                 : Words{"connect", "set", "resolution", "2048", "read"};
    Words picked = PickFamily(family);
    picked.insert(picked.end(), actions.begin(), actions.end());
    const ProgramRun sim = Simulated(family, actions);
    const ProgramRun usb = OnKit({"--simulate", family}, "libftdi", picked);
    EXPECT_EQ(usb.exitCode, sim.exitCode) << family << usb.err;
    ExpectSameRun(Parse(sim), Parse(usb));
  }
}

// kit holds options added after --simulate rf71; reason is looked for in the first failed action
// alone.
struct UsbFault {
  const char* name;
  Words kit;
  Words actions;
  const char* reason;  // in the failed action's message
};

void PrintTo(const UsbFault& f, std::ostream* os) {
  *os << f.name;
}

class UsbFaults : public UsbKitCli, public ::testing::WithParamInterface<UsbFault> {};

TEST_P(UsbFaults, EndWithAFailureAndItsReason) {
  const UsbFault& f = GetParam();
  Words kit = {"--simulate", "rf71"};
  kit.insert(kit.end(), f.kit.begin(), f.kit.end());
  if (std::string(f.name) == "no_permission") {
    // The program runs as another user there; it may write its files here.
    ::chmod(dir_.c_str(), 0777);
  }
  const ProgramRun usb = OnKit(kit, "libftdi", f.actions);
  EXPECT_EQ(usb.exitCode, 1) << usb.out << usb.err;
  const Json out = Parse(usb);
  const Json actions = out.value("actions", Json::array());
  ASSERT_FALSE(actions.empty());
  // Tells the first failed action from later ones: the first must give the row's reason, the
  // others any message, because they may fail for a follow-on cause.
  bool failed = false;
  for (const Json& a : actions) {
    if (a.value("outcome", "") == "ok") continue;
    EXPECT_NE(a.value("message", ""), "") << a.dump();
    if (!failed) {
      EXPECT_NE(a.value("message", "").find(f.reason), std::string::npos) << a.dump();
    }
    failed = true;
  }
  EXPECT_TRUE(failed) << "a false OK: " << usb.out;
  // Searched in the whole output: this row's own reason, no kit found, belongs to the first failed
  // action, while the earlier read error may stand elsewhere.
  if (std::string(f.name) == "unplug_mid_run") {
    // The kit went while the start-up was reading the encoder.
    EXPECT_NE(out.dump().find("I/O error using SPI_ReadBytes"), std::string::npos);
  }
}

// The test compares the names no_permission and unplug_mid_run to add steps for them, so a rename
// must be made in both places.
const UsbFault kUsbFaults[] = {
    // Gone in the middle of the start-up's encoder reads: listed, but it cannot be opened again.
    {"unplug_mid_run", {"--sim-fault", "unplug-after=60"}, {"connect", "read"}, "no kit found"},
    {"stalled_in", {"--usb-fault", "stall-in"}, {"connect"}, "I/O error"},
    {"stalled_out", {"--usb-fault", "stall-out"}, {"connect"}, "I/O error"},
    {"short_packets", {"--sim-fault", "short-read=1"}, {"connect", "read"}, "did not echo"},
    {"never_answers", {"--usb-fault", "mute"}, {"connect"}, "I/O error"},
    {"no_permission", {"--usb-fault", "no-permission"}, {"connect"}, "install the udev rule"},
    {"no_kit", {"--sim-fault", "no-device"}, {"connect"}, "no kit found"},
};

INSTANTIATE_TEST_SUITE_P(Faults, UsbFaults, ::testing::ValuesIn(kUsbFaults),
                         [](const auto& p) { return std::string(p.param.name); });

#if defined(ENCODER_WINDOW_PATH)
TEST_F(UsbKitCli, TheWindowNamesTheUdevRuleWhenTheKitMayNotBeOpened) {
  ::chmod(dir_.c_str(), 0777);  // the window runs as another user there
  // The offscreen platform lets Qt run without a display, and --do clicks the button in place of
  // an operator.
  const ProgramRun run =
      RunProgram({ENCODER_USB_KIT_PATH, "--simulate", "rf71", "--usb-fault", "no-permission", "--",
                  ENCODER_WINDOW_PATH, "--driver", "libftdi", "--lang", "EN", "--log",
                  (dir_ / "run.jsonl").string(), "--screenshot", (dir_ / "window.png").string(),
                  "--do", "click:Button1"},
                 dir_, {}, {"QT_QPA_PLATFORM=offscreen"});
  NoSanitizerReport(run);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Parsing the whole file as one value also requires that the log holds exactly one entry: a
  // second line would make it invalid JSON.
  const Json entry = Json::parse(ReadWholeFile(dir_ / "run.jsonl"), nullptr, false);
  ASSERT_FALSE(entry.is_discarded()) << ReadWholeFile(dir_ / "run.jsonl");
  EXPECT_EQ(entry.value("action", ""), "Connect kit");
  EXPECT_EQ(entry.value("outcome", ""), "fail");
  EXPECT_EQ(entry.value("reason", ""), "kit found but not permitted: install the udev rule");
}
#endif

#if defined(FAKE_FTD2XX_KIT_DIR)
TEST_F(UsbKitCli, TheVendorLibraryPathReachesTheEncoder) {
  const Words actions = {"connect", "set", "resolution", "2048", "read"};
  const ProgramRun sim = Simulated("rf71", actions);
  Words picked = PickFamily("rf71");
  picked.insert(picked.end(), actions.begin(), actions.end());
  // The stand-in vendor library is found by its name in the library path, as the real one is.
  const ProgramRun usb = OnKit({"--simulate", "rf71"}, "d2xx", picked, {},
                               {std::string("LD_LIBRARY_PATH=") + FAKE_FTD2XX_KIT_DIR});
  EXPECT_EQ(usb.exitCode, 0) << usb.out << usb.err;
  const Json out = Parse(usb);
  ExpectSameRun(Parse(sim), out);
  // Equal results alone would not tell which library drove the kit, so its name is looked for
  // anywhere in the output.
  const std::string memo = out.dump();
  EXPECT_NE(memo.find("D2XX"), std::string::npos) << "the vendor library was in use";
}
#endif

// Offsets of the bulk OUT submissions that carry data, by record number (1-based).
std::vector<std::pair<size_t, size_t>> BulkOutData(const std::string& pcap) {
  // Walks the pcap records: a 24-byte file header, then for each record a 16-byte header and a
  // body of the length stored in it. For a first record with 2 data bytes the body starts at 40,
  // its data at 104, and its length of 66 puts the next record at 106.
  std::vector<std::pair<size_t, size_t>> found;
  size_t at = 24;
  for (size_t number = 1; at + 16 <= pcap.size(); ++number) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(pcap[k]); };
    // Little-endian; the top byte is left out, so lengths below 16 MiB are read right.
    const size_t length = byte(at + 8) | (byte(at + 9) << 8) | (byte(at + 10) << 16);
    const size_t body = at + 16;
    // The body is usbmon's 64-byte header followed by the captured data, whose size stands at
    // offset 36.
    const size_t dataLength = byte(body + 36) | (byte(body + 37) << 8);
    // S marks a submission, 3 a bulk transfer, and a clear top bit in the endpoint the OUT
    // direction.
    if (byte(body + 8) == 'S' && byte(body + 9) == 3 && (byte(body + 10) & 0x80) == 0 &&
        dataLength > 0) {
      // number counts all records, also those passed over, to agree with the record number in the
      // replay's message.
      found.emplace_back(number, body + 64);
    }
    at = body + length;
  }
  return found;
}

// Records a simulated run, replays it as a kit, then flips one bit in the recording and expects
// the replay to stop at that very transfer.
TEST_F(UsbKitCli, ACaptureReplaysAsAKitAndAnAlteredOneIsStoppedAtItsTransfer) {
  const ProgramRun recorded =
      RunProgram(Cli({"--simulate", "rf71", "--capture", "kit.pcap", "connect", "read"}), dir_);
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  const Words replayCommand = {ENCODER_USB_KIT_PATH, "--replay", "kit.pcap", "--"};
  // The same command runs before and after the change, so the file alone makes the difference.
  Words replay = replayCommand;
  const Words cli = Cli({"--driver", "libftdi", "connect", "read"});
  replay.insert(replay.end(), cli.begin(), cli.end());
  const ProgramRun replayed = RunProgram(replay, dir_);
  NoSanitizerReport(replayed);
  EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
  EXPECT_EQ(Parse(replayed).value("parameters", Json()),
            Parse(recorded).value("parameters", Json()));

  std::string pcap = ReadWholeFile(dir_ / "kit.pcap");
  const auto outs = BulkOutData(pcap);
  ASSERT_GT(outs.size(), 5u);
  const auto [record, offset] = outs[5];
  // The offset is that of the transfer's first data byte, hence byte 0 in the expected message.
  // Flipping the low bit turns 0x80 into 0x81, for example, so the byte is sure to differ.
  pcap[offset] = static_cast<char>(pcap[offset] ^ 0x01);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // replay reads it.
  std::ofstream(dir_ / "kit.pcap", std::ios::binary | std::ios::trunc) << pcap;
  const ProgramRun altered = RunProgram(replay, dir_);
  NoSanitizerReport(altered);
  EXPECT_NE(altered.exitCode, 0);
  EXPECT_NE(altered.err.find("replay stopped: transfer"), std::string::npos) << altered.err;
  EXPECT_NE(altered.err.find("(pcap record " + std::to_string(record) + ") differs at byte 0"),
            std::string::npos)
      << altered.err;
}

// Exit code 2 stands for a kit program that refused its own arguments or recording; a command that
// ran gives its own code, here 7.
TEST_F(UsbKitCli, FilesThatAreNoKitRecordingAreRefused) {
  std::ofstream(dir_ / "notes.txt") << "not a capture\n";
  const ProgramRun r = RunProgram(
      {ENCODER_USB_KIT_PATH, "--replay", "notes.txt", "--", ENCODER_CLI_PATH, "--version"}, dir_);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("notes.txt: not a pcap file"), std::string::npos) << r.err;
  const ProgramRun usage = RunProgram({ENCODER_USB_KIT_PATH, "--simulate", "rf71"}, dir_);
  EXPECT_EQ(usage.exitCode, 2);
  const ProgramRun badFault = RunProgram(
      {ENCODER_USB_KIT_PATH, "--simulate", "rf71", "--sim-fault", "nonsense", "--", "/bin/true"},
      dir_);
  EXPECT_EQ(badFault.exitCode, 2);
  EXPECT_NE(badFault.err.find("unknown fault 'nonsense'"), std::string::npos) << badFault.err;
  const ProgramRun status = RunProgram(
      {ENCODER_USB_KIT_PATH, "--simulate", "rf71", "--", "/bin/sh", "-c", "exit 7"}, dir_);
  EXPECT_EQ(status.exitCode, 7) << "the command's own exit status";
}

}  // namespace
}  // namespace enc::usbkit
