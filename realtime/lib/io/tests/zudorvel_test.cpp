// HIL I/O board initialisation and its analog and digital I/O, against the
// simulated board.
#include <gtest/gtest.h>

#include "alvor/zualvor_cfg.h"
#include "hwaccess.h"
#include "system_fixture.h"
#include "zudorvel.h"
#include "zukelb.h"
#include "zuvcm.h"

namespace {
// Slot 3 in the window form, 0x09800000. The slot number ties the checks together: one_board(3)
// puts the simulated board there, the library keeps its data at zudorvel_pp[3], and messages show
// the slot as 0x30.
constexpr std::uint32_t kBase = 0x08000000 + 3 * 0x00800000;

std::uint32_t reg(std::uint32_t offset) {
    return bsim::hw_read32(kBase + offset);
}
} // namespace

TEST(ZudorvelInit, SetsTheDefaultsOnceAndRegistersTheBoard) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      kelb_peripheral_init = KELB_NOTICES;
                      zudorvel_init(kBase);
                      // Bit 3 is the one for the board's slot, so a different slot in kBase needs
                      // a different bit here.
                      BOARD_REQUIRE(kelb_peripheral_init & (1u << 3));
                      // The default threshold is ten one-bits starting at bit 20, which reads as
                      // 0x3FF00000.
                      BOARD_REQUIRE(reg(ZUDORVEL_THRESHOLD_REG) == 1023u << 20);
                      BOARD_REQUIRE(reg(ZUDORVEL_DAC_REG) == 0);
                      BOARD_REQUIRE(reg(ZUDORVEL_RESISTANCE_REG + 4 * 5) == 1u << 16);
                      BOARD_REQUIRE(reg(ZUDORVEL_MODE_REG) == (0x2000u | 0x08000000u));
                      BOARD_REQUIRE(reg(ZUDORVEL_EXTMODE_REG) == 0x10000000u);
                      BOARD_REQUIRE(reg(0x140000) == 0x00010000u && reg(0x1C001C) == 0x00010000u);
                      BOARD_REQUIRE(zudorvel_pp[3]->countDorvel == 1000);
                      BOARD_REQUIRE(zudorvel_pp[3]->icf_data[0].pb_buffer[0] == -1);
                      BOARD_REQUIRE(zudorvel_pp[3]->icf_data[7].burst_idx1 == 8);
                      BOARD_REQUIRE(
                          systest::message_posted(0, "zudorvel_init(0x30): Board initialized!"));
                      BOARD_REQUIRE(systest::message_posted(
                          0, "Board supports extended mode! (Board-Rev.: 4 PAL-Rev.: 3)"));
                      // Starting from nullptr searches the whole registry; passing an entry
                      // continues behind it, which is how the duplicate check further down works.
                      vcm_module_descriptor_type* e = vcm_module_find(12296, nullptr);
                      BOARD_REQUIRE(e != nullptr && e->vcm_status == 1 &&
                                    e->vcm_xtra_info == kBase);
                      // A second call touches nothing.
                      bsim::hw_write32(kBase + ZUDORVEL_DAC_REG, 0x1234);
                      // 0x1234 differs from the default of 0, so a repeated write of the defaults
                      // would show up in the DAC register.
                      zudorvel_init(kBase);
                      BOARD_REQUIRE(reg(ZUDORVEL_DAC_REG) == 0x1234);
                      BOARD_REQUIRE(vcm_module_find(12296, e) == nullptr);
                      (void)p;
                      return 0;
                  },
                  systest::one_board(3)),
              0);
}

TEST(ZudorvelInit, ExtendedModeByBoardAndPalRevision) {
    struct Case {
        std::uint32_t rev, pal, ext;
    };
    // Board revision 3 gets extended mode with PAL revision 3 but not with 2, while board revision
    // 4 gets it even with PAL revision 0.
    for (Case c : {Case{3, 3, 1}, Case{3, 2, 0}, Case{4, 0, 1}}) {
        bsim::hil::HilSystem s = systest::one_board(3);
        s.boards[0].board_revision = c.rev;
        s.boards[0].pal_revision = c.pal;
        // Static storage lets the lambda use the value without capturing it. It is assigned anew
        // before each run, so no case sees the previous one's expectation.
        static std::uint32_t ext;
        ext = c.ext;
        EXPECT_EQ(systest::run_on_hil(
                      [](bsim::hil::HilProfile&) {
                          zudorvel_init(kBase);
                          BOARD_REQUIRE(zudorvel_pp[3]->ext_mode == ext);
                          return 0;
                      },
                      s),
                  0)
            << c.rev << "/" << c.pal;
    }
}

