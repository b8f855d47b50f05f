// The flash administration over the simulated flash: chains, allocation
// refusals and their messages, freeing, the start-up scan and its repairs,
// switch positions, burn and load, and power cuts at every erase and
// buffered write of an allocation, a free, a burn and a HEAD rewrite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "alvor/alvor_devices.h"
#include "alvor/zualvor_cfg.h"
#include "boardmem.h"
#include "boardstop.h"
#include "flash_fixture.h"
#include "flashalvor.h"
#include "hwaccess.h"
#include "korvant_test_paths.h"
#include "zuflash.h"

using bsim::flash::FlashFault;

namespace {
constexpr std::uint32_t kBase = FLASHALVOR_BASE;
constexpr std::uint32_t kBlock = 0x40000;
constexpr std::uint32_t kUsable = kBlock - 96;

zuflash_handle_type handle;

std::uint32_t block(std::uint32_t i) {
    return kBase + i * kBlock;
}

zuflash_block_header header_at(std::uint32_t b) {
    zuflash_block_header h;
    flashalvor_block_read32(b, ZUFLASH_HEADER_WORDS, reinterpret_cast<std::uint32_t*>(&h));
    return h;
}

// Every used block belongs to one whole chain (consecutive numbers, links
// both ways, the stated length, one tag), no erase is left interrupted, and
// the handle's free count is the number of erased blocks. "" when so.
std::string consistency(const zuflash_handle_type& h) {
    std::uint32_t n = h.number_of_blocks;
    std::uint32_t bs = zualvor_cfg_section->__cfg_flash_block_size;
    std::vector<int> owner(n, -1);
    std::uint32_t erased = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t b = kBase + i * bs;
        std::uint32_t q = 0;
        flashalvor_query_block_status_read(b, &q);
        if (q & 0x00020002)
            return "interrupted erase left in block " + std::to_string(i);
        zuflash_block_header hd = header_at(b);
        if (hd.usage == 0xFFFFFFFF) {
            ++erased;
            owner[i] = -2;
            continue;
        }
        if (hd.chain_number != 0)
            continue;
        std::uint32_t cur = b;
        for (std::uint32_t k = 0; k < hd.chain_length; ++k) {
            zuflash_block_header c = header_at(cur);
            std::uint32_t ci = (cur - kBase) / bs;
            if (c.usage != hd.usage || c.chain_number != k || c.chain_length != hd.chain_length)
                return "chain at block " + std::to_string(i) + " broken at link " +
                       std::to_string(k);
            owner[ci] = static_cast<int>(i);
            if (k + 1 == hd.chain_length)
                break;
            std::uint32_t next = c.next_block;
            if (next < kBase || (next - kBase) % bs != 0 || (next - kBase) / bs >= n)
                return "chain at block " + std::to_string(i) + " ends early at link " +
                       std::to_string(k);
            if (header_at(next).previous_block != cur)
                return "back link wrong after block " + std::to_string(ci);
            cur = next;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (owner[i] == -1)
            return "block " + std::to_string(i) + " is used but in no whole chain";
    }
    if (erased != h.number_of_free_blocks)
        return "free count " + std::to_string(h.number_of_free_blocks) + ", erased blocks " +
               std::to_string(erased);
    return "";
}

int require_consistent() {
    std::string why = consistency(handle);
    if (!why.empty()) {
        std::fprintf(stderr, "inconsistent flash: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

// A block that counts as used but belongs to nothing the handle indexes.
void mark_used(std::uint32_t i) {
    flashtest::device().poke(i * kBlock, ZUFLASH_PARA);
    flashtest::device().poke(i * kBlock + 4, 9); // switch out of range
}
} // namespace

TEST(Zuflash, ScanOfAFreshFlash) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  BOARD_REQUIRE(zuflash_handle_get(&handle) == 0);
                  BOARD_REQUIRE(handle.number_of_blocks == 64 &&
                                handle.number_of_free_blocks == 64);
                  BOARD_REQUIRE(handle.usable_block_size == kUsable);
                  BOARD_REQUIRE(handle.block[63] == block(63) && handle.block[64] == 0xFFFFFFFFu);
                  BOARD_REQUIRE(handle.application[3].para_start_block[3] == 0xFFFFFFFFu);
                  return 0;
              }),
              0);
}

