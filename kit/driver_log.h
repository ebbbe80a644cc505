// Lines a real-kit back-end has for the operator (a library it could not load, a kit it may not
// open). They wait here until whoever owns the log attaches to it, then go straight through.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace enc {

using DriverLogSink = std::function<void(const std::string&)>;

class DriverLog {
 public:
  void Attach(DriverLogSink sink) {
    sink_ = std::move(sink);
    if (!sink_) return;
    std::vector<std::string> waiting;
    waiting.swap(pending_);
    for (const std::string& line : waiting) sink_(line);
  }

  void Line(const std::string& line) {
    if (sink_) {
      sink_(line);
    } else if (pending_.size() < kMaxPending) {
      pending_.push_back(line);
    }
  }

  // The first line logged so far that nobody has seen, or "".
  std::string FirstPending() const { return pending_.empty() ? std::string() : pending_.front(); }

 private:
  // A back-end nobody listens to must not grow without bound.
  static constexpr size_t kMaxPending = 32;
  DriverLogSink sink_;
  std::vector<std::string> pending_;
};

}  // namespace enc
