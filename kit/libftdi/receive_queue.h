// Bytes received from a chip whose read call hands over what has come so far (possibly nothing)
// long before any timeout. They wait here until asked for, so none is lost between calls, and a
// timed read keeps reading until it has its count or its time is up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace enc {

class ReceiveQueue {
 public:
  // Reads up to room bytes into buffer: the number read (0 when nothing came) or a negative error.
  using Source = std::function<int(uint8_t* buffer, int room)>;
  // Monotonic time in milliseconds.
  using NowMs = std::function<int64_t()>;

  ReceiveQueue(Source source, NowMs now);

  // One read from the source into the queue. Result: the bytes waiting, or the source's error.
  int Poll();
  // Delivers up to count bytes into out, reading until they are there or timeoutMs has passed
  // (at least one read is made). *taken is the number delivered. Result 0, or the source's error
  // (the bytes that came before it are still delivered).
  int Take(uint8_t* out, uint32_t count, uint32_t timeoutMs, uint32_t* taken);
  size_t Waiting() const { return bytes_.size() - start_; }
  void Clear();

  // Bytes the queue holds at most; reads stop while it is full.
  static constexpr size_t kCapacity = size_t{1} << 20;

 private:
  int ReadOnce();

  Source source_;
  NowMs now_;
  std::vector<uint8_t> bytes_;
  size_t start_ = 0;  // first byte not yet delivered
};

}  // namespace enc