TEST(Zuflash, ChainSkipsUsedBlocksAndLinksBothWays) {
    EXPECT_EQ(
        flashtest::run_on_flash([] {
            mark_used(0);
            mark_used(2);
            zuflash_handle_get(&handle);
            BOARD_REQUIRE(handle.number_of_free_blocks == 62);
            std::uint32_t first = zuflash_chain_malloc(&handle, 3 * kUsable, ZUFLASH_APPL, 1, 0);
            BOARD_REQUIRE(first == block(1));
            BOARD_REQUIRE(header_at(block(1)).next_block == block(3));
            BOARD_REQUIRE(header_at(block(3)).previous_block == block(1));
            BOARD_REQUIRE(header_at(block(4)).chain_number == 2);
            BOARD_REQUIRE(header_at(block(4)).next_block == 0xFFFFFFFFu);
            BOARD_REQUIRE(header_at(block(1)).para_switch_assignment == 0xFFFFFFFFu);
            BOARD_REQUIRE(handle.application[1].appl_start_block == block(1));
            BOARD_REQUIRE(handle.number_of_applications == 1 && handle.number_of_free_blocks == 59);
            // The scan of the same flash finds the same handle.
            zuflash_handle_type again;
            zuflash_handle_get(&again);
            BOARD_REQUIRE(again.application[1].appl_start_block == block(1));
            BOARD_REQUIRE(again.number_of_free_blocks == 59);
            return 0;
        }),
        0);
}

TEST(Zuflash, AllocationRefusalsAndTheirMessages) {
    struct Case {
        std::uint32_t usage, appl, para, size;
        std::uint32_t code;
        int number;
        const char* text;
    } cases[] = {
        {ZUFLASH_APPL, 4, 0, 100, 1, 160,
         "zuflash_chain_malloc: Invalid application switch assignment."},
        {ZUFLASH_PARA, 0, 4, 100, 2, 161,
         "zuflash_chain_malloc: Invalid parameter switch assignment."},
        {ZUFLASH_PARA, 1, 2, 100, 3, 162,
         "zuflash_chain_malloc: Application for this parameter set is not present in flash!"},
        {ZUFLASH_PARA, 0, 1, 100, 4, 163,
         "zuflash_chain_malloc: An other parameter set is assigned to the switch position!"},
        {ZUFLASH_APPL, 0, 0, 100, 5, 164,
         "zuflash_chain_malloc: An other application is assigned to the switch position!"},
        {ZUFLASH_DATA, 0, 0, 100, 6, 165,
         "zuflash_chain_malloc: Flight recorder is created already."},
        {0x58595A21, 0, 0, 100, 7, 166,
         "zuflash_chain_malloc: Usage for the requested block is unknown!"},
        {ZUFLASH_NVDA, 0, 0, 70 * kUsable, 8, 167,
         "zuflash_chain_malloc: Flash memory allocation error."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            flashtest::run_on_flash([&] {
                zuflash_handle_get(&handle);
                BOARD_REQUIRE(zuflash_chain_malloc(&handle, 10, ZUFLASH_APPL, 0, 0) == block(0));
                BOARD_REQUIRE(zuflash_chain_malloc(&handle, 10, ZUFLASH_PARA, 0, 1) == block(1));
                BOARD_REQUIRE(zuflash_chain_malloc(&handle, 10, ZUFLASH_HEAD, 0, 0) == block(2));
                BOARD_REQUIRE(zuflash_chain_malloc(&handle, 10, ZUFLASH_DATA, 0, 0) == block(3));
                std::uint32_t free_before = handle.number_of_free_blocks;
                BOARD_REQUIRE(zuflash_chain_malloc(&handle, c.size, c.usage, c.appl, c.para) == 0);
                BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == c.code);
                BOARD_REQUIRE(handle.number_of_free_blocks == free_before);
                zuflash_error_handler();
                // Long texts are cut by the message buffer.
                BOARD_REQUIRE(
                    flashtest::message_posted(c.number, std::string(c.text).substr(0, 70).c_str()));
                BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 0);
                return 0;
            }),
            0)
            << c.code;
    }
}

