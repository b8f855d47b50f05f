// The flash chip driver over the simulated flash: range checks, every result
// from an injected device fault, buffered writes split at block ends, erase
// suspend and resume, lock bits, and running operations from the RAM area.
#include <gtest/gtest.h>

#include <functional>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_stack.h"
#include "boardmem.h"
#include "flash_fixture.h"
#include "flashalvor.h"
#include "hwaccess.h"

using bsim::flash::FlashFault;

namespace {
constexpr std::uint32_t kBase = FLASHALVOR_BASE;
// Bytes in one erase block for the tests that set no flash_block_size. Block n starts at kBase + n
// * kBlock.
constexpr std::uint32_t kBlock = 0x40000;

// Callers here pass the kind only and keep the default of 1 for at, so the same settings serve
// erases, single words and buffered writes.
bsim::alvor::AlvorBootSettings with_fault(FlashFault::Kind kind, std::uint32_t at = 1) {
    bsim::alvor::AlvorBootSettings s;
    s.flash_fault.kind = kind;
    s.flash_fault.at = at;
    return s;
}

// Entry i holds i + 1, so a check can state the word it expects directly: the last one,
// kWords[19], is 20.
const std::uint32_t kWords[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
} // namespace

// Each case gets its own run_on_flash() call with its own fault. The lock that "locked erase" sets
// at kBase must not carry over, or the later cases at kBase would return 7 instead of 16 or 10.
// "past the end" asks for 4 words from 8 bytes before the end: two would fit, but the whole call
// must be refused.
TEST(Flashalvor, ResultsOfRangesAndFaults) {
    struct Case {
        const char* name;
        FlashFault::Kind fault;
        std::function<int()> op;
        // A 32-bit flash word spans two 16-bit halves, each with its own status. 7 is expected
        // when both halves report the lock, 16 when just one half reports a lock or a failure. 2
        // stands for a range error, 3 for an address or length that is not a multiple of 4, 5 for
        // a refused function and 10 for a busy device.
        int result;
    } cases[] = {
        {"clear of nothing", FlashFault::None, [] { return flashalvor_clear(kBase, 0); }, 0},
        {"below the flash", FlashFault::None, [] { return flashalvor_clear(kBase - 4, 4); }, 2},
        {"past the end", FlashFault::None,
         [] { return flashalvor_block_write32(kBase + 0x01000000 - 8, 4, kWords); }, 2},
        {"unaligned", FlashFault::None, [] { return flashalvor_clear(kBase + 2, 4); }, 3},
        {"unaligned length", FlashFault::None, [] { return flashalvor_clear(kBase, 6); }, 3},
        {"word write", FlashFault::None, [] { return flashalvor_write32(kBase + 64, 0x12345678); },
         0},
        {"locked in both halves", FlashFault::None,
         [] {
             // Adding 100 keeps a failed lock apart from the 7 that the write has to return.
             int r = flashalvor_block_lock(kBase + kBlock);
             return r != 0 ? 100 + r : flashalvor_write32(kBase + kBlock, 1);
         },
         7},
        {"locked erase", FlashFault::None,
         [] {
             // The result is not needed here: if the block were not locked, the clear would not
             // return 7 and the case would fail.
             flashalvor_block_lock(kBase);
             return flashalvor_clear(kBase, 4);
         },
         7},
        {"lock in the low half only", FlashFault::LockLow,
         [] { return flashalvor_write32(kBase, 0); }, 16},
        {"lock in the high half only", FlashFault::LockHigh,
         [] { return flashalvor_clear(kBase, 4); }, 16},
        {"erase failure in one half", FlashFault::FailHigh,
         [] { return flashalvor_clear(kBase, kBlock); }, 16},
        {"program failure in one half", FlashFault::FailLow,
         [] { return flashalvor_block_write32(kBase, 20, kWords); }, 16},
        {"busy erase", FlashFault::Busy, [] { return flashalvor_clear(kBase, 4); }, 10},
        {"busy word", FlashFault::Busy, [] { return flashalvor_write32(kBase, 0); }, 10},
        {"busy buffer", FlashFault::Busy,
         [] { return flashalvor_block_write32(kBase, 20, kWords); }, 10},
        {"not allowed from RAM", FlashFault::None,
         [] {
             // A function of the driver is refused too if it is not one of those allowed to run
             // from the RAM area. The three zeros are the arguments that would be handed on to it.
             return flashalvor_function_execute_in_ram(
                 reinterpret_cast<const void*>(&flashalvor_reset), 0, 0, 0);
         },
         5},
    };
    for (const Case& c : cases) {
        // The operation's result becomes the body's result and so the value compared here. All
        // cases fail at this one line, so the name is what tells them apart.
        EXPECT_EQ(flashtest::run_on_flash([&] { return c.op(); }, with_fault(c.fault)), c.result)
            << c.name;
    }
}

TEST(Flashalvor, ErrorBitsAreClearedSoTheNextOperationSucceeds) {
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      // LockLow makes one half report a lock while the other does not, hence 16
                      // and not 7.
                      BOARD_REQUIRE(flashalvor_write32(kBase, 0) == 16);
                      // Only the cause goes away here. Error bits left in the chip's status by the
                      // failed write would still spoil the next one unless the driver clears them.
                      flashtest::device().set_fault({});
                      BOARD_REQUIRE(flashalvor_write32(kBase + 4, 0x55AA55AA) == 0);
                      std::uint32_t s = 0;
                      // The comparison is exact: the ready bit 0x80 in each half and nothing else,
                      // so a leftover error bit in either half fails it.
                      BOARD_REQUIRE(flashalvor_status_read(kBase, &s) == 0 && s == 0x00800080);
                      return 0;
                  },
                  with_fault(FlashFault::LockLow)),
              0);
}

