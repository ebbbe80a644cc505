// The production page's engine: the production line of encoder-cli's batch, with the page's
// set-up as its options and its snapshot as the tiles.
#include <mutex>

#include "qt/production_page.h"
#include "run/production_line.h"

namespace enc::qt {

namespace {

// The actions of one unit: the set-up the batch would be given for the same run.
std::vector<run::Action> UnitActions(const ProductionSetup& s) {
  std::vector<run::Action> actions;
  const auto add = [&actions](run::ActionKind kind, std::string text, std::string value = {}) {
    run::Action a;
    a.kind = kind;
    a.text = std::move(text);
    a.value = std::move(value);
    actions.push_back(std::move(a));
    return &actions.back();
  };
  add(run::ActionKind::Connect, "connect");
  if (s.calibrate) {
    add(run::ActionKind::Configure, "configure");
    add(run::ActionKind::Calibrate, "calibrate")->serialFromBatch = true;
  }
  if (!s.setFile.empty()) add(run::ActionKind::ApplySet, "apply-set " + s.setFile, s.setFile);
  return actions;
}

// The operator's words for a step of the line ("apply-set set.json" -> "Applying the set").
Reason StepWords(const std::string& step) {
  const std::string verb = step.substr(0, step.find(' '));
  if (verb == "connect") return {"Connecting", "Connessione"};
  if (verb == "configure") return {"Configuring", "Configurazione"};
  if (verb == "calibrate") return {"Calibrating", "Calibrazione"};
  if (verb == "apply-set") return {"Applying the set", "Applicazione del set"};
  return {step, step};
}

// Why a unit failed: the step in the operator's words, then the unit's reason.
Reason FailureWords(const std::string& failedStep, const std::string& reason) {
  const Reason step = StepWords(failedStep);
  return {step.en + ": " + reason, step.it + ": " + reason};
}

// A site's words for what it waits for between units.
Reason WaitingWords(const run::SiteSnapshot& s, bool scanner) {
  if (s.wantsInput && scanner)
    return {"Scan the next unit's serial", "Leggere la matricola della prossima unità"};
  if (s.waitingFor.find("removed") != std::string::npos) {
    return {"Take the unit off the kit", "Togliere l'unità dal kit"};
  }
  if (s.waitingFor.find("attached") != std::string::npos) {
    return {"Attach the next unit", "Collegare la prossima unità"};
  }
  return {s.waitingFor, s.waitingFor};
}

class LineEngine : public ProductionEngine {
 public:
  ~LineEngine() override {
    // The line's end asks every site to stop after its unit and waits for them.
    line_.reset();
  }

  Result<> Start(const ProductionSetup& setup) override {
    if (line_ != nullptr && !line_->Finished()) {
      return Result<>::Fail({"a run is under way", "una produzione è in corso"});
    }
    line_.reset();
    setup_ = setup;
    run::LineSinks sinks;
    sinks.out = [](const std::string&) {};
    sinks.err = [this](const std::string& text) { KeepProblem(text); };
    line_ = std::make_unique<run::ProductionLine>(OptionsOf(setup), std::move(sinks));
    if (line_->Start() == 0) return Done{};
    line_.reset();
    std::lock_guard lock(mutex_);
    return Result<>::Fail({problem_.empty() ? "the run could not start" : problem_, {}});
  }

  void RequestStop() override {
    if (line_ != nullptr) line_->RequestStop();
  }

  bool Running() const override { return line_ != nullptr && !line_->Finished(); }

  std::vector<SiteView> Sites() const override {
    std::vector<SiteView> sites;
    if (line_ == nullptr) return sites;
    const run::LineSnapshot snap = line_->Snapshot();
    for (const run::SiteSnapshot& s : snap.sites) sites.push_back(ViewOf(s));
    // A refused scan shows in the tile of a site that waits for one, with why.
    for (const run::ScanVerdict& v : snap.scans) {
      if (v.ticket != lastTicket_ || v.state != run::ScanVerdict::State::Refused) continue;
      for (size_t i = 0; i < sites.size(); ++i) {
        if (!snap.sites[i].wantsInput) continue;
        sites[i].state = TileState::Refused;
        sites[i].serial = v.serial;
        sites[i].unit = 0;
        sites[i].reason = v.reason;
        break;
      }
    }
    return sites;
  }