TEST(Zuflash, RecorderDataWithoutHeaderBlockAndExistingAreas) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  zuflash_handle_get(&handle);
                  BOARD_REQUIRE(zuflash_chain_malloc(&handle, 10, ZUFLASH_DATA, 0, 0) == 0);
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 11);
                  zuflash_error_handler();
                  BOARD_REQUIRE(flashtest::message_posted(
                      168, "zuflash_chain_malloc: No flight recorder header found."));
                  // NVDA, HEAD and CUST are single areas: asking again returns them.
                  for (std::uint32_t usage : {ZUFLASH_NVDA, ZUFLASH_HEAD, ZUFLASH_CUST}) {
                      std::uint32_t a = zuflash_chain_malloc(&handle, 10, usage, 0, 0);
                      BOARD_REQUIRE(a != 0 && zuflash_chain_malloc(&handle, 10, usage, 0, 0) == a);
                  }
                  BOARD_REQUIRE(zuflash_chain_malloc(&handle, 0, ZUFLASH_APPL, 0, 0) == 0);
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 0);
                  return 0;
              }),
              0);
}

TEST(Zuflash, ErrorHandlerTextsOfTheServiceCodes) {
    struct Case {
        std::uint32_t code;
        int number;
        const char* text;
    } cases[] = {
        {10, 171, "zuflash module: Timeout was registered during flash access."},
        {12, 173, "zuflash module: Number of queue handles exceed 15."},
        {15, 174, "zuflash module: Number of state handles exceed 15."},
        {16, 172, "zuflash module: Verification error. Written data are corrupt."},
        {17, 169, "zuflash_flight_rec_init: Error during memory allocation."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flashtest::run_on_flash([&] {
                      zualvor_cfg_section->__cfg_zuflash_error_state = c.code;
                      zuflash_error_handler();
                      BOARD_REQUIRE(flashtest::message_posted(c.number, c.text));
                      unsigned n = flashtest::message_count();
                      zualvor_cfg_section->__cfg_zuflash_error_state = 9; // no text
                      zuflash_error_handler();
                      BOARD_REQUIRE(flashtest::message_count() == n);
                      BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 0);
                      return 0;
                  }),
                  0)
            << c.code;
    }
}

TEST(Zuflash, FreeingAnyAddressFreesTheWholeChain) {
    EXPECT_EQ(
        flashtest::run_on_flash([] {
            zuflash_handle_get(&handle);
            std::uint32_t first = zuflash_chain_malloc(&handle, 3 * kUsable, ZUFLASH_APPL, 2, 0);
            BOARD_REQUIRE(first == block(0));
            zuflash_chain_free(&handle, block(1) + 0x1234);
            BOARD_REQUIRE(handle.application[2].appl_start_block == 0xFFFFFFFFu);
            BOARD_REQUIRE(handle.number_of_applications == 0 && handle.number_of_free_blocks == 64);
            for (std::uint32_t i = 0; i < 3; ++i)
                BOARD_REQUIRE(zuflash_block_status_get(block(i)) == 0);
            BOARD_REQUIRE(zuflash_block_status_get(kBase - 4) == 2);
            zuflash_chain_free(&handle, block(5)); // free block: nothing
            BOARD_REQUIRE(handle.number_of_free_blocks == 64);
            return require_consistent();
        }),
        0);
}

TEST(Zuflash, DataChainIsForgottenByItsOwnSlot) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  zuflash_handle_get(&handle);
                  zuflash_chain_malloc(&handle, 10, ZUFLASH_HEAD, 0, 0);
                  // Started from the flash: slot 1; then loaded: slot 4.
                  zualvor_cfg_section->__cfg_bs_appl_location = 1;
                  std::uint32_t one = zuflash_chain_malloc(&handle, 10, ZUFLASH_DATA, 1, 0);
                  zualvor_cfg_section->__cfg_bs_appl_location = 2;
                  std::uint32_t four = zuflash_chain_malloc(&handle, 10, ZUFLASH_DATA, 1, 0);
                  BOARD_REQUIRE(one != 0 && four != 0);
                  BOARD_REQUIRE(handle.flight_rec_start_data[1] == one);
                  BOARD_REQUIRE(handle.flight_rec_start_data[4] == four);
                  zuflash_chain_free(&handle, one);
                  BOARD_REQUIRE(handle.flight_rec_start_data[1] == 0xFFFFFFFFu);
                  BOARD_REQUIRE(handle.flight_rec_start_data[4] == four);
                  BOARD_REQUIRE(handle.number_of_flight_recs == 1);
                  return require_consistent();
              }),
              0);
}