// The write starts 8 words before the end of block 0, so of the 20 words 8 go to block 0 and 12 to
// block 1. A buffered write may not cross a block end, hence two buffer writes.
TEST(Flashalvor, BlockWriteSplitsAtTheBlockEnd) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  std::uint32_t at = kBase + kBlock - 8 * 4;
                  int r = flashalvor_block_write32(at, 20, kWords);
                  std::fprintf(stderr, "r=%d\n", r);
                  BOARD_REQUIRE(r == 0);
                  BOARD_REQUIRE(flashtest::device().buffer_write_count() == 2);
                  std::uint32_t back[20];
                  // Reading back over the block end shows that the second part continues at
                  // kWords[8] and neither repeats nor skips a word.
                  BOARD_REQUIRE(flashalvor_block_read32(at, 20, back) == 0);
                  for (int i = 0; i < 20; ++i)
                      BOARD_REQUIRE(back[i] == kWords[i]);
                  return 0;
              }),
              0);
}

TEST(Flashalvor, ClearWithSmallBlocksErasesEachBlockOnce) {
    // Both sizes use the same offsets, so the driver has to follow the block size of the simulated
    // chip and cannot rely on a fixed one.
    for (std::uint32_t bs : {0x20000u, 0x40000u}) {
        bsim::alvor::AlvorBootSettings s;
        s.flash_block_size = bs;
        EXPECT_EQ(flashtest::run_on_flash(
                      [bs] {
                          auto& d = flashtest::device();
                          // One zero word goes into each of the blocks 0 to 4 as a marker that
                          // only an erase turns back to all ones. poke() and peek() take offsets
                          // into the flash, while the driver takes addresses from kBase.
                          for (std::uint32_t b = 0; b < 5; ++b)
                              d.poke(b * bs + 16, 0);
                          // From inside block 0 to inside block 3: blocks 0..3.
                          BOARD_REQUIRE(flashalvor_clear(kBase + 8, 3 * bs + 8) == 0);
                          // The range runs from offset 8 up to, not including, 3 * bs + 16, so it
                          // touches four blocks. Stepping by a wrong block size would erase one
                          // twice or miss one, and the count shows what the contents alone would
                          // not.
                          BOARD_REQUIRE(d.erase_count() == 4);
                          // In block 3 the marker lies just behind the end of the range and is
                          // still erased, since an erase takes whole blocks.
                          for (std::uint32_t b = 0; b < 4; ++b)
                              BOARD_REQUIRE(d.peek(b * bs + 16) == 0xFFFFFFFFu);
                          // Block 4 lies wholly outside the range and must keep its marker.
                          BOARD_REQUIRE(d.peek(4 * bs + 16) == 0);
                          return 0;
                      },
                      s),
                  0)
            << bs;
    }
}

