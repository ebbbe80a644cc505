// encoder-cli: headless, scriptable set-up of an encoder through the same window model the desktop
// tool uses.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "app/version.h"
#include "cli/options.h"
#include "production/line_report.h"
#include "production/results_csv.h"
#include "production/results_store.h"
#include "run/action_log.h"
#include "run/actions.h"
#include "run/batch.h"
#include "run/report.h"
#include "run/session.h"

namespace {

// At the power-cycle prompt of a real kit the operator switches the encoder off and on and
// confirms with Enter; end of input means nobody did.
bool AskOperatorToPowerCycle(const std::string& prompt) {
  std::cerr << prompt << " - press Enter when done" << std::endl;
  std::string line;
  return static_cast<bool>(std::getline(std::cin, line));
}

// Ctrl-C, SIGTERM or SIGHUP during a batch: the unit in progress is finished, then the summary.
volatile std::sig_atomic_t gStopBatch = 0;
volatile std::sig_atomic_t gCurrentUnit = 0;

// Says at once what happens next; only async-signal-safe calls here.
void StopBatch(int signal) {
  if (gStopBatch == 0) gStopBatch = signal;
  char line[80] = "\nencoder-cli: finishing unit ";
  size_t n = std::strlen(line);
  long unit = gCurrentUnit;
  if (unit > 0) {
    char digits[24];
    size_t d = 0;
    for (; unit > 0 && d < sizeof digits; unit /= 10) digits[d++] = static_cast<char>('0' + unit % 10);
    while (d > 0) line[n++] = digits[--d];
    const char rest[] = ", then stopping\n";
    std::memcpy(line + n, rest, sizeof rest - 1);
    n += sizeof rest - 1;
  } else if (unit < 0) {
    // Several sites: each finishes the unit it works on.
    const char stopping[] = "\nencoder-cli: finishing each site's unit, then stopping\n";
    std::memcpy(line, stopping, sizeof stopping - 1);
    n = sizeof stopping - 1;
  } else {
    const char stopping[] = "\nencoder-cli: stopping\n";
    std::memcpy(line, stopping, sizeof stopping - 1);
    n = sizeof stopping - 1;
  }
  (void)!::write(STDERR_FILENO, line, n);
}

int RunBatch(const enc::run::Options& options) {
  struct sigaction action {};
  action.sa_handler = StopBatch;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a prompt waiting for Enter ends at once.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  enc::run::BatchIo io{std::cin, std::cout, std::cerr, &gStopBatch, AskOperatorToPowerCycle};
  io.currentUnit = &gCurrentUnit;
  return enc::run::RunBatch(options, io);
}

// Output that did not reach standard output (a full disk, a closed descriptor) is a failure: a
// script would read a truncated report as the whole one.
int CheckStandardOutput(int status) {
  errno = 0;
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!lost) return status;
  std::cerr << "encoder-cli: the output could not be written to standard output";
  if (errno != 0) std::cerr << ": " << std::strerror(errno);
  std::cerr << "\n";
  return status == 0 ? 1 : status;
}

// encoder-cli report: the store is only read.
int RunReport(const std::vector<std::string>& args) {
  const enc::Result<enc::run::ReportCommand> parsed = enc::cli::ParseReportCommand(args);
  if (!parsed) {
    std::cerr << "encoder-cli: " << parsed.Why().en << "\n"
              << "Try 'encoder-cli --help'.\n";
    return 2;
  }
  const enc::run::ReportCommand& command = *parsed;
  // A report reads a store that exists; it never makes an empty one.
  const std::string& url = command.resultsDb;
  const std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
  if (url.find("://") == std::string::npos && ::access(path.c_str(), F_OK) != 0) {
    std::cerr << "encoder-cli: results store " << url << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  auto store = enc::production::ResultsStore::Open(url);
  if (!store) {
    std::cerr << "encoder-cli: " << store.Why().en << "\n";
    return 1;
  }
  enc::production::ReportFilter filter{command.since, command.station, command.serial};
  const auto made = enc::production::MakeLineReport(**store, filter);
  if (!made) {
    std::cerr << "encoder-cli: results store "
              << enc::production::ResultsStore::Printable(command.resultsDb) << ": "
              << made.Why().en << "\n";
    return 1;
  }
  const enc::production::LineReport& report = *made;
  if (command.format == "json") {
    std::cout << enc::production::LineReportJson(report, filter);
  } else if (command.format == "csv") {
    std::cout << enc::production::LineReportCsv(report, filter);
  } else {
    std::cout << enc::production::LineReportText(report, filter);
  }
  return CheckStandardOutput(0);
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (enc::cli::IsReportCommand(args)) return RunReport(args);
  const enc::cli::ParseResult parsed = enc::cli::ParseCommandLine(args);
  if (!parsed.ok) {
    std::cerr << "encoder-cli: " << parsed.error << "\n"
              << "Try 'encoder-cli --help'.\n";
    return 2;
  }
  const enc::run::Options& options = parsed.options;
  if (options.help) {
    std::cout << enc::cli::UsageText();
    return CheckStandardOutput(0);
  }
  if (options.version) {
    std::cout << enc::VersionLine("encoder-cli") << "\n";
    return CheckStandardOutput(0);
  }
  if (options.batch) return CheckStandardOutput(RunBatch(options));

  // A run log that cannot be written stops the run before anything touches the kit.
  enc::run::ActionLog log;
  if (const auto opened = log.Open(options.logFile); !opened) {
    std::cerr << "encoder-cli: " << opened.Why().en << "; nothing was run\n";
    return 1;
  }

  enc::run::Session session;
  std::string message;
  bool usage = false;
  const std::string started = enc::production::IsoLocalTime(std::time(nullptr));
  if (!enc::run::StartSession(session, options, message, usage)) {
    if (!usage) log.Started(session, started, false, message);
    std::cerr << "encoder-cli: " << message << "\n";
    return usage ? 2 : 1;
  }
  log.Started(session, started, true, "");
  if (!session.Simulated()) {
    session.powerCycle = [&session] {
      return AskOperatorToPowerCycle(session.st->form.Label30.Text);
    };
  }
  const std::vector<std::string> startupLog = session.st->form.Memo3.Lines;

  std::vector<enc::run::ActionResult> results;
  int exitCode = 0;
  for (const enc::run::Action& action : options.actions) {
    results.push_back(log.Run(session, action));
    if (results.back().Failed()) exitCode = 1;
  }

  if (options.json) {
    std::cout << enc::run::ReportJson(session, results) << "\n";
  } else {
    enc::run::WriteSummary(session, startupLog, results, std::cout);
  }
  enc::run::EndSession(session);
  if (log.Broken()) {
    std::cerr << "encoder-cli: " << log.Error() << "; the run log is incomplete\n";
    exitCode = 1;
  }
  if (session.capture && session.capture->Stopped()) {
    // The traffic went on, but the capture asked for is not whole.
    std::cerr << "encoder-cli: " << session.capture->StopMessage() << "\n";
    exitCode = 1;
  }
  return CheckStandardOutput(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  return Run(argc, argv);
}