TEST(ZudorvelInit, RefusesOtherAddressFormsAndMissingBoards) {
    struct Case {
        std::uint32_t base;
        int number;
        const char* text;
    };
    // The first address is slot 2's window base plus 0x10, the second lies outside the window
    // range, and both end with number 201. The third is well formed, but the system has a board in
    // slot 3 and none in slot 5, so it gets as far as the board search and ends with 100.
    const Case cases[] = {
        {0x09000010, 201, "zudorvel_init(): invalid Kelb-bus base address 0x09000010!"},
        {0x110000C0, 201, "zudorvel_init(): invalid Kelb-bus base address 0x110000C0!"},
        {0x08000000 + 5 * 0x800000, 100, "zudorvel_init(0x50): Board not found!"},
    };
    for (const Case& c : cases) {
        static const Case* current;
        current = &c;
        EXPECT_EQ(systest::run_on_hil(
                      [](bsim::hil::HilProfile&) {
                          // The expected ending has to be announced first, because zudorvel_init
                          // does not come back on these addresses. Were it to return, the body
                          // would yield 0 and miss the expected 1.
                          boardcheck::expect_ending(current->number, current->text);
                          zudorvel_init(current->base);
                          return 0;
                      },
                      systest::one_board(3)),
                  1)
            << c.text;
    }
}

TEST(ZudorvelIo, ConversionsClampAndScale) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      zudorvel_init(kBase);
                      // 1.5 is held at full scale, 0xFFF in the top twelve bits. Channels count
                      // from 1, so channel 1 uses the first DAC word and channel 2 the word 4
                      // bytes on.
                      zudorvel_dac_out(kBase, 1, 1.5);
                      BOARD_REQUIRE(reg(ZUDORVEL_DAC_REG) == 0xFFF00002u);
                      // A negative value is held at 0 instead of wrapping round to a large code.
                      zudorvel_dac_out(kBase, 2, -1.0);
                      BOARD_REQUIRE(reg(ZUDORVEL_DAC_REG + 4) == 0);
                      // 10.0 ends at 65531 in the upper half of the word, slightly below the
                      // 16-bit maximum of 65535.
                      zudorvel_resistance_out(kBase, 1, 10.0);
                      BOARD_REQUIRE(reg(ZUDORVEL_RESISTANCE_REG) == 65531u << 16);
                      zudorvel_digin_threshold_set(kBase, 0.5);
                      BOARD_REQUIRE(reg(ZUDORVEL_THRESHOLD_REG) == 0);
                      // Results come back packed in list order: channel 3 goes to v[0] and channel
                      // 9 to v[1], not to v[2] and v[8].
                      const std::uint32_t list[] = {3, 9};
                      BOARD_REQUIRE(zudorvel_adc_block_init(kBase, 2, list) == 2);
                      // channel 3: word 1 low half; channel 9: word 4 low half
                      bsim::hw_write32(kBase + ZUDORVEL_ADC_RESULT_REG + 4, 0x00000800);
                      // Codes scale by 4096: 0x800 gives 0.5 and 0x400 gives 0.25.
                      bsim::hw_write32(kBase + ZUDORVEL_ADC_RESULT_REG + 16, 0x00000400);
                      double v[16] = {};
                      zudorvel_adc_block_in(kBase, v);
                      BOARD_REQUIRE(v[0] == 0.5 && v[1] == 0.25);
                      zudorvel_adc_start(kBase, 2);
                      // Both halves of the first result word hold 0x400, so v[0] and v[1] should
                      // each be 0.25. The fast path is allowed a small error in v[1], hence the
                      // range instead of an exact compare.
                      bsim::hw_write32(kBase + ZUDORVEL_ADC_RESULT_REG, 0x04000400);
                      zudorvel_adc_block_in_fast(kBase, v);
                      BOARD_REQUIRE(v[0] == 0.25 && v[1] > 0.2499 && v[1] < 0.2501);
                      // Inputs are read from the upper half of the register, so 0xABCD0000 comes
                      // back as 0xABCD.
                      bsim::hw_write32(kBase + ZUDORVEL_BITIO_REG, 0xABCD0000u);
                      BOARD_REQUIRE(zudorvel_bit_io_in(kBase, nullptr) == 0xABCD);
                      // The mask names the bits to clear: 0xABCD0000 becomes 0, and setting 0x5
                      // then leaves exactly 0x5. Without the clear the old upper half would still
                      // be there.
                      zudorvel_bit_io_clear(kBase, 0xFFFF0000u);
                      zudorvel_bit_io_set(kBase, 0x5);
                      BOARD_REQUIRE(reg(ZUDORVEL_BITIO_REG) == 0x5);
                      return 0;
                  },
                  systest::one_board(3)),
              0);
}
