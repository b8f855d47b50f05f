/*
 * Checks interrupt masking, delivery and vector handling against a simulated system controller and
 * processor status register. The delivery tests install test_ext_int as the external interrupt
 * entry, which looks up the handler stored by zualvor_set_interrupt_vector, and the handlers count
 * their calls in g_calls. An interrupt has to pass two gates, the line's bit in the controller
 * mask and the enable bit 0x8000 of the status, and these tests close one at a time. The remaining
 * tests read back registers, tables and flags without taking an interrupt.
 */
#include <gtest/gtest.h>

#include "alvor/alvor_devices.h"
#include "alvor/zualvor_int.h"
#include "core_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "tessal_board.h"

using coretest::run_on_board;

namespace {

// Indexed by interrupt number, with one slot for each of the 20 vectors. No test clears it, so a
// body that expects 0 relies on starting with fresh counters.
int g_calls[20];

void handler5() {
    ++g_calls[5];
}
void handler12() {
    ++g_calls[12];
}

// A small external-interrupt entry: identify, acknowledge, dispatch through
// the vector table, as the board's interrupt entry does.
void test_ext_int() {
    // The number of the interrupt sits in the top five bits; 0 means that nothing is waiting.
    std::uint32_t n = bsim::hw_read32(ZUALVOR_INT_ID_REG) >> 27;
    if (n == 0)
        return;
    std::uint32_t bit = 1u << (n - 1);
    bsim::hw_write32((n >= 3 && n <= 10) ? ZUALVOR_INT_ACK_REG : ZUALVOR_INT_FLAG_REG, bit);
    // Five bits can give numbers up to 31, beyond the end of the vector table, so the bound is
    // checked before the entry is read.
    if (n < ZUALVOR_VECTOR_COUNT && ptVecTable[n] != nullptr)
        ptVecTable[n]();
}

TEST(ZualvorInt, InterruptRaisedWhileMaskedIsDeliveredOnceWhenEnabled) {
    EXPECT_EQ(0, run_on_board([] {
                  bsim::set_vector_entry(0x500, test_ext_int);
                  zualvor_set_interrupt_vector(5, handler5, 1);
                  zualvor_enable_hardware_int(5);
                  zualvor_set_interrupt_status(0);
                  bsim::alvor::alvor_system_controller()->raise_line(5);
                  for (int i = 0; i < 100; ++i)
                      bsim::poll();
                  BOARD_REQUIRE(g_calls[5] == 0); // never while masked
                  zualvor_set_interrupt_status(0x8000);
                  // No poll stands between the two lines: writing the status must itself deliver
                  // the waiting interrupt.
                  BOARD_REQUIRE(g_calls[5] == 1); // at once when enabled
                  for (int i = 0; i < 100; ++i)
                      bsim::poll();
                  BOARD_REQUIRE(g_calls[5] == 1); // and only once
                  return 0;
              }));
}

// The library's critical section, nested as the modules nest it: a line
// raised inside waits for the end of the outer section, not of the inner one.
TEST(ZualvorInt, InterruptRaisedInAGuardedSectionWaitsForItsEnd) {
    EXPECT_EQ(0, run_on_board([] {
                  bsim::set_vector_entry(0x500, test_ext_int);
                  zualvor_set_interrupt_vector(5, handler5, 1);
                  zualvor_enable_hardware_int(5);
                  zualvor_set_interrupt_status(0x8000);
                  {
                      // Each guard has to put back the status it found. The inner one finds
                      // interrupts already off and must leave them off; if it simply enabled them,
                      // the handler would run before the outer section ends and the count below
                      // would be 1 instead of 0.
                      tessal_interrupts_masked outer;
                      {
                          tessal_interrupts_masked inner;
                          bsim::alvor::alvor_system_controller()->raise_line(5);
                          bsim::poll();
                      }
                      bsim::poll();
                      BOARD_REQUIRE(g_calls[5] == 0);
                  }
                  // The end of the outer scope restores 0x8000, and that alone delivers the line,
                  // without a poll.
                  BOARD_REQUIRE(g_calls[5] == 1);
                  return 0;
              }));
}

TEST(ZualvorInt, LineMaskedAtControllerWaitsForEnable) {
    EXPECT_EQ(0, run_on_board([] {
                  bsim::set_vector_entry(0x500, test_ext_int);
                  zualvor_set_interrupt_vector(12, handler12, 1);
                  zualvor_set_interrupt_status(0x8000);
                  bsim::alvor::alvor_system_controller()->raise_line(12);
                  bsim::poll();
                  BOARD_REQUIRE(g_calls[12] == 0);
                  // The flag shows the raised line although the mask keeps it from the processor.
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(12) == 1);
                  zualvor_enable_hardware_int(12); // restoring the status lets it in
                  BOARD_REQUIRE(g_calls[12] == 1);
                  bsim::poll();
                  BOARD_REQUIRE(g_calls[12] == 1);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(12) == 0);
                  return 0;
              }));
}

