/*
 * Exercises a byte ring buffer with a write index wr_p and a read index rd_p, whose size is a
 * power of two and which holds at most size - 1 bytes. The mode given at init decides what happens
 * when space runs out: 0 keeps the old bytes and writes what fits, another value drops old bytes
 * in blocks of that many. Overflow is recorded in the error field, which stays set through reads
 * until zufifo_clear. The last test raises an interrupt whose handler writes into the same FIFO,
 * to pin down when that write lands relative to a read in progress.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alvor/zualvor_int.h"
#include "core_fixture.h"
#include "structures_fixture.h"
#include "zufifo.h"

using coretest::run_on_board;

namespace {

// The values wrap at 256, so byte 256 of a 600-byte pattern is 0 again. A different start value
// lets a test tell old bytes from new ones.
std::vector<std::uint8_t> counting(std::uint32_t n, std::uint8_t from = 0) {
    std::vector<std::uint8_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(from + i);
    return v;
}

// Moves both indices to `offset` of an empty FIFO.
bool advance_empty(zufifo_t* f, std::uint32_t offset) {
    // One byte more than needed, so that data() points at real storage even for offset 0.
    std::vector<std::uint8_t> scratch(offset + 1);
    // The write has to come before the read, and && keeps that order. The offset may be at most
    // size - 1, since a longer write would be cut short and the helper would return false.
    return zufifo_write(f, offset, scratch.data()) == offset &&
           zufifo_read(f, offset, scratch.data()) == offset && f->rd_p == offset;
}

TEST(ZuFifo, CapacityIsSizeRoundedDownToAPowerOfTwo) {
    EXPECT_EQ(0, run_on_board([] {
                  struct {
                      std::uint32_t size;
                      std::uint32_t capacity; // 0: no FIFO
                  } cases[] = {{1000, 512}, {512, 512}, {3, 2}, {2, 2}, {1, 1}, {0, 0}};
                  for (const auto& c : cases) {
                      zufifo_t* f = zufifo_init(c.size, 0);
                      // A size of 0 has no power of two below it, so init returns null and there
                      // is nothing to free.
                      if (c.capacity == 0) {
                          BOARD_REQUIRE(f == nullptr);
                          continue;
                      }
                      BOARD_REQUIRE(f != nullptr);
                      BOARD_REQUIRE(f->size == c.capacity);
                      BOARD_REQUIRE(f->error == 0 && f->wr_p == 0 && f->rd_p == 0);
                      auto data = counting(c.capacity + 5);
                      // One byte of the ring stays unused, so that equal indices can only mean
                      // empty. A FIFO of 512 takes 511 of the 517 bytes offered, and one of size 1
                      // takes none.
                      BOARD_REQUIRE(zufifo_write(f, c.capacity + 5, data.data()) == c.capacity - 1);
                      BOARD_REQUIRE(zufifo_in_count_get(f) == c.capacity - 1);
                      zufifo_free(f);
                  }
                  BOARD_REQUIRE(zufifo_init(0xFFFFFFFFu, 0) == nullptr); // no such heap
                  return 0;
              }));
}

TEST(ZuFifo, AFifoOfOneHoldsNothingAndFlagsEveryWrite) {
    EXPECT_EQ(0, run_on_board([] {
                  // Mode 0 keeps old bytes, 1 and 16 overwrite in blocks of that size. With a size
                  // of 1 the result is the same for all three, as there is never a byte to drop.
                  for (std::uint32_t mode : {0u, 1u, 16u}) {
                      zufifo_t* f = zufifo_init(1, mode);
                      BOARD_REQUIRE(f != nullptr && f->size == 1);
                      std::uint8_t in[3] = {1, 2, 3}, out[3] = {};
                      BOARD_REQUIRE(zufifo_write(f, 0, in) == 0);
                      BOARD_REQUIRE(f->error == ZUFIFO_OVERFLOW); // no free byte at the call
                      // Cleared so that the flag seen after the next write comes from that write.
                      zufifo_clear(f);
                      BOARD_REQUIRE(zufifo_write(f, 3, in) == 0);
                      BOARD_REQUIRE(f->error == ZUFIFO_OVERFLOW);
                      BOARD_REQUIRE(f->wr_p == 0 && f->rd_p == 0);
                      BOARD_REQUIRE(zufifo_in_count_get(f) == 0);
                      BOARD_REQUIRE(zufifo_read(f, 3, out) == 0);
                      BOARD_REQUIRE(zufifo_read_term(f, 3, out, '\n') == 0);
                      zufifo_free(f);
                  }
                  return 0;
              }));
}

TEST(ZuFifo, KeepModeWritesWhatFitsAndFlagsOnlyAFullFifo) {
    EXPECT_EQ(0, run_on_board([] {
                  zufifo_t* f = zufifo_init(1000, 0);
                  auto data = counting(600);
                  // 1000 is rounded down to 512, so 511 bytes fit. A write that is only partly
                  // taken does not count as an overflow, because there was free space when it
                  // began.
                  BOARD_REQUIRE(zufifo_write(f, 600, data.data()) == 511);
                  BOARD_REQUIRE(f->error == 0);
                  // The FIFO is now full, and the refused byte sets the flag.
                  BOARD_REQUIRE(zufifo_write(f, 1, data.data()) == 0);
                  BOARD_REQUIRE(f->error == ZUFIFO_OVERFLOW);
                  std::uint8_t out[600];
                  BOARD_REQUIRE(zufifo_read(f, 600, out) == 511);
                  BOARD_REQUIRE(std::memcmp(out, data.data(), 511) == 0);
                  // Reading makes room but leaves the flag alone, so a caller can still learn of
                  // the loss afterwards.
                  BOARD_REQUIRE(f->error == ZUFIFO_OVERFLOW); // until cleared
                  zufifo_clear(f);
                  BOARD_REQUIRE(f->error == 0 && zufifo_in_count_get(f) == 0);
                  return 0;
              }));
}

TEST(ZuFifo, OverwriteModeDropsOldestBytesInWholeBlocks) {
    EXPECT_EQ(0, run_on_board([] {
                  zufifo_t* f = zufifo_init(512, 16);
                  auto old = counting(500);
                  BOARD_REQUIRE(zufifo_write(f, 500, old.data()) == 500);
                  auto fresh = counting(40, 200);
                  // 500 of 511 bytes are in use, so 11 are free and 40 need 29 more. Rounded up to
                  // blocks of 16, the two oldest blocks, 32 bytes, go.
                  BOARD_REQUIRE(zufifo_write(f, 40, fresh.data()) == 40);
                  BOARD_REQUIRE(f->error == ZUFIFO_OVERFLOW);
                  // 500 - 32 + 40 = 508.
                  BOARD_REQUIRE(zufifo_in_count_get(f) == 508);
                  std::uint8_t out[508];
                  BOARD_REQUIRE(zufifo_read(f, 508, out) == 508);
                  // The surviving old bytes start at index 32 and number 500 - 32 = 468, with the
                  // new ones directly behind them.
                  BOARD_REQUIRE(std::memcmp(out, old.data() + 32, 468) == 0);
                  BOARD_REQUIRE(std::memcmp(out + 468, fresh.data(), 40) == 0);
                  return 0;
              }));
}

TEST(ZuFifo, OverwriteNeverDiscardsMoreThanItHolds) {
    EXPECT_EQ(0, run_on_board([] {
                  struct {
                      // The ring has 32 bytes and so holds 31. In the first case 26 are free and 4
                      // are missing, but a block of 64 exceeds the 5 held, so just those 5 go. In
                      // the last case 11 are free and 9 are missing, so two blocks of 8 go and 20
                      // - 16 = 4 remain.
                      std::uint32_t mode, held, n, kept_old;
                  } cases[] = {
                      {64, 5, 30, 0}, // a block larger than what is held
                      {4, 0, 31, 0},  // exactly the capacity: nothing to drop
                      {8, 20, 20, 4}, // two blocks of eight go
                  };
                  for (const auto& c : cases) {
                      zufifo_t* f = zufifo_init(32, c.mode);
                      // Old bytes count from 100 and new ones from 0. With at most 20 old and 31
                      // new bytes, the ranges do not meet.
                      auto old = counting(c.held, 100);
                      zufifo_write(f, c.held, old.data());
                      auto fresh = counting(c.n);
                      BOARD_REQUIRE(zufifo_write(f, c.n, fresh.data()) == c.n);
                      BOARD_REQUIRE(zufifo_in_count_get(f) == c.kept_old + c.n);
                      std::uint8_t out[32];
                      // The request exceeds what the FIFO can hold, so the result is its entire
                      // content.
                      BOARD_REQUIRE(zufifo_read(f, 32, out) == c.kept_old + c.n);
                      BOARD_REQUIRE(
                          c.kept_old == 0 ||
                          std::memcmp(out, old.data() + (c.held - c.kept_old), c.kept_old) == 0);
                      BOARD_REQUIRE(std::memcmp(out + c.kept_old, fresh.data(), c.n) == 0);
                      zufifo_free(f);
                  }
                  return 0;
              }));
}

TEST(ZuFifo, OverwriteOfMoreThanTheRingHoldsKeepsTheNewestBytes) {
    EXPECT_EQ(0, run_on_board([] {
                  zufifo_t* f = zufifo_init(16, 4);
                  auto old = counting(7, 100);
                  zufifo_write(f, 7, old.data());
                  auto data = counting(40);
                  // A ring of 16 holds 15, so the return value is the number of bytes kept, not
                  // the 40 offered.
                  BOARD_REQUIRE(zufifo_write(f, 40, data.data()) == 15);
                  BOARD_REQUIRE(f->error == ZUFIFO_OVERFLOW);
                  std::uint8_t out[16] = {};
                  BOARD_REQUIRE(zufifo_read(f, 16, out) == 15);
                  // The newest 15 of 40 bytes start at 40 - 15 = 25. None of the seven old bytes
                  // survives.
                  BOARD_REQUIRE(std::memcmp(out, data.data() + 25, 15) == 0);
                  return 0;
              }));
}

TEST(ZuFifo, WrapsAroundFromEveryStartingIndex) {
    EXPECT_EQ(0, run_on_board([] {
                  // The start index runs up to 7, the most advance_empty can reach in a ring of 8,
                  // and the length from 1 to the capacity of 7. Both the split copy and the
                  // unsplit one are covered: offset 6 with 5 bytes ends at wr_p 3, offset 1 with 5
                  // bytes at 6.
                  for (std::uint32_t offset = 0; offset < 8; ++offset) {
                      for (std::uint32_t n = 1; n < 8; ++n) {
                          zufifo_t* f = zufifo_init(8, 0);
                          BOARD_REQUIRE(advance_empty(f, offset));
                          auto data = counting(n, static_cast<std::uint8_t>(10 * offset));
                          BOARD_REQUIRE(zufifo_write(f, n, data.data()) == n);
                          BOARD_REQUIRE(zufifo_in_count_get(f) == n);
                          BOARD_REQUIRE(f->wr_p == (offset + n) % 8);
                          std::uint8_t out[8];
                          BOARD_REQUIRE(zufifo_read(f, 8, out) == n);
                          BOARD_REQUIRE(std::memcmp(out, data.data(), n) == 0);
                          BOARD_REQUIRE(zufifo_in_count_get(f) == 0);
                          zufifo_free(f);
                      }
                  }
                  return 0;
              }));
}

TEST(ZuFifo, ReadTermStopsAfterTheTerminatorOrTheCount) {
    EXPECT_EQ(0, run_on_board([] {
                  struct {
                      // moved counts the terminator itself: "ab\n" is 3. When the count runs out
                      // first, the terminator stays for the next read, and when it is absent the
                      // whole content is moved.
                      std::uint32_t n, terminator, moved;
                      const char* left;
                  } cases[] = {
                      {10, '\n', 3, "cd"},
                      {10, 0x70A, 3, "cd"}, // only the low byte counts
                      {2, '\n', 2, "\ncd"},
                      {10, 'x', 5, ""},
                  };
                  for (const auto& c : cases) {
                      zufifo_t* f = zufifo_init(8, 0);
                      // From index 6 the five bytes lie at 6, 7, 0, 1 and 2, so the terminator is
                      // the first byte after the wrap.
                      BOARD_REQUIRE(advance_empty(f, 6)); // the line wraps the ring
                      zufifo_write(f, 5, reinterpret_cast<const std::uint8_t*>("ab\ncd"));
                      std::uint8_t out[10] = {};
                      BOARD_REQUIRE(zufifo_read_term(f, c.n, out, c.terminator) == c.moved);
                      BOARD_REQUIRE(std::memcmp(out, "ab\ncd", c.moved) == 0);
                      std::uint8_t rest[10] = {};
                      // What is left must start right behind the last byte moved, which shows that
                      // the read index advanced by exactly that count.
                      std::uint32_t left = zufifo_read(f, 10, rest);
                      BOARD_REQUIRE(left == std::strlen(c.left));
                      BOARD_REQUIRE(std::memcmp(rest, c.left, left) == 0);
                      zufifo_free(f);
                  }
                  return 0;
              }));
}

TEST(ZuFifo, EmptyAndNullFifosAnswerZeroWithoutEffect) {
    EXPECT_EQ(0, run_on_board([] {
                  zufifo_t* f = zufifo_init(16, 0);
                  std::uint8_t out[4];
                  BOARD_REQUIRE(zufifo_read(f, 4, out) == 0);
                  BOARD_REQUIRE(zufifo_read_term(f, 4, out, 0) == 0);
                  BOARD_REQUIRE(zufifo_read(nullptr, 4, out) == 0);
                  BOARD_REQUIRE(zufifo_write(nullptr, 4, out) == 0);
                  // A null source is refused even though the FIFO has room, and the check at the
                  // end shows that neither the level nor the error flag changed.
                  BOARD_REQUIRE(zufifo_write(f, 4, nullptr) == 0);
                  BOARD_REQUIRE(zufifo_in_count_get(nullptr) == 0);
                  zufifo_clear(nullptr);
                  zufifo_free(nullptr);
                  BOARD_REQUIRE(zufifo_in_count_get(f) == 0 && f->error == 0);
                  return 0;
              }));
}

// The handler takes no arguments, so it reaches the FIFO and its call count through these globals.
zufifo_t* g_fifo = nullptr;
int g_interrupts = 0;
void receive_interrupt() {
    ++g_interrupts;
    // The result is ignored here. The test detects the bytes by reading them back.
    zufifo_write(g_fifo, 3, reinterpret_cast<const std::uint8_t*>("XYZ"));
}

TEST(ZuFifo, ReceiveInterruptDuringAReadWaitsUntilTheReadIsDone) {
    EXPECT_EQ(0, run_on_board([] {
                  g_fifo = zufifo_init(8, 0);
                  structtest::install_line_handler(17, receive_interrupt);
                  // From index 5 the four bytes wrap, so the interrupt is pending while a split
                  // copy is made.
                  BOARD_REQUIRE(advance_empty(g_fifo, 5));
                  zufifo_write(g_fifo, 4, reinterpret_cast<const std::uint8_t*>("abcd"));
                  // Raised before the read, yet the handler runs only when the read restores the
                  // interrupt status.
                  structtest::raise_line(17);
                  std::uint8_t out[8] = {};
                  // Four bytes, not seven: the handler's XYZ arrives too late to be part of this
                  // read.
                  BOARD_REQUIRE(zufifo_read(g_fifo, 8, out) == 4);
                  BOARD_REQUIRE(std::memcmp(out, "abcd", 4) == 0);
                  BOARD_REQUIRE(g_interrupts == 1); // taken as the read restored the status
                  // A nonzero status shows that the read put back the caller's setting and did not
                  // leave interrupts off.
                  BOARD_REQUIRE(zualvor_get_interrupt_status() != 0);
                  structtest::raise_line(17);
                  // The FIFO holds XYZ from the first interrupt. The read takes XY and leaves Z,
                  // and the second interrupt then appends another XYZ, which gives the ZXYZ read
                  // below.
                  BOARD_REQUIRE(zufifo_read_term(g_fifo, 8, out, 'Y') == 2);
                  BOARD_REQUIRE(g_interrupts == 2);
                  BOARD_REQUIRE(zufifo_read(g_fifo, 8, out) == 4);
                  BOARD_REQUIRE(std::memcmp(out, "ZXYZ", 4) == 0);
                  return 0;
              }));
}

} // namespace
