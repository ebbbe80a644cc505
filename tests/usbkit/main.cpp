// encoder-usb-kit: runs a command with the emulated programming kit plugged in as a USB device
// (umockdev), so that the real libusb and libftdi1 drive it, or with a recording of a kit's USB
// traffic answering in its place.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "sim/sim_encoders.h"
#include "tests/usbkit/pcap_replay.h"
#include "tests/usbkit/usb_testbed.h"

// Runs a command as a child process that sees a USB device made by a umockdev testbed. The
// arguments choose who answers its transfers: a simulated kit with an encoder bench behind it, or
// a recorded capture. Both paths set up the clock, device and testbed, start the optional capture
// and log, add the device, and only then run the command and wait for it. Input lines can be
// relayed to the command, with an atomic counter telling the kit to power-cycle the encoder before
// its next transfer. The command's exit status is passed on; 2 reports a failure of the tool's
// own.
extern char** environ;

namespace {

using namespace enc;
using namespace enc::usbkit;

constexpr const char* kUsage =
    "Usage: encoder-usb-kit --simulate FAMILY [--sim-reg8 A=V] [--sim-reg16 A=V]\n"
    "                       [--sim-speed RPM] [--sim-fault NAME]... [--usb-fault NAME]...\n"
    "                       [--kit-log FILE | --kit-log-env] [--usbmon FILE]\n"
    "                       [--power-cycle-on-enter] -- COMMAND [ARGS]...\n"
    "       encoder-usb-kit --replay FILE [--kit-log FILE] [--usbmon FILE] -- COMMAND [ARGS]...\n"
    "Runs COMMAND with the emulated kit (0403:6010, channels A and B, the simulated encoder on\n"
    "channel B) present as a USB device, or with FILE (a usbmon pcap) answering for the kit.\n"
    "The simulation options are those of encoder-cli; the exit status is COMMAND's.\n"
    "--kit-log FILE writes every transfer the kit sees, one line each; --kit-log-env writes it\n"
    "to the testbed's folder and tells COMMAND its name in ENCODER_USB_KIT_LOG.\n"
    "--usbmon FILE writes the kit's own usbmon capture (pcap for Wireshark) of every transfer\n"
    "that reached it, as the bus would show it.\n"
    "--power-cycle-on-enter passes input lines on to COMMAND, switching the encoder off and on\n"
    "before each, as an operator does at a real kit's power-cycle prompt.\n"
    "USB faults (--usb-fault):\n"
    "  stall-in        the bulk IN endpoints stall\n"
    "  stall-out       the bulk OUT endpoints stall\n"
    "  mute            no bulk transfer ever completes (the program's time-outs end them)\n"
    "  no-permission   the device node has mode 000 and COMMAND runs as user nobody when\n"
    "                  started by root\n"
    "The kit-level --sim-fault names act at the USB level: unplug-after=N unplugs the kit after N\n"
    "more USB transfers (empty IN polls not counted), short-read=N cuts N bytes off every bulk IN\n"
    "transfer that carries data, no-device leaves the kit out.\n";

// The parsed command line. An empty string means that the option was not given, which is how the
// rest of the program tests for it.
struct Args {
  std::vector<std::string> simulation;  // for encoder-cli's own parser
  std::vector<std::string> usbFaults;
  std::string kitLog;
  std::string usbmon;
  bool kitLogEnv = false;  // the log goes to the testbed's folder, its name to the command
  std::string replay;
  bool powerCycleOnEnter = false;
  std::vector<std::string> command;
};

// Returns the exit status for a wrong command line, so that callers can write "return Usage(...)".
int Usage(const std::string& problem) {
  std::cerr << "encoder-usb-kit: " << problem << "\n" << kUsage;
  return 2;
}

// Reads options up to "--" and takes the rest as the command. For "--simulate X --usb-fault mute
// -- prog a" it leaves simulation = {--simulate, X}, usbFaults = {mute} and command = {prog, a}.
// On false, problem says why and the contents of a are incomplete.
bool ParseArgs(int argc, char** argv, Args& a, std::string& problem) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      // The break skips the loop's own increment; without this step "--" would become the
      // command's first word. A later "--" belongs to the command.
      ++i;
      break;
    }
    // An option listed here but not handled by name below lands in the simulation list, so a new
    // option of this tool needs a branch of its own as well.
    const bool takesValue = arg == "--simulate" || arg == "--sim-reg8" || arg == "--sim-reg16" ||
                            arg == "--sim-speed" || arg == "--sim-fault" || arg == "--usb-fault" ||
                            arg == "--kit-log" || arg == "--replay" || arg == "--usbmon";
    if (arg == "--power-cycle-on-enter" || arg == "--kit-log-env") {
      (arg == "--kit-log-env" ? a.kitLogEnv : a.powerCycleOnEnter) = true;
      continue;
    }
    if (!takesValue) {
      problem = "unknown option '" + arg + "'";
      return false;
    }
    if (i + 1 >= argc) {
      problem = arg + " needs a value";
      return false;
    }
    // The next word is taken whatever it looks like: after "--kit-log", even "--" is a file name.
    const std::string value = argv[++i];
    if (arg == "--usb-fault") {
      if (value != "stall-in" && value != "stall-out" && value != "mute" &&
          value != "no-permission") {
        problem = "unknown USB fault '" + value + "'";
        return false;
      }
      a.usbFaults.push_back(value);
    } else if (arg == "--kit-log") {
      a.kitLog = value;
    } else if (arg == "--usbmon") {
      a.usbmon = value;
    } else if (arg == "--replay") {
      a.replay = value;
    } else {
      // Option and value stay next to each other, as cli::ParseCommandLine gets them as an
      // ordinary command line. Their values are checked there, not here.
      a.simulation.push_back(arg);
      a.simulation.push_back(value);
    }
  }
  for (; i < argc; ++i) a.command.emplace_back(argv[i]);
  if (a.command.empty()) {
    problem = "no command given after --";
    return false;
  }
  const bool simulate =
      std::find(a.simulation.begin(), a.simulation.end(), "--simulate") != a.simulation.end();
  // Equal when both are given (true == true) or neither is (false == false); exactly one passes.
  // main relies on this when it chooses by the replay name alone.
  if (simulate == !a.replay.empty()) {
    problem = "give either --simulate FAMILY or --replay FILE";
    return false;
  }
  // The test above lets "--replay F --sim-speed 100" through, as it looks for --simulate only;
  // here such leftovers are refused instead of being ignored.
  if (!a.replay.empty() && (!a.simulation.empty() || !a.usbFaults.empty())) {
    problem = "--replay goes with no simulation option or fault";
    return false;
  }
  return true;
}

