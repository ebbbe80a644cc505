// What an operation hands upwards: its value, or the reason it has none. The one error channel
// from the floors to the front ends; the kit's Failure latch only carries a reason inside one
// exchange until an operation puts it here.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "base/reason.h"

namespace enc {

// The value of an operation that gives nothing but success.
using Done = std::monostate;

template <class T = Done>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  static Result Fail(Reason why) { return Result(std::move(why), 0); }

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  // The value to take out (one that cannot be copied, a store).
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  // Why there is no value; empty when there is one.
  const Reason& Why() const { return why_; }

 private:
  Result(Reason why, int) : why_(std::move(why)) {}
  std::optional<T> value_;
  Reason why_;
};

}  // namespace enc
