// The flash command service over the simulated flash: buffer and queue
// sizing, full queues, reads and writes through the state machine, an erase
// queued behind writes, reads and writes that suspend an erase in progress,
// device errors marked as failed; and the recorder data areas: erase pacing
// in a ring (never into a block before its erase), a stop-mode area running
// full, the search for the write position after a reset (also in a ring whose
// every block starts with data), and a device error reported by the check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alvor/zualvor_cfg.h"
#include "cpu.h"
#include "flash_fixture.h"
#include "flashalvor.h"
#include "runtime.h"
#include "zuflash.h"
#include "zuflash_area.h"
#include "zuflash_service.h"

using bsim::flash::FlashFault;

namespace {
constexpr std::uint32_t kBase = FLASHALVOR_BASE;
constexpr std::uint32_t kBlock = 0x40000;

std::uint32_t block(std::uint32_t i) {
    return kBase + i * kBlock;
}

std::uint32_t* words16() {
    return static_cast<std::uint32_t*>(brt::malloc(64));
}

// Steps the service until the slot is no longer pending; its value, or 0.
int until_done(std::uint16_t priority, std::int32_t index, int limit = 200000) {
    for (int i = 0; i < limit; ++i) {
        zuflash_background_service();
        bsim::poll();
        if (int r = zuflash_command_executed(priority, index))
            return r;
    }
    return 0;
}

std::vector<std::uint16_t> g_trace;
void trace(std::uint16_t state) {
    if (g_trace.empty() || g_trace.back() != state)
        g_trace.push_back(state);
}

std::string text(const std::vector<std::uint16_t>& v) {
    std::string s;
    for (std::uint16_t x : v)
        s += std::to_string(x);
    return s;
}

bool contains(const std::vector<std::uint16_t>& v, const std::string& seq) {
    return text(v).find(seq) != std::string::npos;
}

std::uint16_t g_vars = 0, g_buffers = 0;
std::uint32_t* g_temp = nullptr;
std::int32_t* g_index = nullptr;
} // namespace

TEST(ZuflashService, BuffersAndQueuesAreSizedFromTheRegisteredVariables) {
    struct Case {
        std::uint16_t vars;
        std::uint16_t buffers;
        std::uint32_t entries;
    } cases[] = {{0, 3, 32}, {9, 3, 32}, {10, 4, 32}, {16, 6, 32}, {100, 32, 64}, {300, 94, 128}};
    for (const Case& c : cases) {
        EXPECT_EQ(flashtest::run_on_flash([&] {
                      g_vars = c.vars;
                      BOARD_REQUIRE(zuflash_queue_handle_register(
                          {0, &g_vars, &g_buffers, &g_temp, &g_index}));
                      zuflash_command_init();
                      BOARD_REQUIRE(g_buffers == c.buffers);
                      BOARD_REQUIRE(zuflash_queue_entries() == c.entries);
                      BOARD_REQUIRE(zuflash_result_slots() == 2 * c.entries);
                      BOARD_REQUIRE(g_temp != nullptr && g_temp[16 * c.buffers - 1] == 0xFFFFFFFFu);
                      return 0;
                  }),
                  0)
            << c.vars;
    }
}

TEST(ZuflashService, FullQueueRefusesWithNine) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  zuflash_command_init();
                  std::uint32_t data = bsim::board_addr(words16());
                  std::int32_t index = 0;
                  for (std::uint32_t k = 0; k < 32; ++k) {
                      BOARD_REQUIRE(
                          zuflash_command_request(2, 2, block(1) + 64 * k, data, &index) == 0);
                      BOARD_REQUIRE(index == static_cast<std::int32_t>(k));
                  }
                  BOARD_REQUIRE(zuflash_command_request(2, 2, block(1), data, &index) == 9);
                  BOARD_REQUIRE(index == -1);
                  // Any priority but 1 and 3 is queue 2's.
                  BOARD_REQUIRE(zuflash_command_request(2, 7, block(1), data, &index) == 9);
                  BOARD_REQUIRE(zuflash_command_request(2, 1, block(2), data, &index) == 0);
                  BOARD_REQUIRE(zuflash_command_request(3, 3, block(3), 0, &index) == 0);
                  BOARD_REQUIRE(zuflash_command_executed(2, -1) == 1);
                  BOARD_REQUIRE(zuflash_command_executed(2, 5) == 0);
                  return 0;
              }),
              0);
}

