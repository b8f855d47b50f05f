// Master-slave FIFO channels against a scripted slave: the shared area is a
// plain array behind the accessors (4 address units per word, the slave's
// indices in units of 2), and the test plays the slave.
#include <gtest/gtest.h>

#include <vector>

#include "serial_fixture.h"
#include "zumcom_fifo.h"
#include "zuts.h"

namespace {

using bsim::BoardStop;

// Runs the FIFO library on a simulated board against g_mem, an array that stands for the shared
// area. Library calls reach it through wr and rd, while the test bodies store the slave's words
// straight into g_mem and compare both sides. The helpers tx, rx and group restate the layout the
// library has to produce, so they fit only channels made by create with these constants. A body
// returns 0 at its end, and run hands that status to the test.
constexpr std::uint32_t kBase = 0x1000;
constexpr std::uint32_t kInc = 4;
constexpr std::uint32_t kSlaveInc = 2;
constexpr std::uint32_t kS = 8;
constexpr std::uint32_t kN = 2;
std::uint32_t g_mem[1024];
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_writes;
int g_steal_semaphore = 0; // the slave takes the semaphore whenever the master writes 1

// With base 0x1000 and 4 units per word, address 0x1024 is word 9, the second word of channel 1's
// transmit ring.
std::uint32_t word_of(std::uint32_t addr) {
    return (addr - kBase) / kInc;
}
void wr(std::int32_t, std::uint32_t addr, std::uint32_t, std::uint32_t v) {
    g_mem[word_of(addr)] = v;
    g_writes.emplace_back(word_of(addr), v);
    // The semaphores start at word 44, so the bound spares index and data words that happen to be
    // 1. The 2 is stored within the master's own write, so its next read already finds the slave
    // as holder.
    if (g_steal_semaphore && v == 1 && word_of(addr) >= kN * (2 * kS + 6))
        g_mem[word_of(addr)] = 2;
}
std::uint32_t rd(std::int32_t, std::uint32_t addr, std::uint32_t) {
    return g_mem[word_of(addr)];
}

// Word numbers of the area (channel k).
std::uint32_t tx(std::uint32_t k, std::uint32_t i) {
    return k * kS + i;
}
std::uint32_t rx(std::uint32_t k, std::uint32_t i) {
    return kN * kS + k * kS + i;
}
std::uint32_t group(std::uint32_t g, std::uint32_t k) { // 0 master write .. 6 semaphore
    return kN * (2 * kS + g) + k;
}

zumcom_fifo_header_t** create() {
    zumcom_fifo_header_t** ch = nullptr;
    if (zumcom_fifo_init(&ch, kBase, 1, kN, kS, kInc, kSlaveInc, wr, rd) != 0)
        return nullptr;
    return ch;
}

// A stop other than a normal exit becomes 300 plus its reason, so it cannot pass for status 0.
int run(std::function<int()> body, std::uint64_t step = 640) {
    auto out = sertest::run([body](bsim::hil::HilProfile&) { return body(); },
                            bsim::hil::HilSystem{}, 3000.0, step);
    if (out.reason != BoardStop::Exit)
        return 300 + out.reason;
    return out.status;
}

TEST(ZumcomFifo, CreationLaysOutTheAreaAndClearsItsWords) {
    EXPECT_EQ(run([] {
                  for (auto& w : g_mem)
                      w = 0xEEEE;
                  zumcom_fifo_header_t** ch = create();
                  BOARD_CHECK(ch != nullptr);
                  for (std::uint32_t k = 0; k < kN; ++k) {
                      BOARD_CHECK(ch[k]->tx_buffer_base == kBase + tx(k, 0) * kInc);
                      BOARD_CHECK(ch[k]->semaphore_addr == kBase + group(6, k) * kInc);
                      for (std::uint32_t i = 0; i < kS; ++i)
                          BOARD_CHECK(g_mem[tx(k, i)] == 0 && g_mem[rx(k, i)] == 0);
                      for (std::uint32_t g : {0u, 1u, 4u, 5u, 6u})
                          BOARD_CHECK(g_mem[group(g, k)] == 0);
                      // the slave's index words are not touched
                      BOARD_CHECK(g_mem[group(2, k)] == 0xEEEE && g_mem[group(3, k)] == 0xEEEE);
                  }
                  // Word 46 is the first one behind the area and has to keep the fill.
                  BOARD_CHECK(g_mem[kN * (2 * kS + 7)] == 0xEEEE);
                  return 0;
              }),
              0);
}

TEST(ZumcomFifo, BothRingsAcrossTheirWrap) {
    EXPECT_EQ(run([] {
                  zumcom_fifo_header_t** ch = create();
                  // Creation leaves the slave's index words as they were, so they are set before
                  // any space or count is computed from them.
                  g_mem[group(2, 1)] = 0;
                  g_mem[group(3, 1)] = 0;
                  // Equal indices mean an empty ring, so one slot stays unused and 8 words hold at
                  // most 7 items.
                  BOARD_CHECK(zumcom_fifo_transmit_space_get(ch, 1) == kS - 1);
                  BOARD_CHECK(zumcom_fifo_receive_count_get(ch, 1) == 0);
                  std::uint16_t out[8] = {0x101, 0x202, 0x303, 0x404, 0x505, 0x606, 0x707};
                  std::uint32_t slave_read = 0;
                  for (int round = 0; round < 3; ++round) {
                      zumcom_fifo_write(ch, 1, 5, out);
                      BOARD_CHECK(zumcom_fifo_transmit_space_get(ch, 1) == kS - 1 - 5);
                      // the slave takes them, its index in its own units
                      for (int i = 0; i < 5; ++i) {
                          // The index names the last item taken, so it advances before the read.
                          // The rounds end at 5, 2 and 7; the second one crosses the ring's end
                          // through 6, 7, 0, 1, 2.
                          slave_read = (slave_read + 1) & (kS - 1);
                          BOARD_CHECK(g_mem[tx(1, slave_read)] == out[i]);
                      }
                      BOARD_CHECK(g_mem[group(0, 1)] == slave_read);
                      // Index 5 is stored as 10, which the library has to scale back before
                      // comparing it with its own index.
                      g_mem[group(3, 1)] = slave_read * kSlaveInc;
                      BOARD_CHECK(zumcom_fifo_transmit_space_get(ch, 1) == kS - 1);
                  }
                  // the slave writes 6 items, across the ring's end
                  std::uint32_t w = 5;
                  g_mem[group(1, 1)] = 5;
                  zumcom_fifo_clear(ch, 0); // another channel's reset leaves this one
                  // The master's private read index has to match the shared word set above; the
                  // six items then land in 6, 7, 0, 1, 2 and 3.
                  ch[1]->master_read_ptr = 5;
                  for (std::uint32_t i = 0; i < 6; ++i) {
                      w = (w + 1) & (kS - 1);
                      g_mem[rx(1, w)] = 0xAB00 + i;
                  }
                  // Here w is 3, stored as 6, and the count comes out as (3 - 5) & 7 = 6.
                  g_mem[group(2, 1)] = w * kSlaveInc;
                  BOARD_CHECK(zumcom_fifo_receive_count_get(ch, 1) == 6);
                  std::uint16_t in[6] = {};
                  zumcom_fifo_read(ch, 1, 6, in);
                  for (std::uint32_t i = 0; i < 6; ++i)
                      BOARD_CHECK(in[i] == 0xAB00 + i);
                  BOARD_CHECK(g_mem[group(1, 1)] == w);
                  BOARD_CHECK(zumcom_fifo_receive_count_get(ch, 1) == 0);
                  return 0;
              }),
              0);
}

TEST(ZumcomFifo, ErrorBitsAndTheirAcknowledge) {
    EXPECT_EQ(run([] {
                  zumcom_fifo_header_t** ch = create();
                  g_mem[group(4, 0)] = 0x0001;
                  zumcom_fifo_error_clear(ch, 0x10001);
                  BOARD_CHECK(g_mem[group(5, 0)] == 0x0001);
                  g_mem[group(4, 0)] = 0x0005;
                  std::uint32_t e = 0;
                  // Bit 0 is still set in the slave's word but already acknowledged, so 5 against
                  // 1 leaves 4.
                  zumcom_fifo_error_read(ch, &e);
                  BOARD_CHECK(e == 0x0004);
                  zumcom_fifo_error_clear(ch, 0x0004);
                  // The new bit joins the earlier one, 1 and 4 giving 5; without bit 0 the old
                  // error would be reported again.
                  BOARD_CHECK(g_mem[group(5, 0)] == 0x0005);
                  zumcom_fifo_error_read(ch, &e);
                  BOARD_CHECK(e == 0);
                  return 0;
              }),
              0);
}

TEST(ZumcomFifo, SemaphoreTakenReleasedAndRefused) {
    EXPECT_EQ(run([] {
                  zumcom_fifo_header_t** ch = create();
                  BOARD_CHECK(zumcom_fifo_semaphore_set(ch, 1) == 0);
                  BOARD_CHECK(g_mem[group(6, 1)] == 1);
                  BOARD_CHECK(zumcom_fifo_semaphore_clear(ch, 1) == 0 && g_mem[group(6, 1)] == 0);
                  g_mem[group(6, 1)] = 2;
                  std::size_t writes = g_writes.size();
                  // The master may release only what it holds. The unchanged length of the log
                  // shows that nothing was written, which the value alone would not if 2 had been
                  // written back.
                  BOARD_CHECK(zumcom_fifo_semaphore_clear(ch, 1) == 200);
                  BOARD_CHECK(g_writes.size() == writes && g_mem[group(6, 1)] == 2);
                  return 0;
              }),
              0);
}

TEST(ZumcomFifo, SemaphoreTimesOutAfterItsLimitOnAFastClock) {
    // One poll point is a tenth of a board second here.
    EXPECT_EQ(run(
                  [] {
                      zumcom_fifo_header_t** ch = create();
                      g_mem[group(6, 0)] = 2; // the slave holds it for good
                      double start = ts_time_read();
                      BOARD_CHECK(zumcom_fifo_semaphore_set(ch, 0) == 7);
                      double waited = ts_time_read() - start;
                      BOARD_CHECK(waited >= 1000.0 && waited < 1001.0);
                      // a slave that snatches it after every claim: also 7
                      g_mem[group(6, 1)] = 0;
                      g_steal_semaphore = 1;
                      // The word is free at first, so the claim of 1 is written, and wr turns it
                      // into 2 before the library can read it back.
                      BOARD_CHECK(zumcom_fifo_semaphore_set(ch, 1) == 7);
                      return 0;
                  },
                  6600000),
              0);
}

} // namespace
