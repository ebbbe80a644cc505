/*
 * Runs a line by giving each kit, real or simulated, a LineSite and a thread, and picks the kits
 * when the options name them. Start chooses the kits, prepares what the sites share, builds the
 * sites and then launches their threads; Wait joins them and sums up once. Impl inherits the
 * shared part from LineShared and hands itself to the sites, so it has to outlive their threads.
 * ProductionLine forwards its calls to Impl.
 */
#include "run/production_line.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "kit/drivers.h"
#include "kit/kit_link.h"
#include "run/line_shared.h"
#include "run/line_site.h"

namespace enc::run {

class ProductionLine::Impl : public LineShared {
 public:
  Impl(const Options& o, LineSinks sinks) : LineShared(o, std::move(sinks)) {}

  // The threads run on raw pointers into sites_, and destroying a std::thread that is still
  // joinable terminates the program, so both are settled before the members go.
  ~Impl() {
    RequestStop();
    Join();
  }

  int Start() {
    if (started_) return 0;
    std::vector<std::string> names;
    if (!o_.kits.empty()) {
      const Result<std::vector<std::string>> chosen = ChooseKits(o_);
      if (!chosen) {
        Err("encoder-cli: --kits: " + chosen.Why().en + "; no unit was run\n");
        return 1;
      }
      names = *chosen;
    }
    if (int status = Prepare(); status != 0) return status;
    // Named kits decide the count; otherwise it is simKits when simulated and 1 on a real kit,
    // never below 1: simKits 3 gives 3 sites, simKits 0 gives 1.
    const int count = names.empty() ? std::max(1, o_.Simulated() ? o_.simKits : 1)
                                    : static_cast<int>(names.size());
    SetSiteCount(count, names);
    for (int i = 0; i < count; ++i) {
      sites_.push_back(std::make_unique<LineSite>(
          *this, i + 1, names.empty() ? "" : names[static_cast<size_t>(i)]));
    }
    // The sites leave the stop signals to the program's own thread: a prompt it reads ends at
    // once, and its handler runs where it expects to.
    sigset_t block, old;
    sigemptyset(&block);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, signal);
    // A new thread inherits the mask of the one that creates it, so blocking must come before the
    // launches and restoring the old mask after them.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    for (auto& site : sites_) threads_.emplace_back([s = site.get()] { s->Run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    started_ = true;
    return 0;
  }

  void Join() {
    for (std::thread& t : threads_) {
      // Wait() may have joined already when the destructor gets here; joining twice would throw.
      if (t.joinable()) t.join();
    }
  }

  int Wait() {
    if (!started_) return 1;
    Join();
    if (!summarized_) {
      summarized_ = true;
      status_ = Summary();
    }
    return status_;
  }

  bool started_ = false;
  bool summarized_ = false;
  int status_ = 0;
  std::vector<std::unique_ptr<LineSite>> sites_;
  std::vector<std::thread> threads_;
};

ProductionLine::ProductionLine(const Options& options, LineSinks sinks)
    : impl_(std::make_unique<Impl>(options, std::move(sinks))) {}

ProductionLine::~ProductionLine() = default;

int ProductionLine::Start() { return impl_->Start(); }
void ProductionLine::RequestStop() { impl_->RequestStop(); }
LineSnapshot ProductionLine::Snapshot() const { return impl_->Snapshot(); }
uint64_t ProductionLine::SubmitSerial(const std::string& line) { return impl_->Submit(line); }
void ProductionLine::EndOfInput() { impl_->EndOfInput(); }
bool ProductionLine::WaitForInputWanted() { return impl_->WaitForInputWanted(); }
bool ProductionLine::AwaitOperator(int site, const std::string& prompt) {
  return impl_->AwaitOperator(site, prompt);
}
bool ProductionLine::Finished() const { return impl_->AllStopped(); }
int ProductionLine::Wait() { return impl_->Wait(); }

Result<std::vector<std::string>> ChooseKits(const Options& options) {
  using Chosen = Result<std::vector<std::string>>;
  std::vector<std::string> chosen;
  // "all" is special just when it stands alone: in a longer list it is taken as a kit's name like
  // the rest.
  if (options.kits.size() != 1 || options.kits[0] != "all") {
    for (const std::string& k : options.kits) {
      if (std::find(chosen.begin(), chosen.end(), k) != chosen.end()) {
        return Chosen::Fail(Reason("kit " + k + " is named twice"));
      }
      chosen.push_back(k);
    }
    if (chosen.empty()) return Chosen::Fail(Reason("no kit named"));
    return chosen;
  }
  DriverChoice choice = OpenDriver(options.driver);
  if (choice.driver == nullptr) {
    return Chosen::Fail(
        Reason(choice.message.empty() ? "no kit driver could be loaded" : choice.message));
  }
  uint32_t count = 0;
  if (choice.driver->CreateDeviceInfoList(&count) != FT_OK) count = 0;
  std::vector<FtDeviceListInfoNode> list(count);
  if (count > 0 && choice.driver->GetDeviceInfoList(list.data(), &count) != FT_OK) count = 0;
  // The second driver call may change count, so the list's own size bounds the loop too.
  for (uint32_t i = 0; i < count && i < list.size(); ++i) {
    const FtDeviceListInfoNode& node = list[i];
    const std::string description(node.Description,
                                  strnlen(node.Description, sizeof node.Description));
    if (!IsAcceptedKit(description.c_str())) continue;
    std::string serial(node.SerialNumber, strnlen(node.SerialNumber, sizeof node.SerialNumber));
    // A kit without a serial number cannot be named and is skipped; a repeated number is dropped
    // here, while among the names given in the options it is an error.
    if (!serial.empty() && std::find(chosen.begin(), chosen.end(), serial) == chosen.end()) {
      chosen.push_back(serial);
    }
  }
  if (chosen.empty()) return Chosen::Fail(Reason("no kit found"));
  return chosen;
}

}  // namespace enc::run