TEST(ZualvorInt, StatusTakesOnlyTheEnableBit) {
    EXPECT_EQ(0, run_on_board([] {
                  // Two other status bits are set beforehand, to show that the calls below leave
                  // them alone.
                  bsim::mtmsr(0x3000);
                  // Every bit except 0x8000 is set in the argument; none of them may reach the
                  // register, which stays 0x3000.
                  zualvor_set_interrupt_status(0xFFFF7FFF);
                  BOARD_REQUIRE(bsim::mfmsr() == 0x3000);
                  BOARD_REQUIRE(zualvor_get_interrupt_status() == 0);
                  zualvor_set_interrupt_status(0x8000);
                  BOARD_REQUIRE(bsim::mfmsr() == 0xB000);
                  BOARD_REQUIRE(zualvor_get_interrupt_status() == 0x8000);
                  zualvor_set_interrupt_status(0); // insert, not OR: 0 disables
                  BOARD_REQUIRE(bsim::mfmsr() == 0x3000);
                  return 0;
              }));
}

// A set mask bit blocks its line, so enabling clears bits and disabling sets them. The steps build
// on each other: their order matters, and each expected mask contains the effect of the earlier
// calls.
TEST(ZualvorInt, MaskCopyAndRegisterFollowLineAndBitMaskCalls) {
    EXPECT_EQ(0, run_on_board([] {
                  auto* sc = bsim::alvor::alvor_system_controller();
                  struct Step {
                      void (*op)(std::uint32_t);
                      std::uint32_t arg;
                      std::uint32_t mask;
                  } steps[] = {
                      {zualvor_enable_hardware_int, 1, 0xFFFFFFFE},
                      {zualvor_enable_hardware_int, 32, 0x7FFFFFFE},
                      {zualvor_enable_hardware_int, 40, 0x7FFFFFFE}, // beyond 32: no bit
                      {zualvor_enable_hardware_int_bm, 0x3FC, 0x7FFFFC02},
                      {zualvor_disable_hardware_int, 3, 0x7FFFFC06},
                      {zualvor_disable_hardware_int_bm, 0x80000000, 0xFFFFFC06},
                  };
                  for (const Step& s : steps) {
                      s.op(s.arg);
                      // The copy in memory and the controller's register must agree after every
                      // step.
                      BOARD_REQUIRE(zualvor_interrupt_mask == s.mask);
                      BOARD_REQUIRE(sc->mask() == s.mask);
                  }
                  return 0;
              }));
}

TEST(ZualvorInt, LineZeroAndEmptyMaskSwitchTheDecrementer) {
    EXPECT_EQ(0, run_on_board([] {
                  zualvor_enable_hardware_int(0);
                  BOARD_REQUIRE(ZUALVOR_Dec_Int_Enable_Flag == 1);
                  zualvor_disable_hardware_int_bm(0);
                  BOARD_REQUIRE(ZUALVOR_Dec_Int_Enable_Flag == 0);
                  zualvor_enable_hardware_int_bm(0);
                  BOARD_REQUIRE(ZUALVOR_Dec_Int_Enable_Flag == 1);
                  zualvor_disable_hardware_int(0);
                  BOARD_REQUIRE(ZUALVOR_Dec_Int_Enable_Flag == 0);
                  // None of the four calls may touch the controller mask, which still blocks every
                  // line.
                  BOARD_REQUIRE(zualvor_interrupt_mask == 0xFFFFFFFF);
                  return 0;
              }));
}

TEST(ZualvorInt, VectorTableAcceptsZeroToNineteen) {
    EXPECT_EQ(0, run_on_board([] {
                  BOARD_REQUIRE(zualvor_set_interrupt_vector(19, handler5, 0) == nullptr);
                  // The setter returns the handler it replaces, or null for an empty slot.
                  BOARD_REQUIRE(zualvor_set_interrupt_vector(19, handler12, 1) == handler5);
                  BOARD_REQUIRE(zualvor_get_interrupt_vector(19) == handler12);
                  BOARD_REQUIRE(SaveRegTable[19] == 1);
                  // Number 20 is refused with null, the same answer as for an empty slot, so the
                  // return value alone does not tell the two apart.
                  BOARD_REQUIRE(zualvor_set_interrupt_vector(20, handler5, 0) == nullptr);
                  BOARD_REQUIRE(zualvor_get_interrupt_vector(20) == nullptr);
                  BOARD_REQUIRE(VecTable[19] == handler12);
                  return 0;
              }));
}

TEST(ZualvorInt, FlagQueriesAnswerOneOrZero) {
    EXPECT_EQ(0, run_on_board([] {
                  auto* sc = bsim::alvor::alvor_system_controller();
                  // The two lines lie on either side of the split used in test_ext_int: 7 is
                  // within 3 to 10 and 18 is not.
                  sc->raise_line(7);
                  sc->raise_line(18);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(7) == 1);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(18) == 1);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(6) == 0);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(0) == 0);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag_bm(0x00060040) == 1);
                  zualvor_reset_interrupt_flag(7);
                  BOARD_REQUIRE(sc->flags() == 0x00020000);
                  zualvor_reset_interrupt_flag(0);
                  BOARD_REQUIRE(sc->flags() == 0x00020000);
                  zualvor_reset_interrupt_flag_bm(0x00020000);
                  BOARD_REQUIRE(sc->flags() == 0);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag_bm(0xFFFFFFFF) == 0);
                  return 0;
              }));
}

} // namespace
