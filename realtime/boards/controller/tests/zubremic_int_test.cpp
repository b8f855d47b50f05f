// The controller board's interrupt and timer module as an application gets
// it in TmrBremic alone: the interrupt status pair, hardware lines and
// vectors, time base, decrementer and timers A and B on the simulated board.
#include <gtest/gtest.h>

#include <cmath>

#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "zubremic_int.h"

namespace {

using bremic_test::in_board;

// The clock variables an application sets itself when it links only
// TmrBremic (the board's initialisation sets them otherwise).
void clocks(double bus) {
    zubremic_bus_clck = bus;
    zubremic_bus_prd = 1.0 / bus;
    zubremic_tmra_frq = 0.5 * bus;
    zubremic_tmra_prd = 2.0 / bus;
    zubremic_decr_frq = 0.25 * bus;
    zubremic_decr_prd = 4.0 / bus;
}

bsim::bremic::BoardRegisters* regs() {
    return bsim::bremic::active_bremic_profile()->registers();
}

TEST(TmrBremic, SetInterruptStatusOnlyEnables) {
    EXPECT_EQ(in_board([] {
                  bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
                  std::uint32_t saved = zubremic_get_interrupt_status();
                  if (saved != bsim::MSR_EE)
                      return 1;
                  zubremic_set_interrupt_status(0);
                  if (!(bsim::mfmsr() & bsim::MSR_EE))
                      return 2; // a saved 0 leaves interrupts as they are
                  bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
                  zubremic_set_interrupt_status(saved);
                  return (bsim::mfmsr() & bsim::MSR_EE) ? 0 : 3;
              }),
              0);
}

void handler_a() {}
void handler_b() {}

TEST(TmrBremic, VectorsGoUpToTwentyTwo) {
    EXPECT_EQ(in_board([] {
                  // Every entry loads with the full register save.
                  for (std::uint32_t n = 0; n < ZUBREMIC_VECTOR_COUNT; ++n)
                      if (SaveRegTable[n] != 1)
                          return 7;
                  if (zubremic_set_interrupt_vector(22, handler_a, 1) != VecTable[0])
                      return 1; // the entry held its load-time handler
                  if (zubremic_get_interrupt_vector(22) != handler_a || SaveRegTable[22] != 1)
                      return 2;
                  if (zubremic_set_interrupt_vector(22, handler_b, 0) != handler_a)
                      return 3;
                  ZUBREMIC_Int_Handler_Type before = VecTable[23];
                  if (zubremic_set_interrupt_vector(23, handler_a, 1) != nullptr)
                      return 4;
                  if (VecTable[23] != before || SaveRegTable[23] != 1)
                      return 5;
                  if (zubremic_get_interrupt_vector(23) != nullptr ||
                      zubremic_get_interrupt_vector(0xFFFFFFFF) != nullptr)
                      return 6;
                  return 0;
              }),
              0);
}

TEST(TmrBremic, InterruptFlagsAndMask) {
    EXPECT_EQ(in_board([] {
                  regs()->raise_line(1);
                  regs()->raise_line(5);
                  if (zubremic_get_interrupt_flag(0) != 0)
                      return 1;
                  if (zubremic_get_interrupt_flag(5) != 1 || zubremic_get_interrupt_flag(4) != 0)
                      return 2;
                  zubremic_reset_interrupt_flag(0); // does nothing
                  zubremic_reset_interrupt_flag(5);
                  if (regs()->flags() != 0x1)
                      return 3; // only that flag is cleared
                  zubremic_enable_hardware_int(5);
                  zubremic_enable_hardware_int(1);
                  if (zubremic_interrupt_mask != 0xFFFFFFEEu || regs()->mask() != 0xFFFFFFEEu)
                      return 4;
                  zubremic_disable_hardware_int(1);
                  if (regs()->mask() != 0xFFFFFFEFu)
                      return 5;
                  zubremic_enable_hardware_int(0);
                  if (ZUBREMIC_Dec_Int_Enable_Flag != 1)
                      return 6;
                  zubremic_disable_hardware_int(0);
                  return ZUBREMIC_Dec_Int_Enable_Flag == 0 ? 0 : 7;
              }),
              0);
}

TEST(TmrBremic, TimerValuesAtAHundredMegahertz) {
    EXPECT_EQ(in_board([] {
                  clocks(100e6);
                  zubremic_decrementer_period_set(0.001);
                  if (zubremic_dec_period_reg != 24999u)
                      return 1;
                  std::uint32_t dec = bsim::mfdec();
                  if (dec > 24999u || dec < 24990u)
                      return 2;
                  zubremic_timerA_period_set(0.001);
                  if (bsim::hw_read32(ZUBREMIC_TMRA_PRD_REG) != 49999u)
                      return 3;
                  zubremic_timerB_init(2);
                  if (zubremic_tmrb_frq != 6.25e6 || zubremic_tmrb_prd != 1.0 / 6.25e6)
                      return 4;
                  if ((bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) & 0x1E) != (2u << 2))
                      return 5; // timer B stopped, prescaler 2
                  // Outside the table: the register keeps three bits, the multiplier follows them.
                  zubremic_timerB_init(9);
                  return zubremic_tmrb_frq == 12.5e6 ? 0 : 6;
              }),
              0);
}