TEST(Flashalvor, EraseSuspendsForAWriteElsewhereAndResumes) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  auto& d = flashtest::device();
                  // Gives the erase something to change, so the final peek() can tell that it was
                  // completed after the resume.
                  d.poke(kBlock, 0);
                  // The call returns 0 with the erase started, not finished; otherwise there would
                  // be nothing left to suspend.
                  BOARD_REQUIRE(flashalvor_single_block_clear(kBase + kBlock) == 0);
                  BOARD_REQUIRE(flashalvor_single_block_clear_suspend(kBase + kBlock) == 0);
                  std::uint32_t s = 0;
                  flashalvor_status_read(kBase + kBlock, &s);
                  // In each half 0x80 says ready and 0x40 says that an erase is suspended.
                  BOARD_REQUIRE(s == 0x00C000C0);
                  // The target is block 3, because the block whose erase is suspended cannot be
                  // programmed.
                  BOARD_REQUIRE(flashalvor_write32(kBase + 3 * kBlock, 0xCAFEF00D) == 0);
                  BOARD_REQUIRE(flashalvor_single_block_clear_resume(kBase + kBlock) == 0);
                  // Waits until both halves are ready. One half alone is not enough, since each
                  // erases on its own.
                  do {
                      bsim::poll();
                      flashalvor_status_read(kBase + kBlock, &s);
                  } while ((s & 0x00800080) != 0x00800080);
                  // The loop tests the ready bits only. This also rules out a suspend bit or an
                  // error bit that is still set.
                  BOARD_REQUIRE(s == 0x00800080);
                  flashalvor_reset();
                  BOARD_REQUIRE(d.peek(kBlock) == 0xFFFFFFFFu);
                  BOARD_REQUIRE(d.peek(3 * kBlock) == 0xCAFEF00Du);
                  return 0;
              }),
              0);
}

TEST(Flashalvor, LockBitsAndIdentifierWord) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  // Starts at a value the call never yields, so the 0 checked below must have been
                  // written by it.
                  std::uint32_t locked = 9;
                  BOARD_REQUIRE(flashalvor_block_lock_status_get(kBase + 2 * kBlock, &locked) == 0);
                  BOARD_REQUIRE(locked == 0);
                  // The address lies 400 bytes inside block 2. The lock applies to the whole
                  // block, as the query at the block's start shows.
                  BOARD_REQUIRE(flashalvor_block_lock(kBase + 2 * kBlock + 100 * 4) == 0);
                  std::uint32_t v = 0;
                  BOARD_REQUIRE(flashalvor_query_block_status_read(kBase + 2 * kBlock, &v) == 0);
                  // The lock bit is reported once per half, so a locked block reads as 1 in both.
                  BOARD_REQUIRE(v == 0x00010001);
                  BOARD_REQUIRE(flashalvor_all_blocks_unlock() == 0);
                  BOARD_REQUIRE(flashalvor_block_lock_status_get(kBase + 2 * kBlock, &locked) == 0);
                  BOARD_REQUIRE(locked == 0);
                  // Read array again after the identifier read.
                  std::uint32_t w = 0;
                  // An erased word reads as all ones; identifier data here would mean that the
                  // chip was left in the wrong read mode.
                  BOARD_REQUIRE(flashalvor_read32(kBase + 2 * kBlock + 8, &w) == 0 &&
                                w == 0xFFFFFFFFu);
                  return 0;
              }),
              0);
}

TEST(Flashalvor, ApplicationInformationArea) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  // Nothing has been written yet, so the erased area must yield 0 and not the
                  // all-ones word it holds.
                  BOARD_REQUIRE(flashalvor_last_appl_size_get() == 0);
                  BOARD_REQUIRE(flashalvor_appl_info_write() == 0);
                  BOARD_REQUIRE(flashalvor_last_appl_size_get() ==
                                zualvor_cfg_section->__cfg_memptr_program_end);
                  std::uint32_t w[FLASHALVOR_APPL_INFO_WORDS];
                  // The information area starts 0x200 bytes below the end of the flash.
                  flashalvor_block_read32(kBase + 0x01000000 - 0x200, FLASHALVOR_APPL_INFO_WORDS,
                                          w);
                  BOARD_REQUIRE(w[5] == _HEAP_START);
                  // This test sets up no option array, so the area must mark the host options as
                  // invalid.
                  BOARD_REQUIRE(w[76] == ZUALVOR_MP_OPT_HOST_INVALID);
                  return 0;
              }),
              0);
}

