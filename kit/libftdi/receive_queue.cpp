/*
 * Buffers bytes between a source that returns early and callers that want a given count. Poll and
 * Take both fetch through ReadOnce, which appends at the end, while Take delivers from start_
 * onwards, so order is kept.
 */
#include "kit/libftdi/receive_queue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace enc {

namespace {
constexpr size_t kChunk = 4096;
}

ReceiveQueue::ReceiveQueue(Source source, NowMs now)
    : source_(std::move(source)), now_(std::move(now)) {}

int ReceiveQueue::ReadOnce() {
  // Zero here means full, not silent; the source is not asked, so no byte is taken that could not
  // be kept.
  if (Waiting() >= kCapacity) return 0;
  std::array<uint8_t, kChunk> chunk;
  const size_t room = std::min(chunk.size(), kCapacity - Waiting());
  int got = source_(chunk.data(), static_cast<int>(room));
  if (got < 0) return got;
  got = std::min(got, static_cast<int>(room));
  if (start_ > 0 && start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  }
  bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + got);
  return got;
}

int ReceiveQueue::Poll() {
  int got = ReadOnce();
  if (got < 0) return got;
  return static_cast<int>(std::min<size_t>(Waiting(), 0x7FFFFFFF));
}

int ReceiveQueue::Take(uint8_t* out, uint32_t count, uint32_t timeoutMs, uint32_t* taken) {
  *taken = 0;
  int error = 0;
  const int64_t begin = now_();
  bool first = true;
  while (Waiting() < count) {
    // The first pass skips the clock, so a timeout of 0 still reads once.
    if (!first && now_() - begin >= int64_t{timeoutMs}) break;
    first = false;
    int got = ReadOnce();
    if (got < 0) {
      error = got;
      break;
    }
    // A full queue cannot grow, so a count above 1 MiB would just wait for the timeout.
    if (Waiting() >= kCapacity) break;
  }
  const size_t deliver = std::min<size_t>(count, Waiting());
  if (deliver > 0) std::memcpy(out, bytes_.data() + start_, deliver);
  start_ += deliver;
  // Delivered bytes are erased once they exceed 1 MiB, which spares moving the rest on each call.
  if (start_ == bytes_.size()) {
    bytes_.clear();
    start_ = 0;
  } else if (start_ > kCapacity) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  *taken = static_cast<uint32_t>(deliver);
  return error;
}

void ReceiveQueue::Clear() {
  bytes_.clear();
  start_ = 0;
}

}  // namespace enc