TEST(Zuflash, ScanCompletesADataChainAndRedoesInterruptedErases) {
    EXPECT_EQ(
        flashtest::run_on_flash([] {
            auto& d = flashtest::device();
            zuflash_handle_get(&handle);
            std::uint32_t head = zuflash_chain_malloc(&handle, 10, ZUFLASH_HEAD, 0, 0);
            std::uint32_t data = zuflash_chain_malloc(&handle, 3 * kUsable, ZUFLASH_DATA, 0, 0);
            BOARD_REQUIRE(head == block(0) && data == block(1));
            // Block 3 (the third link) lost its header; block 7 has a
            // half-done erase.
            for (std::uint32_t w = 0; w < 24; ++w)
                d.poke(3 * kBlock + 4 * w, 0xFFFFFFFF);
            d.poke(7 * kBlock + 100, 0x1234);
            d.set_block_flags(7, 0x22);
            zuflash_handle_get(&handle);
            zuflash_block_header h = header_at(block(3));
            BOARD_REQUIRE(h.usage == ZUFLASH_DATA && h.chain_number == 2 && h.chain_length == 3);
            BOARD_REQUIRE(h.previous_block == block(2) && h.next_block == 0xFFFFFFFFu);
            BOARD_REQUIRE(d.peek(7 * kBlock + 100) == 0xFFFFFFFFu && d.block_flags(7) == 0);
            BOARD_REQUIRE(handle.flight_rec_start_data[4] == block(1));
            return require_consistent();
        }),
        0);
}

TEST(Zuflash, ScanTakesDataStartFromTheRecorderHeader) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  auto& d = flashtest::device();
                  zuflash_handle_get(&handle);
                  zuflash_chain_malloc(&handle, 10, ZUFLASH_HEAD, 0, 0);
                  // Slot 2's configuration header names block 5 as its data
                  // start, but block 5 never got its header.
                  d.poke(0 + 3 * 0x8000, ZUFLASH_RECORDER_KEY);
                  d.poke(0 + 3 * 0x8000 + 8, block(5));
                  // Slot 3 names a data start that is no block start: ignored.
                  d.poke(0 + 4 * 0x8000, ZUFLASH_RECORDER_KEY);
                  d.poke(0 + 4 * 0x8000 + 8, block(6) + 4);
                  zuflash_handle_get(&handle);
                  zuflash_block_header h = header_at(block(5));
                  BOARD_REQUIRE(h.usage == ZUFLASH_DATA && h.appl_switch_assignment == 2);
                  BOARD_REQUIRE(h.chain_length == 1 && h.next_block == 0xFFFFFFFFu);
                  BOARD_REQUIRE(handle.flight_rec_start_data[2] == block(5));
                  BOARD_REQUIRE(handle.flight_rec_start_data[3] == 0xFFFFFFFFu);
                  BOARD_REQUIRE(handle.number_of_flight_recs == 1);
                  return require_consistent();
              }),
              0);
}

TEST(Zuflash, StoredHeadersOutOfRangeAndLoopsAreBounded) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  auto& d = flashtest::device();
                  zuflash_handle_get(&handle);
                  zuflash_chain_malloc(&handle, 10, ZUFLASH_HEAD, 0, 0);
                  // A DATA chain of "1000" blocks whose next block points to itself
                  // and a block whose slot is out of range.
                  std::uint32_t data = zuflash_chain_malloc(&handle, 10, ZUFLASH_DATA, 0, 0);
                  d.poke(data - kBase + 16, 1000);
                  d.poke(data - kBase + 24, data);
                  d.poke(9 * kBlock, ZUFLASH_DATA);
                  d.poke(9 * kBlock + 4, 77);
                  d.poke(9 * kBlock + 12, 0);
                  zuflash_handle_get(&handle);
                  // The looping chain is not whole: gone. The block with a slot
                  // out of range stays used and unindexed.
                  BOARD_REQUIRE(handle.flight_rec_start_data[4] == 0xFFFFFFFFu);
                  BOARD_REQUIRE(zuflash_block_status_get(data) == 0);
                  BOARD_REQUIRE(handle.number_of_flight_recs == 0);
                  BOARD_REQUIRE(handle.number_of_free_blocks == 62);
                  BOARD_REQUIRE(zuflash_block_status_get(block(9)) == 1);
                  zuflash_chain_free(&handle, block(9)); // not a chain of ours: walks stay bounded
                  return 0;
              }),
              0);
}