TEST(ZuflashService, WritesAndReadsSixteenWords) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  zuflash_command_init();
                  std::uint32_t* out = words16();
                  std::uint32_t* in = words16();
                  for (std::uint32_t i = 0; i < 16; ++i)
                      out[i] = 0xA0000000u + i;
                  std::int32_t w = 0, r = 0;
                  std::uint32_t at = block(5) + 3 * 64;
                  zuflash_command_request(2, 2, at, bsim::board_addr(out), &w);
                  BOARD_REQUIRE(until_done(2, w) == 1);
                  BOARD_REQUIRE(flashtest::device().peek(at - kBase + 60) == 0xA000000Fu);
                  zuflash_command_request(1, 1, at, bsim::board_addr(in), &r);
                  BOARD_REQUIRE(until_done(1, r) == 1);
                  for (std::uint32_t i = 0; i < 16; ++i)
                      BOARD_REQUIRE(in[i] == out[i]);
                  // Idle again, with nothing left to do.
                  for (int i = 0; i < 10; ++i)
                      zuflash_background_service();
                  BOARD_REQUIRE(ZuFlashState == 1 && !zuflash_service_flash_busy());
                  return 0;
              }),
              0);
}

TEST(ZuflashService, EraseQueuedBehindWritesStartsAfterThem) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  zuflash_command_init();
                  flashtest::device().poke(7 * kBlock + 1000, 0x12345678);
                  std::uint32_t* data = words16();
                  for (std::uint32_t i = 0; i < 16; ++i)
                      data[i] = i;
                  std::int32_t w1, e, w2;
                  zuflash_command_request(2, 2, block(2), bsim::board_addr(data), &w1);
                  zuflash_command_request(3, 3, block(7), 0, &e);
                  zuflash_command_request(2, 2, block(2) + 64, bsim::board_addr(data), &w2);
                  zuflash_service_trace_set(trace);
                  int done_w1 = 0, done_w2 = 0, done_e = 0;
                  std::uint16_t state_at_writes = 0;
                  for (int i = 0; i < 200000 && done_e == 0; ++i) {
                      zuflash_background_service();
                      bsim::poll();
                      if (done_w1 == 0)
                          done_w1 = zuflash_command_executed(2, w1);
                      if (done_w2 == 0 && (done_w2 = zuflash_command_executed(2, w2)) != 0)
                          state_at_writes = static_cast<std::uint16_t>(g_trace.size());
                      done_e = zuflash_command_executed(3, e);
                  }
                  zuflash_service_trace_set(nullptr);
                  BOARD_REQUIRE(done_w1 == 1 && done_w2 == 1 && done_e == 1);
                  // 1 -> 3 (write) -> 3 (the second write) -> 4 (erase).
                  BOARD_REQUIRE(text(g_trace) == "134");
                  BOARD_REQUIRE(state_at_writes <= 3);
                  BOARD_REQUIRE(flashtest::device().peek(7 * kBlock + 1000) == 0xFFFFFFFFu);
                  return 0;
              }),
              0);
}