// Writes one start value into whichever encoder the bench has; false when it has neither kind.
bool Preset(sim::SimBench& bench, const cli::RegisterPreset& p) {
  if (sim::SimPulseEncoder* pulse = bench.Pulse()) {
    if (p.wide) {
      pulse->Preset16(static_cast<uint16_t>(p.address), static_cast<uint16_t>(p.value));
    } else {
      pulse->Preset8(static_cast<uint16_t>(p.address), static_cast<uint8_t>(p.value));
    }
    return true;
  }
  sim::SimTwoWireEncoder* twoWire = bench.TwoWire();
  if (twoWire == nullptr) return false;
  // This encoder is preset a byte at a time, so a wide value is split with its low byte first:
  // 0x1234 at address 0x10 puts 0x34 at 0x10 and 0x12 at 0x11.
  twoWire->Preset(static_cast<uint8_t>(p.address), static_cast<uint8_t>(p.value & 0xFF));
  if (p.wide)
    twoWire->Preset(static_cast<uint8_t>(p.address + 1), static_cast<uint8_t>(p.value >> 8));
  return true;
}

// The preload that makes COMMAND see the testbed; under AddressSanitizer its runtime must come
// first, as the sanitizer checks.
std::string PreloadList() {
  std::string list;
#if defined(__SANITIZE_ADDRESS__)
  list = std::string(ENCODER_ASAN_RUNTIME) + ":";
#endif
  list += "libumockdev-preload.so.0";
  // Libraries already preloaded for this process are kept, after the testbed's own.
  const char* before = std::getenv("LD_PRELOAD");
  if (before != nullptr && *before != '\0') list += std::string(":") + before;
  return list;
}