TEST(Zuflash, BlockSizesThatGiveNoOrTooManyBlocks) {
    struct Case {
        std::uint32_t size, block;
        std::uint32_t blocks;
    } cases[] = {{0x01000000, 0, 0}, {0x01000000, 0x4000, 512}, {0x01000000, 0x20000, 128}};
    for (const Case& c : cases) {
        bsim::alvor::AlvorBootSettings s;
        EXPECT_EQ(flashtest::run_on_flash(
                      [&] {
                          zualvor_cfg_section->__cfg_flash_size = c.size;
                          zualvor_cfg_section->__cfg_flash_block_size = c.block;
                          zuflash_handle_get(&handle);
                          BOARD_REQUIRE(handle.number_of_blocks == c.blocks);
                          BOARD_REQUIRE(zuflash_chain_malloc(&handle, 10, ZUFLASH_NVDA, 0, 0) ==
                                        (c.blocks ? kBase : 0u));
                          return 0;
                      },
                      s),
                  0)
            << c.block;
    }
}

TEST(Zuflash, SwitchPositions) {
    struct Case {
        std::uint32_t position, appl, para;
    } cases[] = {{9, 2, 1}, {0, 0, 0}, {15, 3, 3}, {6, 1, 2}};
    for (const Case& c : cases) {
        bsim::alvor::AlvorBootSettings s;
        s.switch_position = c.position;
        EXPECT_EQ(flashtest::run_on_flash(
                      [&] {
                          BOARD_REQUIRE(zuflash_switch_position_get() == c.position);
                          BOARD_REQUIRE(zuflash_appl_switch_position_get() == c.appl);
                          BOARD_REQUIRE(zuflash_para_switch_position_get() == c.para);
                          return 0;
                      },
                      s),
                  0)
            << c.position;
    }
}

TEST(Zuflash, CrcOverFlash) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  const std::uint32_t words[3] = {0x31323334, 0x35363738, 0x39FFFFFF};
                  flashalvor_block_write32(kBase + 64, 3, words);
                  BOARD_REQUIRE(zuflash_crc_generation(kBase + 64, 9) == 0x89A1897F);
                  BOARD_REQUIRE(zuflash_crc_swop_generation(kBase + 64, 0) == 0);
                  return 0;
              }),
              0);
}

TEST(Zuflash, NvdataClearKeepsTheHeader) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  auto& d = flashtest::device();
                  zuflash_handle_get(&handle);
                  std::uint32_t nv = zuflash_chain_malloc(&handle, 10, ZUFLASH_NVDA, 0, 0);
                  d.poke(nv - kBase + 200, 0);
                  zuflash_nvdata_clear(&handle);
                  BOARD_REQUIRE(header_at(nv).usage == ZUFLASH_NVDA);
                  BOARD_REQUIRE(d.peek(nv - kBase + 200) == 0xFFFFFFFFu);
                  return 0;
              }),
              0);
}

namespace {
// Fills the slave firmware block and a marker in the code section.
void prepare_burn(std::uint32_t image_end, std::uint32_t fw_bytes) {
    cfg_section_type* c = zualvor_cfg_section;
    c->__cfg_memptr_flash_burn_end = image_end;
    std::uint32_t fw = 0x26800000;
    c->__cfg_slvfw_start = fw;
    c->__cfg_slvfw_size = fw_bytes;
    for (std::uint32_t i = 0; i < fw_bytes / 4; ++i)
        bsim::hw_write32(fw + 4 * i, 0xF0000000u + i);
    for (std::uint32_t i = 0; i < 16; ++i)
        bsim::hw_write32(0x20000800u + 4 * i, 0xC0DE0000u + i);
    c->__cfg_appl_date[0] = 'D';
}
} // namespace