TEST(ZuflashService, ReadsAndWritesSuspendAnEraseAndResumeIt) {
    struct Case {
        std::uint16_t command;
        const char* path;
    } cases[] = {{1, "45684"}, {2, "45784"}};
    for (const Case& c : cases) {
        EXPECT_EQ(flashtest::run_on_flash([&] {
                      zuflash_command_init();
                      auto& d = flashtest::device();
                      d.poke(9 * kBlock + 4096, 0x11111111);
                      d.poke(3 * kBlock + 128, 0xCAFE0001);
                      std::uint32_t* data = words16();
                      for (std::uint32_t i = 0; i < 16; ++i)
                          data[i] = 0xB0000000u + i;
                      std::int32_t e, rw;
                      zuflash_command_request(3, 3, block(9), 0, &e);
                      zuflash_service_trace_set(trace);
                      zuflash_background_service(); // 1 -> 4: the erase starts
                      BOARD_REQUIRE(ZuFlashState == 4 && zuflash_service_flash_busy());
                      zuflash_command_request(c.command, 1, block(3) + 128, bsim::board_addr(data),
                                              &rw);
                      BOARD_REQUIRE(until_done(1, rw) == 1);
                      // The erase was suspended for it, not finished.
                      BOARD_REQUIRE(zuflash_command_executed(3, e) == 0);
                      BOARD_REQUIRE(zuflash_service_flash_busy());
                      BOARD_REQUIRE(until_done(3, e) == 1);
                      zuflash_service_trace_set(nullptr);
                      BOARD_REQUIRE(contains(g_trace, c.path));
                      BOARD_REQUIRE(d.peek(9 * kBlock + 4096) == 0xFFFFFFFFu);
                      if (c.command == 1)
                          BOARD_REQUIRE(data[0] == 0xCAFE0001u);
                      else
                          BOARD_REQUIRE(d.peek(3 * kBlock + 128 + 4) == 0xB0000001u);
                      return 0;
                  }),
                  0)
            << c.command;
    }
}