// Runs the command and returns its exit status (128 + signal when a signal ended it). With
// `asNobody` a command started by root runs as user and group nobody.
int RunCommand(const std::vector<std::string>& command, bool asNobody, int stdinFd,
               std::string& problem) {
  // Everything the child needs is built before the fork. This process can have other threads, and
  // in a child forked from such a process allocating memory may hang on a lock held by a thread
  // that no longer exists.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // The old entry is dropped so that the new one is the only one. The 11 characters compared
    // include the "=", so a longer name that begins the same way stays.
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.emplace_back(*e);
  }
  env.push_back("LD_PRELOAD=" + PreloadList());
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must not grow or change from here until
  // the exec.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A copy, since exec wants pointers to non-const characters.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const bool dropRoot = asNobody && ::geteuid() == 0;
  const pid_t child = ::fork();
  if (child < 0) {
    problem = std::string("cannot start the command: ") + std::strerror(errno);
    return -1;
  }
  if (child == 0) {
    if (stdinFd >= 0) {
      ::dup2(stdinFd, 0);
      ::close(stdinFd);
    }
    if (dropRoot) {
      constexpr uid_t kNobody = 65534;
      // The order matters: once the user id is given up, the process may no longer change its
      // groups. If a step fails the child ends with 126 rather than run the command with root's
      // rights.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(126);
      }
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    // Reached only when the exec failed. A plain write and _exit keep the child from flushing the
    // parent's buffered output a second time or running its exit handlers; 127 is what a shell
    // returns for a command not found.
    const char* why = "encoder-usb-kit: the command cannot be run\n";
    [[maybe_unused]] ssize_t n = ::write(2, why, std::strlen(why));
    ::_exit(127);
  }
  // The child has its own copy, so the caller must not use this descriptor after the call.
  if (stdinFd >= 0) ::close(stdinFd);
  int status = 0;
  // A signal that interrupts the wait does not mean that the child has ended, so the wait is
  // repeated.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      problem = std::string("lost the command: ") + std::strerror(errno);
      return -1;
    }
  }
  // An exit status lies in 0 to 255 and a signal gives more than 128 (SIGSEGV, 11, gives 139), so
  // a negative result can only mean that the launch or the wait failed.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Power cycles asked for on our input and not yet made.
std::atomic<int> gPowerCyclesAsked{0};

// Lines typed on our input go on to the command; with each, the encoder is to be switched off and
// on, as the operator does at a real kit's power-cycle prompt. The kit makes the power cycle
// before the next transfer reaches it, so before the command, which waits for the line, goes on.
// The thread touches nothing but the counter and the pipe, so it may outlive everything else.
int ForwardInput() {
  // Returns the pipe's read end for the command's input. -1, when no pipe could be made, has
  // RunCommand leave the command's input as it is.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const int writeEnd = pipeFds[1];
  std::thread([writeEnd] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // Counted before the line is written: the other way round, the command could read the line
      // and send a transfer before the power cycle was asked for.
      ++gPowerCyclesAsked;
      // getline took the line end off, and the command needs it to see a complete line.
      line += '\n';
      if (::write(writeEnd, line.data(), line.size()) < 0) break;
    }
    ::close(writeEnd);
  }).detach();
  return pipeFds[0];
}

// The emulated kit whose encoder is switched off and on when the operator says so.
class PowerCycledKit : public EmulatedKit {
 public:
  PowerCycledKit(FtdiUsbDevice& device, sim::SimBench& bench)
      : EmulatedKit(device), bench_(bench) {}
  // Control, bulk OUT and bulk IN all look at the counter first, so it does not matter which kind
  // of transfer the command sends after the prompt.
  Outcome Control(const SetupPacket& setup, const std::vector<uint8_t>& out,
                  std::vector<uint8_t>& in) override {
    PowerCycleAsked();
    return EmulatedKit::Control(setup, out, in);
  }
  Outcome BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* taken) override {
    PowerCycleAsked();
    return EmulatedKit::BulkOut(endpoint, data, length, taken);
  }
  Outcome BulkIn(uint8_t endpoint, size_t room, std::vector<uint8_t>& in,
                 int64_t* retryAtUs) override {
    PowerCycleAsked();
    return EmulatedKit::BulkIn(endpoint, room, in, retryAtUs);
  }

 private:
  // The power cycle is made here and not in the input thread, so it falls between transfers and
  // not inside one. Two lines typed before the next transfer give two cycles.
  void PowerCycleAsked() {
    for (; gPowerCyclesAsked > 0; --gPowerCyclesAsked) bench_.PowerCycle();
  }
  sim::SimBench& bench_;
};