TEST(Zuflash, BurnAndLoadAnApplication) {
    flashtest::TempImage img("burn");
    auto s = flashtest::with_image(img.path());
    ASSERT_EQ(flashtest::run_on_flash(
                  [] {
                      zuflash_handle_get(&handle);
                      prepare_burn(0x0003FFFF, 1000); // the image alone spans two blocks
                      zuflash_application_burn(&handle, 1);
                      BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 0);
                      std::uint32_t first = handle.application[1].appl_start_block;
                      BOARD_REQUIRE(first == block(0));
                      BOARD_REQUIRE(header_at(first).chain_length == 2);
                      std::uint32_t h[4];
                      flashalvor_block_read32(first + 96, 4, h);
                      BOARD_REQUIRE(h[0] == first + 504 && h[1] == 0x40000);
                      // The firmware follows where the image ended, in the second block.
                      BOARD_REQUIRE(h[2] == block(1) + 96 + (408 + 0x40000 - (0x40000 - 96)));
                      BOARD_REQUIRE(h[3] == 1000);
                      zuflash_application_burn(&handle, 1);
                      BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 5);
                      return require_consistent();
                  },
                  s),
              0);
    ASSERT_EQ(flashtest::run_on_flash(
                  [] {
                      zuflash_handle_get(&handle);
                      BOARD_REQUIRE(zuflash_application_load(&handle, 0) == 1);
                      for (std::uint32_t i = 0; i < 16; ++i)
                          bsim::hw_write32(0x20000800u + 4 * i, 0);
                      BOARD_REQUIRE(zuflash_application_load(&handle, 1) == 0);
                      for (std::uint32_t i = 0; i < 16; ++i)
                          BOARD_REQUIRE(bsim::hw_read32(0x20000800u + 4 * i) == 0xC0DE0000u + i);
                      cfg_section_type* c = zualvor_cfg_section;
                      BOARD_REQUIRE(c->__cfg_slvfw_size == 1000);
                      BOARD_REQUIRE(c->__cfg_slvfw_start == 0x26000000u + 0x01000000u - 1000);
                      for (std::uint32_t i = 0; i < 250; ++i)
                          BOARD_REQUIRE(bsim::hw_read32(c->__cfg_slvfw_start + 4 * i) ==
                                        0xF0000000u + i);
                      BOARD_REQUIRE(c->__cfg_slv_boot_flag == 1);
                      BOARD_REQUIRE(c->__cfg_hostmem_temp_size == 0x01000000u - 1000);
                      BOARD_REQUIRE(c->__cfg_appl_date[0] == 'D');
                      BOARD_REQUIRE(c->__cfg_mp_opt_host_valid_word == ZUALVOR_MP_OPT_HOST_INVALID);
                      return 0;
                  },
                  s),
              0);
}

namespace {
constexpr std::uint32_t kOptOffs = 0x9000; // in the section's untyped half
constexpr std::uint32_t kOptWords = 8;

void set_options(std::uint32_t size, std::uint32_t host_valid, std::uint32_t host_reserved) {
    cfg_section_type* c = zualvor_cfg_section;
    c->__cfg_mp_opt_rtp_valid_word = ZUALVOR_MP_OPT_RTP_VALID;
    c->__cfg_mp_opt_offs = kOptOffs;
    c->__cfg_mp_opt_size = size;
    c->__cfg_mp_opt_host_valid_word = host_valid;
    c->__cfg_mp_opt_host_reserved = host_reserved;
}

std::uint32_t option_word(std::uint32_t i) {
    return bsim::hw_read32(ZUALVOR_CFG_SECTION_ADDR + kOptOffs + 4 * i);
}
} // namespace

