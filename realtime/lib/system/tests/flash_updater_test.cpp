// The HIL updater's build of the flash modules: it scans the flash before the
// time stamps are started, so a device that stays busy must still time out;
// it knows no custom area.
#include <gtest/gtest.h>

#include "alvor/zualvor_cfg.h"
#include "flash_fixture.h"
#include "flashalvor.h"
#include "zuflash.h"

using bsim::flash::FlashFault;

TEST(FlashUpdaterBuild, BusyDeviceTimesOutBeforeTheTimeStampsStart) {
    bsim::alvor::AlvorBootSettings s;
    s.flash_fault.kind = FlashFault::Busy;
    for (int op = 0; op < 3; ++op) {
        EXPECT_EQ(flashtest::run_on_flash(
                      [op] {
                          static const std::uint32_t data[16] = {};
                          switch (op) {
                          case 0:
                              return flashalvor_clear(FLASHALVOR_BASE, 4);
                          case 1:
                              return flashalvor_write32(FLASHALVOR_BASE, 0);
                          default:
                              return flashalvor_block_write32(FLASHALVOR_BASE, 16, data);
                          }
                      },
                      s),
                  10)
            << op;
    }
}

TEST(FlashUpdaterBuild, BuffersWithoutMaskingAndKnowsNoCustomArea) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  static zuflash_handle_type h;
                  zuflash_handle_get(&h);
                  BOARD_REQUIRE(zuflash_chain_malloc(&h, 100, ZUFLASH_CUST, 0, 0) == 0);
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 7);
                  static const std::uint32_t data[16] = {1, 2, 3};
                  BOARD_REQUIRE(flashalvor_aligned_block_write32(FLASHALVOR_BASE + 64, data) == 0);
                  return 0;
              }),
              0);
}
