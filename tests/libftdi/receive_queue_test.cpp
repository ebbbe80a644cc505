// The local receive queue under a read call that returns early with part of the bytes, or none.
#include "kit/libftdi/receive_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "kit/clock.h"

namespace enc {
namespace {

// A chip that hands over scripted pieces, one per read; each read takes 1 ms of virtual time,
// like a USB transfer paced by a 1 ms latency timer. An empty script brings nothing.
struct Piece {
  std::vector<uint8_t> bytes;
  int error = 0;
};

class ScriptedChip {
 public:
  explicit ScriptedChip(std::deque<Piece> script) : script_(std::move(script)) {}

  ReceiveQueue MakeQueue() {
    return ReceiveQueue(
        [this](uint8_t* buffer, int room) {
          ++reads;
          clock.AdvanceUs(1000);
          if (script_.empty()) return 0;
          Piece piece = std::move(script_.front());
          script_.pop_front();
          if (piece.error != 0) return piece.error;
          EXPECT_LE(static_cast<int>(piece.bytes.size()), room);
          std::copy(piece.bytes.begin(), piece.bytes.end(), buffer);
          return static_cast<int>(piece.bytes.size());
        },
        [this] { return clock.NowMs(); });
  }

  VirtualClock clock;
  int reads = 0;

 private:
  std::deque<Piece> script_;
};

std::vector<uint8_t> TakeAll(ReceiveQueue& queue, uint32_t count, uint32_t timeoutMs, int* error) {
  std::vector<uint8_t> out(count, 0xEE);
  uint32_t taken = 0;
  *error = queue.Take(out.data(), count, timeoutMs, &taken);
  out.resize(taken);
  return out;
}

TEST(ReceiveQueue, TimedReadGathersPiecesUntilItHasTheCount) {
  ScriptedChip chip({{{0xFA}}, {{}}, {{}}, {{0xAA, 0x01}}, {{0x02, 0x03}}});
  ReceiveQueue queue = chip.MakeQueue();
  int error = 0;
  EXPECT_EQ(TakeAll(queue, 5, 300, &error), (std::vector<uint8_t>{0xFA, 0xAA, 0x01, 0x02, 0x03}));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(chip.reads, 5);
  EXPECT_EQ(chip.clock.NowMs(), 5);
}

TEST(ReceiveQueue, TimedReadStopsAtItsDeadlineWithWhatCame) {
  ScriptedChip chip({Piece{{0x11, 0x22}}});
  ReceiveQueue queue = chip.MakeQueue();
  int error = 0;
  EXPECT_EQ(TakeAll(queue, 4, 300, &error), (std::vector<uint8_t>{0x11, 0x22}));
  EXPECT_EQ(error, 0);
  // Bounded: it gives up once 300 ms have passed, not before and not much after.
  EXPECT_GE(chip.clock.NowMs(), 300);
  EXPECT_LE(chip.clock.NowMs(), 302);
}

TEST(ReceiveQueue, ZeroTimeoutStillReadsOnce) {
  ScriptedChip chip({Piece{{0x42}}});
  ReceiveQueue queue = chip.MakeQueue();
  int error = 0;
  EXPECT_EQ(TakeAll(queue, 2, 0, &error), (std::vector<uint8_t>{0x42}));
  EXPECT_EQ(chip.reads, 1);
}

TEST(ReceiveQueue, SurplusBytesWaitForTheNextReadInOrder) {
  ScriptedChip chip({{{1, 2, 3, 4, 5, 6}}, {{7}}});
  ReceiveQueue queue = chip.MakeQueue();
  int error = 0;
  EXPECT_EQ(TakeAll(queue, 4, 300, &error), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(queue.Waiting(), 2u);
  // The queue status polls once more: the new byte joins the two waiting.
  EXPECT_EQ(queue.Poll(), 3);
  EXPECT_EQ(TakeAll(queue, 3, 0, &error), (std::vector<uint8_t>{5, 6, 7}));
  EXPECT_EQ(queue.Waiting(), 0u);
}

TEST(ReceiveQueue, QueueStatusCountsEveryPollsBytes) {
  ScriptedChip chip({{{0xFA}}, {{}}, {{0xAB}}});
  ReceiveQueue queue = chip.MakeQueue();
  EXPECT_EQ(queue.Poll(), 1);
  EXPECT_EQ(queue.Poll(), 1);
  EXPECT_EQ(queue.Poll(), 2);
}

TEST(ReceiveQueue, AnErrorEndsTheReadButKeepsTheBytesThatCame) {
  ScriptedChip chip({{{0x10, 0x20}}, {{}, -4}});
  ReceiveQueue queue = chip.MakeQueue();
  int error = 0;
  EXPECT_EQ(TakeAll(queue, 5, 300, &error), (std::vector<uint8_t>{0x10, 0x20}));
  EXPECT_EQ(error, -4);
  EXPECT_LT(chip.clock.NowMs(), 300);

  ScriptedChip gone({Piece{{}, -4}});
  ReceiveQueue lost = gone.MakeQueue();
  EXPECT_EQ(lost.Poll(), -4);
}

TEST(ReceiveQueue, ClearDropsWhatWaits) {
  ScriptedChip chip({Piece{{1, 2, 3}}});
  ReceiveQueue queue = chip.MakeQueue();
  EXPECT_EQ(queue.Poll(), 3);
  queue.Clear();
  EXPECT_EQ(queue.Waiting(), 0u);
  int error = 0;
  EXPECT_TRUE(TakeAll(queue, 1, 0, &error).empty());
}

}  // namespace
}  // namespace enc