  RunCounters Counters() const override {
    if (line_ == nullptr) return counters_;
    const run::LineCounters c = line_->Snapshot().counters;
    counters_ = {c.units, c.passed, c.failed};
    return counters_;
  }

  Result<> Submit(const std::string& serial) override {
    if (!Running()) return Result<>::Fail({"no run is under way", "nessuna produzione in corso"});
    lastTicket_ = line_->SubmitSerial(serial);
    return Done{};
  }

  bool Join(int /*timeoutMs*/) override {
    if (line_ == nullptr) return true;
    if (!line_->Finished()) return false;
    // Every site has stopped: this ends the run in the store and returns at once.
    line_->Wait();
    return true;
  }

 private:
  run::Options OptionsOf(const ProductionSetup& s) const {
    run::Options o;
    o.batch = true;
    o.autoDetect = true;
    o.simulate = s.simulate;
    o.family = s.family;
    o.driver = s.simulate ? "sim" : s.driver;
    o.realTime = s.realTime;
    o.service = s.calibrate;
    o.serial = s.scanner ? "-" : s.serialTemplate;
    o.resultsDb = s.resultsStore;
    o.station = s.station;
    o.lang = s.lang;
    o.logFile = s.logFile;
    o.simUnits = s.simulate ? s.simUnits : 0;
    o.simKits = s.simulate ? s.simKits : 0;
    if (!s.simulate) o.kits = {"all"};
    o.unitFaults = s.unitFaults;
    o.simSwapMs = s.simSwapMs;
    o.simSwapGiven = s.simulate;
    o.actions = UnitActions(s);
    return o;
  }

  SiteView ViewOf(const run::SiteSnapshot& s) const {
    SiteView v;
    v.name = s.name;
    if (!s.namedByKit) v.number = s.site;
    v.serial = s.serial;
    v.unit = s.unit;
    v.elapsedS = s.elapsedSeconds;
    switch (s.state) {
      case run::SiteState::Waiting:
        v.state = TileState::Waiting;
        v.next = WaitingWords(s, setup_.scanner);
        break;
      case run::SiteState::Working:
        v.state = TileState::Working;
        v.step = StepWords(s.step);
        break;
      case run::SiteState::Passed:
        v.state = TileState::Pass;
        v.next = WaitingWords(s, setup_.scanner);
        break;
      case run::SiteState::Failed: {
        v.state = TileState::Fail;
        v.reason = FailureWords(s.failedStep, s.reason.en);
        v.next = WaitingWords(s, setup_.scanner);
        break;
      }
      case run::SiteState::Stopped:
        v.state = TileState::Stopped;
        v.reason = s.reason;
        if (s.lastResult == run::SiteState::Passed) v.last = TileState::Pass;
        if (s.lastResult == run::SiteState::Failed) {
          v.last = TileState::Fail;
          v.lastReason = FailureWords(s.failedStep, s.lastReason.en);
        }
        break;
    }
    return v;
  }

  // The line's problems come as lines of text; the last whole one says why it did not start.
  void KeepProblem(const std::string& text) {
    if (text.empty() || text[0] == '\r') return;
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    const std::string prefix = "encoder-cli: ";
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    if (line.empty()) return;
    std::lock_guard lock(mutex_);
    problem_ = line;
  }

  ProductionSetup setup_;
  std::unique_ptr<run::ProductionLine> line_;
  uint64_t lastTicket_ = 0;
  mutable RunCounters counters_;
  mutable std::mutex mutex_;
  std::string problem_;
};

}  // namespace

std::unique_ptr<ProductionEngine> MakeRunEngine() {
  return std::make_unique<LineEngine>();
}

}  // namespace enc::qt
