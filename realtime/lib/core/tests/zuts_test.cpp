// Time stamps on the processor time base and on the time-stamp counters.
#include <gtest/gtest.h>

#include "alvor/zualvor_tmr.h"
#include "core_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

using coretest::run_on_board;

TEST(TimeStamps, ModeZeroRunsOnTheTimeBase) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  // Moves the time base off zero, so that the saved count and the clearing below
                  // can be told apart from a fresh start.
                  bsim::advance_clock(4000);
                  std::uint32_t before = bsim::mftbl();
                  ts_init(0, 0.0);
                  // The count reached so far is kept here, since ts_init sets the time base back
                  // to zero.
                  BOARD_REQUIRE(tic_absolute_count == before);
                  BOARD_REQUIRE(bsim::mftbl() == 0 && bsim::mftbu() == 0);
                  BOARD_REQUIRE(ts_mit_per_mat_get() == 0xFFFFFFFFu);
                  ts_timestamp_type one{1, 0}, almost{0, 0xFFFFFFFFu}, out{};
                  // One macro tick is 2^32 micro ticks of 4 / 66e6 s each, about 260.3 s.
                  BOARD_REQUIRE(ts_time_calculate(&one) == 4294967296.0 * 4.0 / 66e6);
                  // The stamps are one micro tick apart. The last argument is the tolerance in
                  // ticks: with 0 they differ, with 5 they count as equal.
                  BOARD_REQUIRE(ts_timestamp_compare(&almost, &one, 0) == 1);
                  BOARD_REQUIRE(ts_timestamp_compare(&almost, &one, 5) == 0);
                  ts_timestamp_type tick{0, 1};
                  ts_timestamp_add(&almost, &tick, &out);
                  // The carry comes from the 32-bit overflow: 0xFFFFFFFF + 1 gives macro 1, micro
                  // 0, although the reported ticks per macro tick are 0xFFFFFFFF and not 2^32.
                  BOARD_REQUIRE(out.mat == 1 && out.mit == 0);
                  // The time base advances once in 4 clock cycles, so 400 cycles are 100 ticks.
                  bsim::advance_clock(400);
                  ts_timestamp_read(&out);
                  BOARD_REQUIRE(out.mat == 0 && out.mit == 100);
                  vcm_module_descriptor_type* e = vcm_module_find(TS_VCM_ID, nullptr);
                  BOARD_REQUIRE(e != nullptr && vcm_module_status_get(e) == 1);
                  auto* host = static_cast<ts_host_parameter_type*>(vcm_memory_ptr_get(e));
                  BOARD_REQUIRE(host->mode == 0u && host->mit_per_mat == 0xFFFFFFFFu);
                  BOARD_REQUIRE(host->mit_period == 4.0 / 66e6);
                  ts_init(0, 0.0);
                  BOARD_REQUIRE(vcm_module_find(TS_VCM_ID, e) == nullptr); // registered once
                  return 0;
              }),
              0);
}

TEST(TimeStamps, NetworkModeCarriesAndBorrowsByTheMacroPeriod) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  double mit = 2.0 / 66e6;
                  // A period of 1000.5 micro ticks comes out as 1000, since the reload register
                  // takes whole ticks. A micro tick is 2 clock cycles here, half that of mode 0.
                  ts_init(1, 1000.5 * mit);
                  BOARD_REQUIRE(ts_mit_per_mat_get() == 1000u);
                  BOARD_REQUIRE(bsim::hw_read32(TS_RELOAD_REG) == 1000u);
                  std::uint32_t ctrl = bsim::hw_read32(ZUALVOR_TMR_CTRL_REG);
                  // The counter is set up but still stands; the reading after ts_reset below shows
                  // it running.
                  BOARD_REQUIRE((ctrl & TS_CTRL_MODE1) && !(ctrl & TS_CTRL_RUN));
                  ts_timestamp_type a{0, 600}, b{0, 700}, out{};
                  ts_timestamp_add(&a, &b, &out);
                  // 600 + 700 = 1300 ticks, which is one macro tick of 1000 and 300 left over.
                  BOARD_REQUIRE(out.mat == 1 && out.mit == 300);
                  ts_timestamp_type base{0, 0}, from{1, 900}, to{2, 100};
                  ts_timestamp_offset(&base, &from, &to, &out);
                  // 2100 - 1900 = 200: the micro parts alone, 100 - 900, would be negative, so one
                  // macro tick is borrowed.
                  BOARD_REQUIRE(out.mat == 0 && out.mit == 200);
                  // The micro part may exceed the period of 1000; such a stamp still counts as
                  // 2500 ticks.
                  ts_timestamp_type far_from{0, 2500};
                  ts_timestamp_type far_to{5, 100};
                  ts_timestamp_offset(&base, &far_from, &far_to, &out);
                  BOARD_REQUIRE(out.mat == 2 && out.mit == 600); // 5000+100 - 2500 ticks
                  // Seconds are rounded to the nearest micro tick: 0.5 rounds up.
                  ts_time_offset(250.5 * mit, &from, &to, &out);
                  // The base of 250.5 ticks becomes 251, and the 200 ticks between from and to are
                  // added.
                  BOARD_REQUIRE(out.mat == 0 && out.mit == 451);
                  ts_reset();
                  bsim::advance_clock(2 * 1500); // 1500 micro ticks
                  ts_timestamp_read(&out);
                  BOARD_REQUIRE(out.mat == 1 && out.mit == 500);
                  return 0;
              }),
              0);
}

TEST(TimeStamps, InvalidModeEndsTheProgramAfterANotice) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  // ts_init does not return from an invalid mode, so the message is checked on the
                  // way out. Exactly one message is allowed, and a failed check turns the expected
                  // status 1 into 77.
                  brt::atexit([] {
                      if (msg_descriptor->msg_counter != 1u ||
                          std::string(msg_descriptor->msg_buffer[0].message) !=
                              "ts_init(): invalid mode")
                          ::_exit(77);
                  });
                  ts_init(3, 0.0);
                  return 0;
              }),
              1);
}

TEST(TimeStamps, SyncCountsHostTicks) {
    EXPECT_EQ(run_on_board([] {
                  msg_init();
                  ts_init(0, 0.0);
                  ts_sync();
                  ts_sync();
                  auto* host = static_cast<ts_host_parameter_type*>(
                      vcm_memory_ptr_get(vcm_module_find(TS_VCM_ID, nullptr)));
                  BOARD_REQUIRE(host->host_ticks == 2u);
                  // The reset clears the host's count in place, so the pointer fetched earlier
                  // remains usable.
                  ts_reset();
                  BOARD_REQUIRE(host->host_ticks == 0u);
                  return 0;
              }),
              0);
}