// A valid option array goes into the flash behind the application header and
// comes back to the configuration section when the stored size still fits.
// Without slave firmware the header's firmware start is where the image ended.
TEST(Zuflash, OptionArrayIsBurntAndRestoredOnLoad) {
    flashtest::TempImage img("options");
    auto s = flashtest::with_image(img.path());
    ASSERT_EQ(
        flashtest::run_on_flash(
            [] {
                zuflash_handle_get(&handle);
                prepare_burn(0x0000FFFF, 0);
                set_options(kOptWords, ZUALVOR_MP_OPT_HOST_VALID, 0x1234);
                for (std::uint32_t i = 0; i < kOptWords; ++i)
                    bsim::hw_write32(ZUALVOR_CFG_SECTION_ADDR + kOptOffs + 4 * i, 0x0A110000u + i);
                zuflash_application_burn(&handle, 2);
                BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 0);
                std::uint32_t first = handle.application[2].appl_start_block;
                std::uint32_t array[kOptWords];
                flashalvor_block_read32(first + 504, kOptWords, array);
                for (std::uint32_t i = 0; i < kOptWords; ++i)
                    BOARD_REQUIRE(array[i] == 0x0A110000u + i);
                std::uint32_t h[ZUFLASH_APPL_HEADER_WORDS];
                flashalvor_block_read32(first + 96, ZUFLASH_APPL_HEADER_WORDS, h);
                std::uint32_t image_start = first + 504 + 4 * kOptWords;
                BOARD_REQUIRE(h[0] == image_start && h[1] == 0x10000);
                BOARD_REQUIRE(h[2] == image_start + 0x10000 && h[3] == 0);
                appl_info_section_type info;
                flashalvor_appl_info_from_words(h + 4, &info);
                BOARD_REQUIRE(info.mp_opt_size == kOptWords && info.mp_opt_address == first + 504);
                BOARD_REQUIRE(info.mp_opt_host_reserved == 0x1234);
                BOARD_REQUIRE(info.mp_opt_host_valid_word == ZUALVOR_MP_OPT_HOST_VALID);
                return 0;
            },
            s),
        0);
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      zuflash_handle_get(&handle);
                      cfg_section_type* c = zualvor_cfg_section;
                      // Another size than the stored one: nothing restored.
                      set_options(kOptWords - 1, 0, 0);
                      BOARD_REQUIRE(zuflash_application_load(&handle, 2) == 0);
                      BOARD_REQUIRE(c->__cfg_mp_opt_host_valid_word == ZUALVOR_MP_OPT_HOST_INVALID);
                      BOARD_REQUIRE(option_word(0) == 0);
                      set_options(kOptWords, 0, 0);
                      BOARD_REQUIRE(zuflash_application_load(&handle, 2) == 0);
                      for (std::uint32_t i = 0; i < kOptWords; ++i)
                          BOARD_REQUIRE(option_word(i) == 0x0A110000u + i);
                      BOARD_REQUIRE(c->__cfg_mp_opt_host_reserved == 0x1234);
                      BOARD_REQUIRE(c->__cfg_mp_opt_host_valid_word == ZUALVOR_MP_OPT_HOST_VALID);
                      for (std::uint32_t i = 0; i < 16; ++i)
                          BOARD_REQUIRE(bsim::hw_read32(0x20000800u + 4 * i) == 0xC0DE0000u + i);
                      return 0;
                  },
                  s),
              0);
}

namespace {
// Runs setup (without faults), then op with a power cut at the n-th erase or
// buffered write, then a start-up scan that must find a consistent flash.
// Returns how many cuts ended the process (0 when op needed fewer than n).
struct CutScenario {
    const char* name;
    std::function<void()> setup;
    std::function<void()> op;
};

#if defined(__powerpc__)
// Under the emulator every fourth cut (and the first) keeps the test short.
constexpr std::uint32_t kCutStride = 4;
#else
constexpr std::uint32_t kCutStride = 1;
#endif

void cut_everywhere(const CutScenario& sc, FlashFault::Kind kind) {
    for (std::uint32_t n = 1;; n += kCutStride) {
        flashtest::TempImage img("cut");
        auto s = flashtest::with_image(img.path());
        s.flash_size = 0x00400000;
        ASSERT_EQ(flashtest::run_on_flash(
                      [&] {
                          zuflash_handle_get(&handle);
                          sc.setup();
                          return 0;
                      },
                      s),
                  0)
            << sc.name;
        auto cut = s;
        cut.flash_fault.kind = kind;
        cut.flash_fault.at = n;
        int r = flashtest::run_on_flash(
            [&] {
                auto& d = flashtest::device();
                std::uint32_t e = d.erase_count(), w = d.buffer_write_count();
                zuflash_handle_get(&handle);
                // The scan itself must not have erased or written anything.
                BOARD_REQUIRE(d.erase_count() == e && d.buffer_write_count() == w);
                sc.op();
                return 0;
            },
            cut);
        if (r == 0)
            return; // the op needs fewer operations: every cut was tried
        ASSERT_EQ(r, bsim::flash::kPowerCutExit) << sc.name << " cut " << n;
        EXPECT_EQ(flashtest::run_on_flash(
                      [] {
                          zuflash_handle_get(&handle);
                          return require_consistent();
                      },
                      s),
                  0)
            << sc.name << ": " << bsim::flash::flash_fault_name(kind) << " at " << n;
#ifdef FLASHDECODE
        // flashdecode, written from the layouts alone, agrees.
        std::string cmd = std::string("/usr/bin/python3 ") + FLASHDECODE + " --check " +
                          img.path() + " > /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0)
            << sc.name << ": flashdecode after " << bsim::flash::flash_fault_name(kind) << " at "
            << n;
#endif
    }
}

std::vector<CutScenario> cut_scenarios() {
    return {
        {"allocation", [] { zuflash_chain_malloc(&handle, 10, ZUFLASH_NVDA, 0, 0); },
         [] { zuflash_chain_malloc(&handle, 3 * kUsable, ZUFLASH_APPL, 0, 0); }},
        {"free",
         [] {
             zuflash_chain_malloc(&handle, 10, ZUFLASH_NVDA, 0, 0);
             zuflash_chain_malloc(&handle, 3 * kUsable, ZUFLASH_APPL, 0, 0);
         },
         [] { zuflash_chain_free(&handle, block(2)); }},
        {"burn", [] { zuflash_chain_malloc(&handle, 10, ZUFLASH_NVDA, 0, 0); },
         [] {
             prepare_burn(0x3FF, 200);
             zuflash_application_burn(&handle, 2);
         }},
        {"recorder HEAD rewrite",
         [] {
             auto& d = flashtest::device();
             zuflash_chain_malloc(&handle, 10, ZUFLASH_HEAD, 0, 0);
             zualvor_cfg_section->__cfg_bs_appl_location = 1;
             zuflash_chain_malloc(&handle, 10, ZUFLASH_DATA, 0, 0);
             zuflash_chain_malloc(&handle, 2 * kUsable, ZUFLASH_DATA, 2, 0);
             // Slot 2 keeps its configuration header and a table of 2 entries.
             std::uint32_t slot = 3 * 0x8000;
             d.poke(slot, ZUFLASH_RECORDER_KEY);
             d.poke(slot + 4, block(0) + slot + 128);
             d.poke(slot + 8, handle.flight_rec_start_data[2]);
             d.poke(slot + 128, 0);
             d.poke(slot + 128 + 8, 0x11);
             d.poke(slot + 256, 0);
             d.poke(slot + 256 + 8, 0x22);
         },
         [] { zuflash_flight_rec_free(&handle, 0); }},
    };
}
} // namespace