TEST(ZuflashService, DeviceErrorsMarkTheCommandFailed) {
    struct Case {
        FlashFault::Kind fault;
        std::uint16_t command;
    } cases[] = {{FlashFault::FailLow, 2},
                 {FlashFault::FailHigh, 2},
                 {FlashFault::LockLow, 2},
                 {FlashFault::FailLow, 3},
                 {FlashFault::LockHigh, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(flashtest::run_on_flash([&] {
                      zuflash_command_init();
                      auto& d = flashtest::device();
                      std::uint32_t* data = words16();
                      for (std::uint32_t i = 0; i < 16; ++i)
                          data[i] = i;
                      std::int32_t index;
                      std::uint16_t priority = c.command == 3 ? 3 : 2;
                      d.set_fault({c.fault, 1});
                      zuflash_command_request(c.command, priority, block(4), bsim::board_addr(data),
                                              &index);
                      BOARD_REQUIRE(until_done(priority, index) == 2);
                      // The error was cleared: the next command succeeds.
                      d.set_fault({FlashFault::None, 1});
                      zuflash_command_request(2, 2, block(5), bsim::board_addr(data), &index);
                      BOARD_REQUIRE(until_done(2, index) == 1);
                      return 0;
                  }),
                  0)
            << c.command;
    }
}

// ---------------------------------------------------------------------------
// Recorder data areas.

namespace {
zuflash_state_handle area;

// A HEAD block with slot 4's mode word, and a DATA chain of n blocks for
// recorder slot 4.
void make_area(std::uint32_t n, std::uint32_t mode) {
    zuflash_handle_get(&zualvor_flash_handle);
    zuflash_handle_type* h = &zualvor_flash_handle;
    std::uint32_t head = zuflash_chain_malloc(h, 10, ZUFLASH_HEAD, 0, 0);
    std::uint32_t w[8] = {ZUFLASH_RECORDER_KEY, 0, 0, 0, 0, 0x00020001, 0, mode};
    flashalvor_block_write32(head + 0x28000, 8, w);
    zualvor_cfg_section->__cfg_bs_appl_location = 2;
    zuflash_chain_malloc(h, n * h->usable_block_size, ZUFLASH_DATA, 4, 0);
}

// Feeds the area with 16-word records (first word a running counter) while
// stepping the service; calls check after each record. Returns the counter.
template <typename Check> std::uint32_t feed(std::uint32_t records, Check check) {
    std::uint32_t w[16];
    std::uint32_t counter = 0;
    for (std::uint32_t r = 0; r < records; ++r) {
        for (int i = 0; i < 16; ++i)
            w[i] = i == 0 ? counter : 0x01000000u | static_cast<std::uint32_t>(i);
        int result = 0;
        for (int tries = 0; tries < 1000000; ++tries) {
            if (zuflash_flight_rec_exec_check(&area) != 0)
                return 0xFFFFFFFFu;
            result = zuflash_flight_rec_write32(&area, 16, w);
            if (result != ZUFLASH_AREA_REFUSED)
                break;
            // A real application would lose the record; here the service catches up.
            area.DataLostCnt = 0;
            zuflash_background_service();
            bsim::poll();
        }
        if (result != 0)
            return 0xFFFFFFFFu;
        ++counter;
        for (int s = 0; s < 3; ++s) {
            zuflash_background_service();
            bsim::poll();
        }
        if (!check())
            return 0xFFFFFFFEu;
    }
    return counter;
}
} // namespace

TEST(ZuflashArea, RingErasesAheadAtMostTwoAtATime) {
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      make_area(4, 1);
                      area.NumOfVariables = 16;
                      BOARD_REQUIRE(zuflash_flight_rec_init(&zualvor_flash_handle, &area) == &area);
                      BOARD_REQUIRE(area.FlashMode == 1 && area.NumOfDataBlocks == 4);
                      BOARD_REQUIRE(area.WriteBlock == 0 && area.WritePtrOffset == 128);
                      zuflash_command_init();
                      std::int32_t first_erase_at = -1;
                      std::uint32_t chunks = (kBlock - 128) / 64;
                      std::uint16_t max_pending = 0;
                      // One wrap and a half.
                      std::uint32_t n = feed(chunks * 6, [&] {
                          if (area.EraseBlockCounter > max_pending)
                              max_pending = area.EraseBlockCounter;
                          if (first_erase_at < 0 && area.EraseBlockCounter > 0)
                              first_erase_at = area.WriteBlock;
                          return area.EraseBlockCounter <= 2;
                      });
                      BOARD_REQUIRE(n == chunks * 6);
                      // The first erase came when the write moved into block 2.
                      BOARD_REQUIRE(first_erase_at == 2);
                      BOARD_REQUIRE(max_pending == 2);
                      BOARD_REQUIRE(area.WriteBlock == 1 || area.WriteBlock == 2);
                      // Every block still carries its header, and every
                      // written chunk holds its record as written: record c
                      // went to chunk c of the ring, and a record written
                      // over an older one (before its block's erase) would
                      // read back ANDed with it.
                      for (std::uint32_t k = 0; k < 4; ++k) {
                          std::uint32_t b = zuflash_flight_rec_block(&area, k) - kBase;
                          BOARD_REQUIRE(flashtest::device().peek(b) == ZUFLASH_DATA);
                          for (std::uint32_t ch = 0; ch < chunks; ++ch) {
                              std::uint32_t c = flashtest::device().peek(b + 128 + 64 * ch);
                              BOARD_REQUIRE(c == 0xFFFFFFFFu ||
                                            c % (4 * chunks) == k * chunks + ch);
                          }
                      }
                      return 0;
                  },
                  {}),
              0);
}

// The erase ahead takes the slot before its header rewrite's, wrapping like
// the slot counter: an erase on the last slot is checked from that slot.
TEST(ZuflashArea, EraseOnTheLastResultSlotIsCheckedFromIt) {
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      make_area(4, 1);
                      area.NumOfVariables = 16;
                      zuflash_flight_rec_init(&zualvor_flash_handle, &area);
                      zuflash_command_init();
                      const std::int32_t last =
                          static_cast<std::int32_t>(zuflash_result_slots()) - 1;
                      // Hand out priority-3 slots up to the last one (a refused
                      // request takes its slot too), and let the reads run.
                      std::int32_t index = 0;
                      for (std::int32_t i = 0; i < last; ++i)
                          zuflash_command_request(ZUFLASH_CMD_READ, 3, kBase,
                                                  bsim::board_addr(words16()), &index);
                      for (int i = 0; i < 100000 && !zuflash_service_idle(); ++i) {
                          zuflash_background_service();
                          bsim::poll();
                      }
                      // Up to the first erase ahead.
                      std::uint32_t chunks = (kBlock - 128) / 64;
                      feed(3 * chunks, [] { return area.EraseBlockCounter == 0; });
                      BOARD_REQUIRE(area.EraseBlockCounter == 1 && area.EraseBlockIndex[0] == 0);
                      for (int i = 0; i < 1000000 && area.EraseBlockCounter > 0; ++i) {
                          zuflash_background_service();
                          bsim::poll();
                          BOARD_REQUIRE(zuflash_flight_rec_exec_check(&area) == 0);
                      }
                      BOARD_REQUIRE(area.EraseBlockCounter == 0);
                      // The erase's result was taken from the last slot.
                      BOARD_REQUIRE(zuflash_command_executed(3, last) == 0);
                      return 0;
                  },
                  {}),
              0);
}