// The kit's own capture, if one was asked for: true when there is none or it was started.
bool StartCapture(const Args& a, UsbTestbed& testbed, std::unique_ptr<UsbmonRecorder>& recorder) {
  if (a.usbmon.empty()) return true;
  std::string why;
  // The testbed's device: bus 1, device 2.
  recorder = UsbmonRecorder::Open(a.usbmon, 1, 2, why);
  if (recorder == nullptr) {
    std::cerr << "encoder-usb-kit: cannot write the capture " << a.usbmon << ": " << why << "\n";
    return false;
  }
  // The testbed gets a bare pointer while the caller keeps ownership, so the recorder has to live
  // until it is taken off again.
  testbed.SetRecorder(recorder.get());
  return true;
}

// Tells when the kit's own capture stopped before the end.
void EndCapture(const std::unique_ptr<UsbmonRecorder>& recorder, const std::string& path) {
  // The recorder is null when no capture was asked for. A capture that broke off is only reported;
  // the exit status stays the command's.
  if (recorder != nullptr && !recorder->Error().empty()) {
    std::cerr << "encoder-usb-kit: capture stopped: " << path << ": " << recorder->Error() << "\n";
  }
}

// The kit's transfer log, if one was asked for.
bool OpenLog(const Args& a, const UsbTestbed& testbed, std::ofstream& log) {
  std::string path = a.kitLog;
  // This choice wins over a --kit-log name. The variable is set in our own environment, which
  // RunCommand copies, so this must run before it.
  if (a.kitLogEnv) {
    path = testbed.RootDir() + "/kit.log";
    ::setenv("ENCODER_USB_KIT_LOG", path.c_str(), 1);
  }
  // Having no log is no error: the stream stays closed, and the callers test is_open before they
  // attach it.
  if (path.empty()) return true;
  log.open(path, std::ios::trunc);
  if (!log) {
    std::cerr << "encoder-usb-kit: cannot write " << path << "\n";
    return false;
  }
  return true;
}