TEST(Zuflash, PowerCutAtEveryEraseLeavesAConsistentFlash) {
    for (const CutScenario& sc : cut_scenarios())
        cut_everywhere(sc, FlashFault::CutErase);
}

TEST(Zuflash, PowerCutAtEveryBufferedWriteLeavesAConsistentFlash) {
    for (const CutScenario& sc : cut_scenarios())
        cut_everywhere(sc, FlashFault::CutWrite);
}

TEST(Zuflash, HeadRewriteKeepsTheOtherRecorders) {
    flashtest::TempImage img("head");
    auto s = flashtest::with_image(img.path());
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      zuflash_handle_get(&handle);
                      cut_scenarios()[3].setup();
                      zuflash_flight_rec_free(&handle, 0);
                      auto& d = flashtest::device();
                      std::uint32_t slot = 3 * 0x8000;
                      BOARD_REQUIRE(d.peek(slot) == ZUFLASH_RECORDER_KEY);
                      BOARD_REQUIRE(d.peek(slot + 128 + 8) == 0x11 &&
                                    d.peek(slot + 256 + 8) == 0x22);
                      BOARD_REQUIRE(d.peek(0x8000) == 0xFFFFFFFFu);
                      BOARD_REQUIRE(handle.flight_rec_start_block == block(0));
                      BOARD_REQUIRE(handle.number_of_flight_recs == 1);
                      zuflash_flight_rec_free(&handle, 2);
                      BOARD_REQUIRE(handle.flight_rec_start_block == 0xFFFFFFFFu);
                      return require_consistent();
                  },
                  s),
              0);
}

TEST(Zuflash, DriverFailureDuringTheScanStopsWithItsCode) {
    struct Case {
        FlashFault::Kind fault;
        std::uint32_t code;
    } cases[] = {{FlashFault::Busy, 10}, {FlashFault::FailLow, 16}};
    for (const Case& c : cases) {
        bsim::alvor::AlvorBootSettings s;
        s.flash_fault.kind = c.fault;
        EXPECT_EQ(flashtest::run_on_flash(
                      [&] {
                          flashtest::device().set_block_flags(5, 0x22);
                          try {
                              zuflash_handle_get(&handle);
                          } catch (const bsim::BoardStop&) {
                              // The run's time limit ends the endless loop.
                              std::fflush(nullptr);
                              _exit(zualvor_cfg_section->__cfg_flash_error_state == c.code ? 0 : 1);
                          }
                          return 2; // the scan returned
                      },
                      s, 3.0),
                  0)
            << c.code;
    }
}