TEST(ZuflashArea, StopModeAreaReportsFullAndRefuses) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  make_area(1, 0);
                  area.NumOfVariables = 16;
                  zuflash_flight_rec_init(&zualvor_flash_handle, &area);
                  zuflash_command_init();
                  std::uint32_t chunks = (kBlock - 128) / 64;
                  BOARD_REQUIRE(feed(chunks, [] { return true; }) == chunks);
                  BOARD_REQUIRE(area.FlashFullFlag == 1);
                  std::uint32_t w[2] = {1, 2};
                  BOARD_REQUIRE(zuflash_flight_rec_write32(&area, 2, w) == ZUFLASH_AREA_REFUSED);
                  // Found full again after a reset.
                  zuflash_state_handle again;
                  zuflash_flight_rec_init(&zualvor_flash_handle, &again);
                  BOARD_REQUIRE(again.FlashFullFlag == 1 && again.WritePtrBase == 0xFFFFFFFFu);
                  return 0;
              }),
              0);
}

TEST(ZuflashArea, WritePositionIsTheFirstErasedChunkAfterAReset) {
    constexpr std::uint32_t kChunks = (kBlock - 128) / 64;
    struct Case {
        std::uint32_t block0, block1; // chunks written
        std::uint32_t mode;
        std::uint32_t write_block, offset;
    } cases[] = {
        {0, 0, 0, 0, 128},
        {40, 0, 0, 0, 128 + 40 * 64},
        {1, 0, 0, 0, 192},
        {kChunks - 1, 0, 0, 0, kBlock - 64},
        {kChunks, 0, 0, 1, 128},
        {kChunks, 40, 0, 1, 128 + 40 * 64},
        {kChunks, kChunks - 1, 1, 1, kBlock - 64},
        {kChunks, 7, 1, 1, 128 + 7 * 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flashtest::run_on_flash([&] {
                      make_area(4, c.mode);
                      auto& d = flashtest::device();
                      zuflash_state_handle probe;
                      zuflash_flight_rec_init(&zualvor_flash_handle, &probe);
                      std::uint32_t counts[2] = {c.block0, c.block1};
                      for (std::uint32_t k = 0; k < 2; ++k) {
                          std::uint32_t b = zuflash_flight_rec_block(&probe, k) - kBase;
                          for (std::uint32_t ch = 0; ch < counts[k]; ++ch)
                              for (std::uint32_t i = 0; i < 16; ++i)
                                  d.poke(b + 128 + 64 * ch + 4 * i, 0x07000000u + ch);
                      }
                      zuflash_state_handle s;
                      zuflash_flight_rec_init(&zualvor_flash_handle, &s);
                      BOARD_REQUIRE(s.WriteBlock == c.write_block);
                      BOARD_REQUIRE(s.WritePtrBase == zuflash_flight_rec_block(&s, c.write_block));
                      BOARD_REQUIRE(s.WritePtrOffset == c.offset);
                      return 0;
                  }),
                  0)
            << c.block0 << "/" << c.block1;
    }
}