// Builds the bench from the simulation options, puts a USB device in front of its chip and runs
// the command against it. Option errors are found before the testbed is made.
int Simulate(const Args& a) {
  const cli::ParseResult parsed = cli::ParseCommandLine(a.simulation);
  if (!parsed.ok) return Usage(parsed.error);
  const cli::Options& o = parsed.options;
  SystemClock clock;
  sim::SimBench bench(clock, o.family);
  for (const cli::RegisterPreset& p : o.presets) {
    if (!Preset(bench, p)) return Usage("--sim-reg: the simulated kit has no encoder to preset");
  }
  bench.SetSpeedRpm(o.speedRpm);
  for (const std::string& fault : o.faults) {
    std::string why;
    if (!bench.ApplyFault(fault, why)) return Usage("--sim-fault: " + why);
  }
  // With no kit attached there is no bench chip to refer to, so channelB then stands for channelA.
  // The device is still built but is not added to the testbed below.
  const bool attached = bench.Kit().DeviceCountAttached() > 0;
  sim::MpsseChip channelA(clock);
  sim::MpsseChip& channelB = attached ? bench.Kit().Chip(0) : channelA;
  channelA.recordExecuted = false;
  channelB.recordExecuted = false;
  FtdiUsbDevice device(clock, channelA, channelB, KitIdentity{});
  UsbFaults& faults = device.Faults();
  // The bench holds the kit-level faults, but here transfers go through the USB device, so the
  // values are copied over. ApplyFault must have run for all of them first.
  faults.unplugAfter = bench.Kit().Faults().unplugAfterCalls;
  faults.shortBy = bench.Kit().Faults().shortReadBy;
  bool noPermission = false;
  for (const std::string& f : a.usbFaults) {
    // Each flag is or-ed with its old value so that several faults add up: with "stall-in" then
    // "mute", a plain assignment would clear stallIn in the second round.
    faults.stallIn = faults.stallIn || f == "stall-in";
    faults.stallOut = faults.stallOut || f == "stall-out";
    faults.mute = faults.mute || f == "mute";
    noPermission = noPermission || f == "no-permission";
  }
  std::mutex lock;
  PowerCycledKit kit(device, bench);
  std::unique_ptr<UsbmonRecorder> recorder;
  UsbTestbed testbed(clock, lock);
  // Capture and log are set up before the device is added, so they have the command's transfers
  // from the first one on.
  if (!StartCapture(a, testbed, recorder)) return 2;
  std::string problem;
  std::ofstream log;
  if (!OpenLog(a, testbed, log)) return 2;
  // endl flushes after each line, so the command can read the log while it is still running.
  if (log.is_open()) device.log = [&log](const std::string& line) { log << line << std::endl; };
  if (attached && !testbed.AddDevice(device, kit, problem)) {
    std::cerr << "encoder-usb-kit: " << problem << "\n";
    return 2;
  }
  // Mode bits do not hold root back, which is why RunCommand is also told to run the command as
  // nobody.
  if (noPermission) testbed.DenyAccess();
  const int stdinFd = a.powerCycleOnEnter ? ForwardInput() : -1;
  const int status = RunCommand(a.command, noPermission, stdinFd, problem);
  // The recorder is detached before its error is read, as the testbed is still up at this point.
  testbed.SetRecorder(nullptr);
  EndCapture(recorder, a.usbmon);
  if (status < 0) {
    std::cerr << "encoder-usb-kit: " << problem << "\n";
    return 2;
  }
  return status;
}

// Runs the command against a recorded capture. PcapReplay answers the transfers; the FtdiUsbDevice
// is there for the descriptors and standard requests, under the identity found in the recording,
// and its two chips are mere placeholders.
int Replay(const Args& a) {
  std::string problem;
  std::unique_ptr<PcapReplay> replay = PcapReplay::Open(a.replay, problem);
  if (replay == nullptr) {
    std::cerr << "encoder-usb-kit: " << a.replay << ": " << problem << "\n";
    return 2;
  }
  SystemClock clock;
  sim::MpsseChip unusedA(clock);
  sim::MpsseChip unusedB(clock);
  FtdiUsbDevice descriptors(clock, unusedA, unusedB, replay->Identity());
  replay->SetStandardRequests(&descriptors);
  replay->nowUs = [&clock] { return clock.NowUs(); };
  std::mutex lock;
  std::unique_ptr<UsbmonRecorder> recorder;
  UsbTestbed testbed(clock, lock);
  if (!StartCapture(a, testbed, recorder)) return 2;
  std::ofstream log;
  if (!OpenLog(a, testbed, log)) return 2;
  if (log.is_open()) replay->log = [&log](const std::string& line) { log << line << std::endl; };
  // The first argument describes the device and the second answers its transfers; in Simulate
  // these are the device and the kit wrapped around it.
  if (!testbed.AddDevice(descriptors, *replay, problem)) {
    std::cerr << "encoder-usb-kit: " << problem << "\n";
    return 2;
  }
  const int status = RunCommand(a.command, false, -1, problem);
  testbed.SetRecorder(nullptr);
  EndCapture(recorder, a.usbmon);
  if (status < 0) {
    std::cerr << "encoder-usb-kit: " << problem << "\n";
    return 2;
  }
  // The testbed still exists and shares this mutex, so the replay's state is read under it.
  std::lock_guard<std::mutex> hold(lock);
  const std::string stopped = replay->Stopped();
  if (!stopped.empty()) {
    std::cerr << "encoder-usb-kit: replay stopped: " << stopped << "\n";
    // A replay that stopped must not pass as success: status 0 becomes 1, while a failure such as
    // 3 is kept.
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  std::string problem;
  // Help is recognised only as the sole argument; next to others it is refused as an unknown
  // option.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (!ParseArgs(argc, argv, a, problem)) return Usage(problem);
  return a.replay.empty() ? Simulate(a) : Replay(a);
}
