#include "run/batch.h"

#include <istream>
#include <ostream>
#include <string>

#include "run/production_line.h"

namespace enc::run {

namespace {

bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // A scanner or a terminal may end the line with CR LF.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return true;
}

}  // namespace

int RunBatch(const Options& options, BatchIo& io) {
  LineSinks sinks;
  sinks.out = [&io](const std::string& text) { io.out << text << std::flush; };
  sinks.err = [&io](const std::string& text) { io.err << text << std::flush; };
  sinks.stop = io.stop;
  sinks.currentUnit = io.currentUnit;
  ProductionLine* running = nullptr;
  if (io.askPowerCycle) {
    // The operator's Enter comes through the same input as every other line, so that two sites
    // never read the terminal at once.
    sinks.askPowerCycle = [&running](int site, const std::string& prompt) {
      return running != nullptr &&
             running->AwaitOperator(site, prompt + " - press Enter when done");
    };
  }
  ProductionLine line(options, std::move(sinks));
  running = &line;
  if (int status = line.Start(); status != 0) return status;
  // The operator's lines (Enter, scanned serial numbers) go to the site that asks for one.
  while (line.WaitForInputWanted()) {
    std::string text;
    if (ReadLine(io.in, text)) {
      line.SubmitSerial(text);
    } else {
      line.EndOfInput();
    }
  }
  return line.Wait();
}

}  // namespace enc::run