// A ring whose every block starts with data (erases ahead starved, then a
// power cut): the block after the partly written one (after the last block:
// the start block; with every block full: the start block) is erased with
// its header back, and writing goes on at the first erased chunk.
TEST(ZuflashArea, RingWithEveryBlockStartingWithDataErasesTheBlockAhead) {
    constexpr std::uint32_t kChunks = (kBlock - 128) / 64;
    struct Case {
        std::uint32_t chunks[4]; // chunks written per block
        std::uint32_t erased, write_block, offset;
    } cases[] = {
        {{kChunks, 40, kChunks, kChunks}, 2, 1, 128 + 40 * 64},
        {{7, kChunks, kChunks, kChunks}, 1, 0, 128 + 7 * 64},
        {{kChunks, kChunks, kChunks, kChunks - 1}, 0, 3, kBlock - 64},
        {{kChunks, kChunks, kChunks, kChunks}, 0, 0, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flashtest::run_on_flash([&] {
                      make_area(4, 1);
                      auto& d = flashtest::device();
                      zuflash_state_handle probe;
                      zuflash_flight_rec_init(&zualvor_flash_handle, &probe);
                      for (std::uint32_t k = 0; k < 4; ++k) {
                          std::uint32_t b = zuflash_flight_rec_block(&probe, k) - kBase;
                          for (std::uint32_t ch = 0; ch < c.chunks[k]; ++ch)
                              d.poke(b + 128 + 64 * ch, 0x07000000u + ch);
                      }
                      zuflash_state_handle s;
                      zuflash_flight_rec_init(&zualvor_flash_handle, &s);
                      BOARD_REQUIRE(s.FlashFullFlag == 0 && s.WriteBlock == c.write_block);
                      BOARD_REQUIRE(s.WritePtrOffset == c.offset);
                      for (std::uint32_t k = 0; k < 4; ++k) {
                          std::uint32_t b = zuflash_flight_rec_block(&s, k) - kBase;
                          BOARD_REQUIRE(d.peek(b) == ZUFLASH_DATA);
                          BOARD_REQUIRE((d.peek(b + 128) == 0xFFFFFFFFu) == (k == c.erased));
                      }
                      // The oldest data left are the next to erase.
                      BOARD_REQUIRE(s.EraseBlock == (c.erased + 1) % 4);
                      return 0;
                  }),
                  0)
            << c.erased << "/" << c.write_block;
    }
}

TEST(ZuflashArea, DeviceErrorDuringRecordingGivesTen) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  make_area(4, 0);
                  area.NumOfVariables = 16;
                  zuflash_flight_rec_init(&zualvor_flash_handle, &area);
                  zuflash_command_init();
                  BOARD_REQUIRE(feed(10, [] { return true; }) == 10);
                  flashtest::device().set_fault({FlashFault::FailHigh, 1});
                  std::uint32_t w[16] = {};
                  zuflash_flight_rec_write32(&area, 16, w);
                  int r = 0;
                  for (int i = 0; i < 100000 && r == 0; ++i) {
                      zuflash_background_service();
                      bsim::poll();
                      r = zuflash_flight_rec_exec_check(&area);
                  }
                  BOARD_REQUIRE(r == ZUFLASH_AREA_FAILED);
                  return 0;
              }),
              0);
}

TEST(ZuflashArea, OverwriteNeedsTheWordsInTheBuffer) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  make_area(4, 0);
                  area.NumOfVariables = 2;
                  zuflash_flight_rec_init(&zualvor_flash_handle, &area);
                  zuflash_command_init();
                  std::uint32_t w[4] = {1, 2, 3, 4};
                  std::uint32_t x[2] = {8, 9};
                  BOARD_REQUIRE(zuflash_flight_rec_overwrite32(&area, 2, x) == ZUFLASH_AREA_SHORT);
                  zuflash_flight_rec_write32(&area, 4, w);
                  BOARD_REQUIRE(zuflash_flight_rec_overwrite32(&area, 17, x) == ZUFLASH_AREA_SHORT);
                  BOARD_REQUIRE(zuflash_flight_rec_overwrite32(&area, 2, x) == 0);
                  BOARD_REQUIRE(area.TempBuffer[1] == 2 && area.TempBuffer[2] == 8 &&
                                area.TempBuffer[3] == 9);
                  return 0;
              }),
              0);
}