TEST(TmrBremic, TimerBCompareSeriesIsFreeOfDrift) {
    EXPECT_EQ(in_board([] {
                  clocks(66e6);
                  zubremic_timerB_init(0);
                  zubremic_timerB_start();
                  zubremic_timerB_compare_set(0.001);
                  std::uint32_t first = bsim::hw_read32(ZUBREMIC_TMRB_CMP_REG);
                  zubremic_timerB_compare_set_periodically(0.001);
                  std::uint32_t second = bsim::hw_read32(ZUBREMIC_TMRB_CMP_REG);
                  if (second - first != 16500u)
                      return 1;
                  // The counter runs and reaching the compare value raises its line.
                  while (zubremic_get_interrupt_flag(bsim::bremic::kLineTimerB) == 0)
                      bsim::poll();
                  double t;
                  zubremic_timerB_read(&t);
                  if (t < 0.0019 || t > 0.0021) // the second event of the series
                      return 2;
                  zubremic_timerB_stop();
                  return (bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) & 0x2) ? 3 : 0;
              }),
              0);
}

TEST(TmrBremic, TimerAReloadsAndRaisesItsLine) {
    EXPECT_EQ(in_board([] {
                  clocks(66e6);
                  zubremic_timerA_period_reload(0.0005);
                  if (!(bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) & 0x1))
                      return 1;
                  while (zubremic_get_interrupt_flag(bsim::bremic::kLineTimerA) == 0)
                      bsim::poll();
                  double t;
                  zubremic_timerA_read(&t);
                  if (t >= 0.0005)
                      return 2;
                  zubremic_timerA_autostart(3);
                  if (regs()->io_register(ZUBREMIC_TMRA_AUTOSTART_REG) != 3)
                      return 3;
                  zubremic_timerA_stop();
                  return (bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) & 0x1) ? 4 : 0;
              }),
              0);
}

// The carry of the lower word falls right after the first read of the pair:
// without the second read of the upper word the pair comes back 2^32 ticks
// off the time base.
int g_tb_reads = 0;
void carry_after_first_read(bsim::ReadKind kind, std::uint32_t) {
    if (kind != bsim::ReadKind::Register && ++g_tb_reads == 1)
        bsim::advance_clock(4 * 0x40); // 0x40 ticks: past the carry
}

TEST(TmrBremic, TimebaseReadIsConsistentAcrossACarry) {
    EXPECT_EQ(in_board([] {
                  clocks(66e6);
                  const std::uint64_t after_carry = std::uint64_t{8} << 32;
                  bsim::set_read_hook(carry_after_first_read);
                  g_tb_reads = 0;
                  bsim::mttbu(7);
                  bsim::mttbl(0xFFFFFFF0u);
                  Int64 t = zubremic_timebase_read();
                  std::uint64_t v =
                      (std::uint64_t{static_cast<std::uint32_t>(t.high)} << 32) | t.low;
                  if (v < after_carry || v > after_carry + 0x40)
                      return 1;
                  g_tb_reads = 0;
                  bsim::mttbu(7);
                  bsim::mttbl(0xFFFFFFF0u);
                  double s = zubremic_timebase_fltread();
                  bsim::set_read_hook(nullptr);
                  return s >= static_cast<double>(after_carry) * zubremic_decr_prd ? 0 : 2;
              }),
              0);
}

} // namespace
