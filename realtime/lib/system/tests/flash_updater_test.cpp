// The HIL updater's build of the flash modules: it scans the flash before the
// time stamps are started, so a device that stays busy must still time out;
// it knows no custom area.
#include <gtest/gtest.h>

#include "alvor/zualvor_cfg.h"
#include "cpu.h"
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

namespace {
// Whether the program looked at the flash with the external interrupt
// masked (MSR[EE] clear) while it waited for the write buffer.
bool g_read_masked = false;
int g_flash_reads = 0;
void note_flash_read(bsim::ReadKind kind, std::uint32_t addr) {
    if (kind != bsim::ReadKind::Register || addr < FLASHALVOR_BASE)
        return;
    ++g_flash_reads;
    if ((bsim::mfmsr() & bsim::MSR_EE) == 0)
        g_read_masked = true;
}
} // namespace

TEST(FlashUpdaterBuild, BuffersWithoutMaskingAndKnowsNoCustomArea) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  static zuflash_handle_type h;
                  zuflash_handle_get(&h);
                  BOARD_REQUIRE(zuflash_chain_malloc(&h, 100, ZUFLASH_CUST, 0, 0) == 0);
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_zuflash_error_state == 7);
                  static const std::uint32_t data[16] = {1, 2, 3};
                  // Interrupts on: the wait for the write buffer leaves them on.
                  bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
                  bsim::set_read_hook(note_flash_read);
                  const int r = flashalvor_aligned_block_write32(FLASHALVOR_BASE + 64, data);
                  bsim::set_read_hook(nullptr);
                  BOARD_REQUIRE(r == 0);
                  BOARD_REQUIRE(g_flash_reads > 0);
                  BOARD_REQUIRE(!g_read_masked);
                  return 0;
              }),
              0);
}
