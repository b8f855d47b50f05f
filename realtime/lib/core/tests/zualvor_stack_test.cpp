// Stack control's code patching and the stack-usage queries.
#include <gtest/gtest.h>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_stack.h"
#include "core_fixture.h"
#include "cpu.h"
#include "hwaccess.h"

using coretest::run_on_board;

namespace {
constexpr std::uint32_t kText = 0x00010000;
// A small code section: two function prologues between other instructions.
constexpr std::uint32_t kCode[] = {
    0x9421FFF0, // stwu r1,-16(r1)
    0x7C0802A6, // mflr r0
    0x90010014, // stw r0,20(r1)
    0x38210010, // addi r1,r1,16
    0x4E800020, // blr
    0x9421FF80, // stwu r1,-128(r1)
    0x4E800020, // blr
};
constexpr std::uint32_t kWords = sizeof kCode / 4;

void load_code() {
    // Instructions are four bytes wide, so word i goes to kText + 4 * i. The words are written
    // before the range is defined as the text section, and that section covers just these seven
    // words, 28 bytes.
    for (std::uint32_t i = 0; i < kWords; ++i)
        bsim::hw_write32(kText + 4 * i, kCode[i]);
    ppc_text_section_define(kText, 4 * kWords);
}
} // namespace

TEST(StackControl, EnablingPatchesAllocationsAndDisablingRestoresThem) {
    EXPECT_EQ(run_on_board([] {
                  load_code();
                  BOARD_REQUIRE(ppc_text_section_start_get() == kText);
                  // The end address is inclusive, the last byte of the section: 0x10000 + 28 - 1 =
                  // 0x1001B.
                  BOARD_REQUIRE(ppc_text_section_end_get() == kText + 4 * kWords - 1);
                  ppc_stack_control_enable();
                  // Patching replaces the upper half of a stwu r1 word with 0x47FF and keeps the
                  // frame size in the lower half, with 2 added: 0xFFF0 becomes 0xFFF2. The other
                  // prologue, word 5 at offset 20, turns 0xFF80 into 0xFF82 the same way.
                  BOARD_REQUIRE(bsim::hw_read32(kText) == 0x47FFFFF2u);
                  BOARD_REQUIRE(bsim::hw_read32(kText + 20) == 0x47FFFF82u);
                  BOARD_REQUIRE(bsim::hw_read32(kText + 4) == 0x7C0802A6u);
                  ppc_stack_control_enable(); // a second time changes nothing
                  BOARD_REQUIRE(bsim::hw_read32(kText) == 0x47FFFFF2u);
                  ppc_stack_control_disable();
                  for (std::uint32_t i = 0; i < kWords; ++i)
                      BOARD_REQUIRE(bsim::hw_read32(kText + 4 * i) == kCode[i]);
                  return 0;
              }),
              0);
}

TEST(StackControl, AvailableStackFallsFromTheTop) {
    EXPECT_EQ(run_on_board([] {
                  zualvor_cfg_section->__cfg_stacksize = 0x80000u;
                  zualvor_stack_pointer_init = 0x05FFFFF0u;
                  // The bottom is the initial pointer less the configured size: 0x05FFFFF0 -
                  // 0x80000 = 0x05F7FFF0. With r1 still at the top, the whole size is therefore
                  // available.
                  zualvor_stack_bottom = 0x05F7FFF0u;
                  bsim::regs().gpr[1] = zualvor_stack_pointer_init;
                  BOARD_REQUIRE(ppc_stack_size_get() == 0x80000u);
                  BOARD_REQUIRE(ppc_available_stack_size_get() == 0x80000u);
                  BOARD_REQUIRE(ppc_available_relative_stack_size_get() == 1.0);
                  // r1 now stands 0x20000 above the bottom, and 0x20000 / 0x80000 is a quarter.
                  bsim::regs().gpr[1] = zualvor_stack_bottom + 0x20000u;
                  BOARD_REQUIRE(ppc_available_relative_stack_size_get() == 0.25);
                  return 0;
              }),
              0);
}
