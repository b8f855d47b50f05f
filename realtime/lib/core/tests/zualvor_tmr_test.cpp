/*
 * Checks how the timer routines turn seconds into register counts and back, for the time base, the
 * decrementer, timer A and timer B. The bodies run on a simulated board whose clock moves when a
 * test calls bsim::advance_clock, which counts bus cycles, so the elapsed counts are exact. Time
 * base, decrementer and timer B at prescaler 0 take four bus cycles per count, timer A two, which
 * explains the factors 4 and 2 in the calls. A test sets a period or compare value, advances the
 * clock, then compares registers, seconds read back and pending interrupt lines with numbers
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "alvor/alvor_devices.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_tmr.h"
#include "core_fixture.h"
#include "cpu.h"
#include "hwaccess.h"

using coretest::run_on_board;

namespace {

bool near(double a, double b) {
    // The tolerance scales with b above 1 and stays at 1e-12 below it. That still tells single
    // counts apart, as one count at 16.5 MHz is about 6e-8 s.
    return std::fabs(a - b) <= 1e-12 * std::fmax(1.0, std::fabs(b));
}

TEST(ZualvorTmr, ClockConstantsComeFromTheBusClock) {
    EXPECT_EQ(0, run_on_board([] {
                  // the board's boot firmware reports a 66 MHz bus
                  BOARD_REQUIRE(zualvor_bus_clck == 66e6);
                  BOARD_REQUIRE(near(zualvor_bus_prd, 1.0 / 66e6));
                  // Timer A counts at half the bus clock, the decrementer at a quarter, so their
                  // periods are two and four bus cycles.
                  BOARD_REQUIRE(zualvor_tmra_frq == 33e6);
                  BOARD_REQUIRE(near(zualvor_tmra_prd, 2.0 / 66e6));
                  BOARD_REQUIRE(zualvor_decr_frq == 16.5e6);
                  BOARD_REQUIRE(near(zualvor_decr_prd, 4.0 / 66e6));
                  return 0;
              }));
}

TEST(ZualvorTmr, TimeBaseReadsAsSeconds) {
    EXPECT_EQ(0, run_on_board([] {
                  // The two halves of the time base are written separately. The upper one is
                  // zeroed so that the lower one alone gives the elapsed second.
                  bsim::mttbu(0);
                  bsim::mttbl(16500000); // 16.5 million ticks at 16.5 MHz
                  BOARD_REQUIRE(near(zualvor_timebase_fltread(), 1.0));
                  bsim::mttbu(1);
                  bsim::mttbl(0xFFFFFFF0);
                  std::uint32_t pair[2];
                  zualvor_timebase_read(pair);
                  // The pair holds the lower word at index 0 and the upper word at index 1.
                  BOARD_REQUIRE(pair[1] == 1 && pair[0] == 0xFFFFFFF0);
                  BOARD_REQUIRE(zualvor_timebase_low_read() == 0xFFFFFFF0);
                  // 0x20 ticks are added to 0xFFFFFFF0, which gives 0x10 in the lower word and
                  // carries the upper one from 1 to 2.
                  bsim::advance_clock(4 * 0x20); // the lower word wraps into the upper
                  zualvor_timebase_read(pair);
                  BOARD_REQUIRE(pair[1] == 2 && pair[0] == 0x10);
                  return 0;
              }));
}

TEST(ZualvorTmr, DecrementerPeriodIsCountMinusOne) {
    EXPECT_EQ(0, run_on_board([] {
                  zualvor_decrementer_period_set(1e-3);
                  // 1 ms at 16.5 MHz is 16500 ticks. The register takes one less, because the
                  // count runs through 0 as well.
                  BOARD_REQUIRE(zualvor_dec_period_reg == 16499);
                  BOARD_REQUIRE(bsim::mfdec() == 16499);
                  double left;
                  // 499 ticks off 16499 leave 16000, which the read returns as seconds.
                  bsim::advance_clock(4 * 499);
                  zualvor_decrementer_read(&left);
                  BOARD_REQUIRE(near(left, 16000 / 16.5e6));
                  return 0;
              }));
}

// The vector entry takes no arguments and returns nothing, so it reports through this counter.
int g_dec_calls = 0;
void dec_entry() {
    ++g_dec_calls;
}

TEST(ZualvorTmr, DecrementerUnderflowRaisesItsException) {
    EXPECT_EQ(0, run_on_board([] {
                  // The entry and the count are in place before interrupts are allowed, so the
                  // only call counted comes from the count set here.
                  bsim::set_vector_entry(0x900, dec_entry);
                  zualvor_decrementer_set(100);
                  zualvor_set_interrupt_status(0x8000);
                  bsim::advance_clock(4 * 100); // reaches 0, not yet below
                  bsim::deliver_interrupts();
                  BOARD_REQUIRE(g_dec_calls == 0);
                  // One more tick takes the count from 0 to below zero, and only that step raises
                  // the exception.
                  bsim::advance_clock(4);
                  bsim::deliver_interrupts();
                  BOARD_REQUIRE(g_dec_calls == 1);
                  return 0;
              }));
}

TEST(ZualvorTmr, TimerAPeriodAndReads) {
    EXPECT_EQ(0, run_on_board([] {
                  zualvor_timerA_period_set(1e-3); // 1 ms at 33 MHz
                  // 1 ms at 33 MHz is 33000 counts, stored as one less.
                  BOARD_REQUIRE(bsim::hw_read32(ZUALVOR_TMRA_PERIOD_REG) == 32999);
                  zualvor_timerA_start();
                  BOARD_REQUIRE(bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & 0x40);
                  // Two bus cycles make one timer A count, so the read must return 1000 counts in
                  // seconds.
                  bsim::advance_clock(2 * 1000);
                  double t;
                  zualvor_timerA_read(&t);
                  BOARD_REQUIRE(near(t, 1000 / 33e6));
                  // 32000 further counts bring the total to 33000, one beyond the period value of
                  // 32999.
                  bsim::advance_clock(2 * 32000); // past the period: line 11 goes pending
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(11) == 1);
                  zualvor_timerA_period_reload(2e-3);
                  // 2 ms is 66000 counts, again stored less one. The reload must leave the running
                  // timer running, hence the check of the 0x40 bit that start set.
                  BOARD_REQUIRE(bsim::hw_read32(ZUALVOR_TMRA_PERIOD_REG) == 65999);
                  BOARD_REQUIRE(bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & 0x40);
                  zualvor_timerA_stop();
                  BOARD_REQUIRE((bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & 0x40) == 0);
                  return 0;
              }));
}

TEST(ZualvorTmr, TimerBPrescalerSetsFrequency) {
    EXPECT_EQ(0, run_on_board([] {
                  struct {
                      std::uint32_t prescaler;
                      // The frequency is the bus clock divided by 4 << prescaler: 4 for 0, 32 for
                      // 3 and 512 for 7.
                      double frq;
                  } cases[] = {{0, 16.5e6}, {3, 66e6 / 32}, {7, 66e6 / 512}};
                  for (const auto& c : cases) {
                      // Started first, so that init has a set 0x80 bit to clear.
                      zualvor_timerB_start();
                      zualvor_timerB_init(c.prescaler);
                      std::uint32_t ctrl = bsim::hw_read32(ZUALVOR_TMR_CTRL_REG);
                      BOARD_REQUIRE((ctrl & 0x80) == 0); // init leaves it stopped
                      // The prescaler occupies the three bits under 0x700, so 7 gives 0x700.
                      BOARD_REQUIRE((ctrl & 0x700) == c.prescaler << 8);
                      BOARD_REQUIRE(near(zualvor_tmrb_frq, c.frq));
                      BOARD_REQUIRE(near(zualvor_tmrb_prd, 1.0 / c.frq));
                  }
                  return 0;
              }));
}

TEST(ZualvorTmr, TimerBPrescalerAboveSevenIsRejectedWithoutEffect) {
    EXPECT_EQ(0, run_on_board([] {
                  // A valid prescaler and a running timer give the control register and the
                  // frequency distinctive values, so a rejected call that stopped the timer or
                  // changed the prescaler would show.
                  zualvor_timerB_init(2);
                  zualvor_timerB_start();
                  std::uint32_t ctrl = bsim::hw_read32(ZUALVOR_TMR_CTRL_REG);
                  double frq = zualvor_tmrb_frq;
                  // 8 is the first value that no longer fits the three-bit field. Cut to three
                  // bits it would be 0, and 0xFFFFFFFF would be 7, so both would alter the
                  // register if they were masked instead of refused.
                  zualvor_timerB_init(8);
                  zualvor_timerB_init(0xFFFFFFFF);
                  BOARD_REQUIRE(bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) == ctrl);
                  BOARD_REQUIRE(zualvor_tmrb_frq == frq);
                  return 0;
              }));
}

TEST(ZualvorTmr, TimerBCompareOneShotAndPeriodic) {
    EXPECT_EQ(0, run_on_board([] {
                  zualvor_timerB_init(0); // 16.5 MHz: one count per 4 bus cycles
                  zualvor_timerB_start();
                  bsim::advance_clock(4 * 1000);
                  std::uint32_t now = bsim::hw_read32(ZUALVOR_TMRB_COUNT_REG);
                  BOARD_REQUIRE(now == 1000);
                  zualvor_timerB_compare_set(1e-4); // 1650 counts from now
                  // 1e-4 s at 16.5 MHz is 1650 counts, added to the current count of 1000.
                  BOARD_REQUIRE(bsim::hw_read32(ZUALVOR_TMRB_COMPARE_REG) == 2650);
                  // The count goes on to 6000, well past the compare value of 2650.
                  bsim::advance_clock(4 * 5000); // late
                  zualvor_timerB_compare_set_periodically(
                      1e-4); // from the last compare, not from now
                  // 2650 + 1650 = 4300, although the count already stands at 6000. Adding to the
                  // old compare value keeps a periodic interrupt from drifting when it is served
                  // late.
                  BOARD_REQUIRE(bsim::hw_read32(ZUALVOR_TMRB_COMPARE_REG) == 4300);
                  BOARD_REQUIRE(zualvor_get_interrupt_flag(12) == 1);
                  double t;
                  zualvor_timerB_read(&t);
                  // The read returns one count less than the register holds: 5999 counts for a
                  // count of 6000.
                  BOARD_REQUIRE(near(t, (6000 - 1.0) / 16.5e6));
                  return 0;
              }));
}

} // namespace