TEST(Flashalvor, OptionArrayGoesBelowTheInformationArea) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  cfg_section_type* c = zualvor_cfg_section;
                  // The offset counts from the start of the configuration section and the size is
                  // in words. The loop below puts the three words at that same offset, in
                  // big-endian order.
                  c->__cfg_mp_opt_offs = 0x7100;
                  c->__cfg_mp_opt_size = 3;
                  c->__cfg_mp_opt_rtp_valid_word = ZUALVOR_MP_OPT_RTP_VALID;
                  c->__cfg_mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_VALID;
                  c->__cfg_mp_opt_host_reserved = 0x1234;
                  for (std::uint32_t i = 0; i < 3; ++i)
                      *bsim::board_ptr<bsim::be_u32>(ZUALVOR_CFG_SECTION_ADDR + 0x7100 + 4 * i) =
                          0xA0 + i;
                  BOARD_REQUIRE(flashalvor_appl_info_write() == 0);
                  std::uint32_t info = kBase + 0x01000000 - 0x200;
                  std::uint32_t w[FLASHALVOR_APPL_INFO_WORDS];
                  flashalvor_block_read32(info, FLASHALVOR_APPL_INFO_WORDS, w);
                  BOARD_REQUIRE(w[74] == 3 && w[75] == 0x1234 &&
                                w[76] == ZUALVOR_MP_OPT_HOST_VALID);
                  // The array ends right where the information area starts: 3 words of 4 bytes put
                  // its start at info - 12.
                  BOARD_REQUIRE(w[77] == info - 12);
                  std::uint32_t opt[3];
                  flashalvor_block_read32(info - 12, 3, opt);
                  BOARD_REQUIRE(opt[0] == 0xA0 && opt[2] == 0xA2);
                  return 0;
              }),
              0);
}

TEST(Flashalvor, OperationsRunFromTheRamAreaAndLeaveItZeroed) {
    EXPECT_EQ(
        flashtest::run_on_flash([] {
            auto& d = flashtest::device();
            // A marker at offset 0, so the peek() below proves that the clear took effect when run
            // from RAM.
            d.poke(0, 0);
            const void* clear = reinterpret_cast<const void*>(&flashalvor_clear);
            // The last three arguments are handed on to the function. flashalvor_clear() takes
            // two, so the third is just 0.
            BOARD_REQUIRE(flashalvor_function_execute_in_ram(clear, kBase, 4, 0) == 0);
            BOARD_REQUIRE(d.peek(0) == 0xFFFFFFFFu);
            std::uint32_t code = flashalvor_code_address(clear);
            BOARD_REQUIRE(code >= ppc_text_section_start_get() &&
                          code < ppc_text_section_end_get());
            // No copied code may stay behind in the RAM area once the operation has returned.
            for (std::uint32_t k = 0; k < 64; ++k)
                BOARD_REQUIRE(bsim::hw_read32(FLASHALVOR_RAM_AREA + 4 * k) == 0);
            const void* query = reinterpret_cast<const void*>(&flashalvor_query_block_status_read);
            std::uint32_t v = 7;
            // Pointer arguments travel as integers. v starts at 7, so the 0 below shows that the
            // query wrote through the pointer.
            BOARD_REQUIRE(flashalvor_function_execute_in_ram(
                              query, kBase, reinterpret_cast<std::uintptr_t>(&v), 0) == 0);
            BOARD_REQUIRE(v == 0);
            const void* bw = reinterpret_cast<const void*>(&flashalvor_block_write32);
            BOARD_REQUIRE(flashalvor_function_execute_in_ram(
                              bw, kBase + 64, 20, reinterpret_cast<std::uintptr_t>(kWords)) == 0);
            // The 20 words start at offset 64, so the last one is at 64 + 19 * 4 = 140 and holds
            // 20.
            BOARD_REQUIRE(d.peek(64 + 19 * 4) == 20);
            return 0;
        }),
        0);
}

TEST(Flashalvor, CodeWithoutReturnWithinTheAreaIsTooLong) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  const void* lock = reinterpret_cast<const void*>(&flashalvor_block_lock);
                  std::uint32_t code = flashalvor_code_address(lock);
                  // Lose the return of this image and of every image after it.
                  for (std::uint32_t a = code; a < code + 4 * 9000; a += 4) {
                      // The end of a function is found by its return instruction. With the returns
                      // replaced and all other words kept, the search runs past what the area can
                      // hold.
                      if (bsim::hw_read32(a) == PPC_BLR)
                          bsim::hw_write32(a, 0x60000000);
                  }
                  BOARD_REQUIRE(flashalvor_function_execute_in_ram(lock, kBase, 0, 0) == 6);
                  // The whole area is checked here, since an attempt given up halfway must not
                  // leave part of the code in it.
                  for (std::uint32_t k = 0; k < FLASHALVOR_RAM_AREA_WORDS; ++k)
                      BOARD_REQUIRE(bsim::hw_read32(FLASHALVOR_RAM_AREA + 4 * k) == 0);
                  std::uint32_t locked = 1;
                  flashalvor_block_lock_status_get(kBase, &locked);
                  BOARD_REQUIRE(locked == 0); // the operation never ran
                  return 0;
              }),
              0);
}
