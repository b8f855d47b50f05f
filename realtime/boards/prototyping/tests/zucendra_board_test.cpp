// The prototyping unit's board code on the simulated unit: the edge cases of
// its interrupts and timers, dual-port access, system controller and module
// tables, each run in a board process of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "board.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "hwaccess.h"
#include "testing.h"
#include "zucendra_cfg.h"
#include "zucendra_dpm.h"
#include "zucendra_int.h"
#include "zucendra_modules.h"
#include "zucendra_sys.h"

// A failed check prints its place to stderr and returns 1 from the enclosing function, so it fits
// just where an int is returned. The bodies run in a child process, where a gtest assertion would
// not be recorded in the parent. The status carries the verdict instead: 0 for a body that reached
// its end, 1 for a failed check.
#define BOARD_REQUIRE(cond)                                                                        \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: board check failed: %s\n", __FILE__, __LINE__, #cond);    \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

namespace {

using bsim::cendra::CendraBootSettings;
using bsim::cendra::ModuleSpec;

// The start function handed to run_board captures nothing, so the test's body reaches it through
// this global. It is set inside the child, before the board starts.
std::function<int()> g_body;

// Runs one body on a freshly booted unit and returns its status to the parent, which expects 0.
// The profile and the board are built inside the child, so a body may leave registers, vector
// tables and globals in any state without disturbing the next test.
int run_unit(std::function<int()> body, CendraBootSettings settings = {}) {
    return bsim::testing::run_in_child([&] {
        g_body = body;
        bsim::cendra::CendraProfile profile(settings);
        bsim::BoardConfig config;
        config.publish = false;
        // Bounds a body that never returns: such a run ends for another reason than Exit and comes
        // back as 200 or more.
        config.clocks.time_limit_s = 5.0;
        bsim::RunResult r = bsim::run_board(config, profile, [] {
            // The bodies do not call zucendra_init(), so the clock values that the drivers compute
            // with are derived here from the configured bus clock. With 66 MHz the decrementer
            // runs at a quarter of that, 16.5 MHz, and one tick lasts four bus periods, about 60.6
            // ns. Without these lines the period and timer calculations would have no valid clock
            // to start from.
            zucendra_bus_clck = zucendra_cfg_section->__cfg_bus_clock;
            zucendra_bus_prd = 1.0 / zucendra_bus_clck;
            zucendra_decr_frq = zucendra_bus_clck * 0.25;
            zucendra_decr_prd = zucendra_bus_prd * 4.0;
            zucendra_IO_cfg_section =
                bsim::board_ptr<io_board_hw_config>(zucendra_cfg_section->__cfg_io_config_addr);
            return g_body();
        });
        // The body's own status counts just for a regular exit. Other endings are moved to 200
        // plus the reason, so that they cannot be taken for a pass (0) or a failed check (1).
        if (r.reason == bsim::BoardStop::Exit)
            return r.exit_status;
        std::fprintf(stderr, "run ended: %s\n", r.message.c_str());
        return 200 + static_cast<int>(r.reason);
    });
}

// The tolerance is relative to b above 1 and absolute below it. An expected 12.8908 may be off by
// about 1.3e-8, while an expected 0 still allows 1e-9 instead of demanding equality.
bool near(double a, double b, double eps = 1e-9) {
    return std::fabs(a - b) <= eps * std::max(1.0, std::fabs(b));
}

// ---- module tables

TEST(ZucendraModules, AddressTablesHoldModulesInSlotOrderAndIndicesBehind) {
    CendraBootSettings s;
    // Slot, module class, module type and interrupt mask. The slots are deliberately listed out of
    // order, and the class 16 module has type 3, so it belongs in another table than a class 16
    // module of type 1.
    s.modules = {ModuleSpec{3, 64, 1, 0x0010}, ModuleSpec{9, 64, 1, 0x0030},
                 ModuleSpec{5, 16, 3, 0x8000}, ModuleSpec{7, 48, 1, 0x0008}};
    EXPECT_EQ(0, run_unit(
                     [] {
                         zucendra_init_module_address();
                         // A module's address is 0x16000006 plus the slot shifted left by 21. Slot
                         // 3 adds 0x00600000 and gives 0x16600006; slot 9 adds 0x01200000 and
                         // gives 0x17200006.
                         BOARD_REQUIRE(can_vexa_address_table[0].module_addr == 0x16600006u);
                         BOARD_REQUIRE(can_vexa_address_table[1].module_addr == 0x17200006u);
                         // Entries behind the last module hold their own index in place of an
                         // address. That is also why the empty adc_vexa table below shows 0 in its
                         // first entry: it is index 0, not a cleared field.
                         for (std::uint32_t k = 2; k < 16; ++k)
                             BOARD_REQUIRE(can_vexa_address_table[k].module_addr == k);
                         BOARD_REQUIRE(adc_vexo3_address_table[0].module_addr == 0x16A00006u);
                         BOARD_REQUIRE(adc_vexa_address_table[0].module_addr == 0);
                         BOARD_REQUIRE(dio_vexa_address_table[0].module_addr == 0x16E00006u);
                         // The number is one more than the count of matching modules in lower
                         // slots. For slot 9 just slot 3 lies below, which gives 2; for slot 0
                         // nothing does, which gives 1; for slot 10 both do, which gives 3. The
                         // class 0x140 has 64 in its low byte and must count like 64.
                         BOARD_REQUIRE(zucendra_get_current_module_number(64, 1, 9) == 2);
                         BOARD_REQUIRE(zucendra_get_current_module_number(64, 1, 0) == 1);
                         BOARD_REQUIRE(zucendra_get_current_module_number(0x140, 1, 10) == 3);
                         return 0;
                     },
                     s));
}

TEST(ZucendraModules, EmptyUnitTablesAndDescriptors) {
    EXPECT_EQ(0, run_unit([] {
                  zucendra_init_module_address();
                  zucendra_init_int_descriptor();
                  for (std::uint32_t k = 0; k < 16; ++k)
                      BOARD_REQUIRE(ecu_vexa_address_table[k].module_addr == k);
                  for (std::uint16_t n = 0; n <= 4; ++n)
                      BOARD_REQUIRE(zucendra_get_int_descriptor_ptr(n)->module_class == 0);
                  for (std::uint16_t n = 5; n <= 16; ++n) {
                      zucendra_int_descriptor* d = zucendra_get_int_descriptor_ptr(n);
                      BOARD_REQUIRE(d->module_class == 255 && d->module_type == 1);
                      BOARD_REQUIRE(d->hw_int_nb == n - 5);
                  }
                  return 0;
              }));
}

TEST(ZucendraModules, DescriptorsAndLineSearchFollowTheMasks) {
    CendraBootSettings s;
    s.modules = {ModuleSpec{1, 64, 1, 0x0010}, ModuleSpec{2, 64, 1, 0x8000},
                 ModuleSpec{3, 16, 1, 0x0008}, ModuleSpec{4, 64, 1, 0x0060}};
    EXPECT_EQ(0, run_unit(
                     [] {
                         zucendra_init_int_descriptor();
                         struct Case {
                             std::uint32_t slot;
                             std::int16_t result;
                             std::uint16_t line;
                         } cases[] = {{1, 0, 5}, {2, 5, 0}, {3, 0, 4}, {4, 0, 6}};
                         for (const Case& c : cases) {
                             // Preset to a value that no case expects, so the 0 expected for slot
                             // 2 proves that the function writes the line even when its result is
                             // not 0.
                             std::uint16_t line = 99;
                             BOARD_REQUIRE(zucendra_get_hw_interrupt((c.slot << 21) + 0x16000006u,
                                                                     64, 1, &line) == c.result);
                             BOARD_REQUIRE(line == c.line);
                         }
                         zucendra_int_descriptor* t = zucendra_int_descriptor_table;
                         BOARD_REQUIRE(t[5].module_number == 1 && t[5].hw_int_nb == 0);
                         BOARD_REQUIRE(t[16].module_number == 2 && t[16].hw_int_nb == 1);
                         BOARD_REQUIRE(t[4].module_class == 0); // line 4 has no descriptor
                         BOARD_REQUIRE(t[6].module_number == 4 && t[6].hw_int_nb == 2);
                         BOARD_REQUIRE(t[7].module_number == 4 && t[7].hw_int_nb == 3);
                         BOARD_REQUIRE(t[7].module_addr == 0x16800006u);
                         BOARD_REQUIRE(t[8].module_class == 255 && t[8].hw_int_nb == 0);
                         return 0;
                     },
                     s));
}

TEST(ZucendraModules, IoConfigurationAddressMustNameATableInRam) {
    EXPECT_EQ(0, run_unit([] {
                  BOARD_REQUIRE(
                      zucendra_io_config_valid(zucendra_cfg_section->__cfg_io_config_addr));
                  // An address has to pass on its place, its alignment and its end. Adding 336 to
                  // 0x037FFF00 gives 0x03800050, beyond the end of the RAM, while the last
                  // accepted address, 0x037FFEAC, reaches 0x037FFFFC.
                  BOARD_REQUIRE(!zucendra_io_config_valid(0));
                  BOARD_REQUIRE(!zucendra_io_config_valid(0x01000000));      // between RAMs
                  BOARD_REQUIRE(!zucendra_io_config_valid(0x037FFF00));      // runs past the end
                  BOARD_REQUIRE(!zucendra_io_config_valid(0x03000001));      // odd
                  BOARD_REQUIRE(zucendra_io_config_valid(0x037FFFFC - 336)); // the last that fits
                  return 0;
              }));
}

// ---- interrupts and timers

void handler_a() {}
// Empty like handler_a, since the tests compare the addresses and not the effects. Two handlers
// are needed to see that installing one returns the other.
void handler_b() {}

TEST(ZucendraInt, VectorsStatusAndFlags) {
    EXPECT_EQ(0, run_unit([] {
                  bsim::mtmsr(bsim::MSR_EE);
                  // Setting a status can switch interrupts on but not off: 0 leaves a set EE bit
                  // alone, and MSR_EE sets a cleared one. Code that wants interrupts off cannot
                  // rely on this call.
                  zucendra_set_interrupt_status(0);
                  BOARD_REQUIRE(zucendra_get_interrupt_status() == bsim::MSR_EE);
                  bsim::mtmsr(0);
                  zucendra_set_interrupt_status(bsim::MSR_EE);
                  BOARD_REQUIRE(zucendra_get_interrupt_status() == bsim::MSR_EE);
                  bsim::mtmsr(0);

                  // Numbers run from 0 to 16, and 17 is refused. A null result has two meanings, a
                  // refused number or no earlier handler, so it cannot serve as an error check.
                  // The first installation on 16 returns null although it succeeds.
                  BOARD_REQUIRE(zucendra_set_interrupt_vector(17, handler_a, 0) == nullptr);
                  BOARD_REQUIRE(zucendra_get_interrupt_vector(17) == nullptr);
                  BOARD_REQUIRE(zucendra_set_interrupt_vector(16, handler_a, 0) == nullptr);
                  BOARD_REQUIRE(zucendra_set_interrupt_vector(16, handler_b, 1) == handler_a);
                  BOARD_REQUIRE(SaveRegTable[16] == 1 && VecTable[16] == handler_b);
                  BOARD_REQUIRE(zucendra_set_interrupt_vector(0, handler_a, 0) == nullptr);
                  BOARD_REQUIRE(SaveRegTable[0] == 0);

                  // The low four bits select the number less one, and 0x10 is the enable bit.
                  // Starting from 0x1A, selecting number 1 must clear the low bits and keep the
                  // enable bit, which leaves 0x10. Numbers 0 and 17 have no code in this scheme
                  // and are refused.
                  bsim::hw_write16(ZUCENDRA_SMI_CTRL_REG, 0x1A);
                  BOARD_REQUIRE(zucendra_set_smi_vector(0, handler_a, 0) == nullptr);
                  BOARD_REQUIRE(zucendra_set_smi_vector(17, handler_a, 0) == nullptr);
                  zucendra_set_smi_vector(1, handler_a, 0);
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG) == 0x10);
                  BOARD_REQUIRE(zucendra_get_smi_number() == 1);
                  BOARD_REQUIRE(zucendra_get_smi_vector() == handler_a);
                  zucendra_disable_smi();
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG) == 0x00);
                  zucendra_enable_smi();
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG) == 0x10);

                  // Starts with no flag pending, so that the one read below comes from the line
                  // raised here.
                  bsim::hw_write16(ZUCENDRA_INT_FLAG_REG, 0xFFFF);
                  bsim::cendra::active_cendra_profile()->interrupt_controller()->raise_line(1);
                  BOARD_REQUIRE(zucendra_get_interrupt_flag(0) == 0);
                  BOARD_REQUIRE(zucendra_get_interrupt_flag(1) == 1);
                  zucendra_reset_interrupt_flag(1);
                  BOARD_REQUIRE(zucendra_get_interrupt_flag(1) == 0);

                  zucendra_enable_hardware_int(0);
                  BOARD_REQUIRE(ZUCENDRA_Dec_Int_Enable_Flag == 1);
                  zucendra_enable_hardware_int(5);
                  zucendra_enable_hardware_int(16);
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_INT_MASK_REG) == 0x7FEF);
                  zucendra_disable_hardware_int(16);
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_INT_MASK_REG) == 0xFFEF);
                  BOARD_REQUIRE(zucendra_interrupt_mask == 0xFFFFFFEFu);
                  return 0;
              }));
}

TEST(ZucendraInt, DecrementerAndTimerValues) {
    EXPECT_EQ(0, run_unit([] {
                  BOARD_REQUIRE(zucendra_bus_clck == 66e6);
                  // 1 ms at 16.5 MHz is 16500 ticks, and the register gets one less because the
                  // count passes through zero. The value read back may lag by fewer than 500
                  // ticks, about 30 microseconds.
                  zucendra_decrementer_period_set(0.001);
                  BOARD_REQUIRE(zucendra_dec_period_reg == 16499u);
                  std::uint32_t dec = bsim::mfdec();
                  BOARD_REQUIRE(dec <= 16499u && dec > 16000u);

                  // Index 2 divides the 66 MHz bus clock by 16, giving 4.125 MHz, and is stored
                  // from bit 2 of the control register upwards. The mask 0x1E takes in the run bit
                  // 0x2 as well, so this also checks that the timer is not running yet.
                  zucendra_timer_init(2);
                  BOARD_REQUIRE(zucendra_tmr_frq == 4.125e6);
                  BOARD_REQUIRE((bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG) & 0x1E) == (2 << 2));
                  zucendra_timer_init(9); // outside the table: nothing changes
                  BOARD_REQUIRE(zucendra_tmr_frq == 4.125e6);
                  BOARD_REQUIRE((bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG) & 0x1C) == (2 << 2));

                  // The timer stands still, so the count stays 0. A read returns the count less
                  // one in 32 bits, and 0 wraps to 4294967295 ticks, about 1041 s at 4.125 MHz.
                  bsim::hw_write16(ZUCENDRA_TMR_CNT_LOW_REG, 0);
                  bsim::hw_write16(ZUCENDRA_TMR_CNT_HIGH_REG, 0);
                  double t = 0;
                  zucendra_timer_read(&t);
                  BOARD_REQUIRE(near(t, 4294967295.0 * zucendra_tmr_prd));

                  // 1 ms is 4125 counts, written without the subtraction that the decrementer
                  // needs. Setting the compare value also starts the timer: the run bit is set
                  // although zucendra_timer_start() was not called.
                  zucendra_timer_compare_set(0.001);
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_TMR_CMP_LOW_REG) == 4125);
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_TMR_CMP_HIGH_REG) == 0);
                  BOARD_REQUIRE(bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG) & 0x2);
                  // the compare event arrives on the timer's line
                  bsim::hw_write16(ZUCENDRA_INT_FLAG_REG, 0xFFFF);
                  // The loop is bounded, so a compare event that never comes fails the check
                  // behind it instead of using up the run's time.
                  for (int i = 0; i < 20000 && !zucendra_get_interrupt_flag(2); ++i)
                      bsim::poll();
                  BOARD_REQUIRE(zucendra_get_interrupt_flag(2) == 1);
                  zucendra_timer_stop();
                  BOARD_REQUIRE(!(bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG) & 0x2));

                  return 0;
              }));
}

// Both pair reads hold when the lower half carries between the first read
// and the second: the simulator moves time on right after the first read of
// the pair, whichever half that is, so a pair read without the second read
// of the upper half comes back 2^32 (time base) or 65536 (timer) off.
int g_pair_reads = 0;
void carry_after_first_read(bsim::ReadKind kind, std::uint32_t addr) {
    // Time base reads arrive with another kind than Register, so they need no address check; the
    // timer's halves are told by their addresses. Other register reads must not count, or the
    // clock would move before the pair is touched.
    const bool pair = kind != bsim::ReadKind::Register || addr == ZUCENDRA_TMR_CNT_LOW_REG ||
                      addr == ZUCENDRA_TMR_CNT_HIGH_REG;
    // Fires once per measurement, so g_pair_reads has to be set back to 0 directly before each
    // read under test.
    if (pair && ++g_pair_reads == 1)
        bsim::advance_clock(4 * 0x40); // 0x40 ticks of the time base and of the timer
}

TEST(ZucendraInt, PairReadsStayConsistentAcrossACarry) {
    EXPECT_EQ(0, run_unit([] {
                  bsim::set_read_hook(carry_after_first_read);
                  bsim::mttbu(7);
                  // Sixteen ticks before the carry. The hook adds 0x40, which moves 7:0xFFFFFFF0
                  // to 8:0x00000030. A reader that kept the first upper half would return 7:0x30.
                  bsim::mttbl(0xFFFFFFF0u);
                  g_pair_reads = 0;
                  UInt64 tb = zucendra_timebase_read();
                  BOARD_REQUIRE(tb.high == 8 && tb.low < 0x40);
                  bsim::mttbu(7);
                  bsim::mttbl(0xFFFFFFF0u);
                  g_pair_reads = 0;
                  // Eight upper counts are about 2082 s. With the carry missed, the result would
                  // lie near 1822 s.
                  BOARD_REQUIRE(zucendra_timebase_fltread() >=
                                8.0 * 4294967296.0 * zucendra_decr_prd);

                  zucendra_timer_init(0); // one count every four bus cycles
                  // The count starts at 0x1FFF0 and the hook moves it to 0x20030. Mixed halves
                  // would give 0x10030 or 0x2FFF0, both outside the range checked below. The timer
                  // must be running, or the clock step would not move it.
                  bsim::hw_write16(ZUCENDRA_TMR_CNT_LOW_REG, 0xFFF0);
                  bsim::hw_write16(ZUCENDRA_TMR_CNT_HIGH_REG, 1);
                  zucendra_timer_start();
                  g_pair_reads = 0;
                  double t = 0;
                  zucendra_timer_read(&t);
                  bsim::set_read_hook(nullptr);
                  // Undoes the subtraction of one that zucendra_timer_read() makes, to get back to
                  // the raw count.
                  const double counts = t / zucendra_tmr_prd + 1.0;
                  BOARD_REQUIRE(counts >= 0x20000 && counts < 0x20100);
                  return 0;
              }));
}

// ---- dual-port memory

TEST(ZucendraDpm, WordsLieAtFourTimesTheModuleByteAddress) {
    CendraBootSettings s;
    s.modules = {ModuleSpec{2, 64, 1, 0}};
    EXPECT_EQ(0, run_unit(
                     [] {
                         // The address of slot 2: 0x16000006 plus 2 shifted left by 21.
                         const std::uint32_t A = 0x16400006;
                         bsim::cendra::ModuleSlot* slot =
                             bsim::cendra::active_cendra_profile()->slot(2);
                         slot->set_dpm(16, 0xBEEF);
                         BOARD_REQUIRE(zucendra_dpm_read_fcn(A, 16, 0) == 0xBEEF);
                         // The third argument is an index in 16-bit words: index 1 at 0x800 is
                         // module byte address 0x802, and four times that is 0x2008. The value is
                         // cut to 16 bits, and the cut value is what the call returns.
                         BOARD_REQUIRE(zucendra_dpm_write_fcn(A, 0x800, 1, 0x12345) == 0x2345);
                         BOARD_REQUIRE(slot->dpm(0x802) == 0x2345); // processor A + 0x2008
                         for (std::uint32_t b : {20u, 22u, 24u, 26u})
                             slot->set_dpm(b, static_cast<std::uint16_t>(0x100 + b));
                         // The last element guards the end of the copy. Module address 26 holds
                         // 0x11A, so copying a fourth word would show, and so would a length of 0
                         // that still copied one.
                         std::uint16_t dest[4] = {1, 1, 1, 1};
                         zucendra_dpm_block_read_fcn(A, 20, 3, dest);
                         BOARD_REQUIRE(dest[0] == 0x114 && dest[1] == 0x116 && dest[2] == 0x118);
                         BOARD_REQUIRE(dest[3] == 1);
                         zucendra_dpm_block_read_fcn(A, 20, 0, dest + 3);
                         BOARD_REQUIRE(dest[3] == 1);
                         return 0;
                     },
                     s));
}

// ---- system controller

TEST(ZucendraSys, ConversionsAndLimits) {
    CendraBootSettings s;
    s.sysctl.ppc_temp = 100;
    s.sysctl.ppc_temp_max = 255;
    s.sysctl.ppc_temp_min = 0;
    s.sysctl.voltage = 40;
    s.sysctl.voltage_min = 0;
    s.sysctl.voltage_max = 255;
    s.sysctl.board_temp = 100;
    EXPECT_EQ(0, run_unit(
                     [] {
                         // Processor and board temperature share one conversion, so the same raw
                         // value 100 gives 5.8 for both.
                         BOARD_REQUIRE(near(zucendra_read_temp_ppc(), 5.8));
                         BOARD_REQUIRE(near(zucendra_read_temp_vosk(), 5.8));
                         BOARD_REQUIRE(near(zucendra_read_supply_vol(), 12.8908));
                         // Raw limits of 255 and 0 are not converted but returned as FLT_MAX and
                         // FLT_MIN. FLT_MIN is the smallest normalised positive float, practically
                         // 0, not a large negative number, which matters when such a minimum is
                         // compared with a temperature below zero.
                         BOARD_REQUIRE(zucendra_read_temp_ppc_max() == 3.4028234663852886e38);
                         BOARD_REQUIRE(zucendra_read_temp_ppc_min() == 1.1754943508222875e-38);
                         BOARD_REQUIRE(zucendra_read_supply_vol_min() == 1.1754943508222875e-38);
                         BOARD_REQUIRE(zucendra_read_supply_vol_max() == 3.4028234663852886e38);
                         BOARD_REQUIRE(zucendra_read_pic_version() == 0x23);
                         return 0;
                     },
                     s));
}

TEST(ZucendraSys, ThresholdsAreCheckedAgainstTheMaximum) {
    struct Case {
        double celsius;
        std::uint32_t maximum;
        std::int16_t result;
        // The raw threshold must lie strictly below the stored maximum: 120 degrees is raw 254,
        // accepted under 255 but refused under 254. Temperatures outside the raw range, such as
        // 200 and -100, are refused too. A refusal returns 1 and sends nothing to the controller.
        std::int32_t sent; // raw threshold the controller received, -1 none
    } cases[] = {
        {120.0, 255, 0, 254}, {120.0, 254, 1, -1}, {200.0, 255, 1, -1},
        {-100.0, 255, 1, -1}, {0.0, 100, 0, 92},
    };
    for (const Case& c : cases) {
        // Static, so the body can read it without a capture. It has to be filled before run_unit()
        // starts the child.
        static Case current;
        current = c;
        EXPECT_EQ(0, run_unit([] {
                      zucendra_cfg_section->__cfg_ppc_temp_max = current.maximum;
                      BOARD_REQUIRE(zucendra_set_temp_ppc_min(current.celsius) == current.result);
                      auto& rec =
                          bsim::cendra::active_cendra_profile()->system_controller()->record();
                      BOARD_REQUIRE(rec.ppc_temp_threshold == current.sent);
                      return 0;
                  }))
            << c.celsius << " " << c.maximum;
    }
}

TEST(ZucendraSys, BackgroundServiceCyclesAndTriggersTheWatchdog) {
    EXPECT_EQ(0, run_unit([] {
                  // Each call moves the service on by one state, and after 6 it returns to 1, not
                  // to 0. Eight calls make a full round plus two, enough for the readings to
                  // arrive in the section.
                  std::uint16_t want[] = {1, 2, 3, 4, 5, 6, 1, 2};
                  for (std::uint16_t w : want) {
                      zucendra_sys_service();
                      BOARD_REQUIRE(zucendra_sys_service_state() == w);
                  }
                  auto* sysctl = bsim::cendra::active_cendra_profile()->system_controller();
                  BOARD_REQUIRE(zucendra_cfg_section->__cfg_ppc_temp == 140);
                  BOARD_REQUIRE(zucendra_cfg_section->__cfg_board_temp == 120);
                  BOARD_REQUIRE(zucendra_cfg_section->__cfg_vol == 40);
                  BOARD_REQUIRE(pic_active == 0);
                  zucendra_clr_sys_service(); // nothing open: returns at once
                  zucendra_enable_wdt(50);
                  BOARD_REQUIRE(syscendra_wdt_enabled == 1);
                  BOARD_REQUIRE(bsim::mfmsr() & bsim::MSR_EE);
                  BOARD_REQUIRE(sysctl->record().watchdog_enabled);
                  BOARD_REQUIRE(sysctl->record().watchdog_timeout == 50);
                  // Taken after the watchdog was enabled, so that nothing sent while enabling is
                  // counted. The eight calls that follow cover more than one round yet must
                  // trigger it just once.
                  unsigned before = sysctl->record().watchdog_triggers;
                  for (int i = 0; i < 8; ++i)
                      zucendra_sys_service();
                  BOARD_REQUIRE(sysctl->record().watchdog_triggers == before + 1);
                  zucendra_power_hold_on();
                  BOARD_REQUIRE(sysctl->record().power_hold);
                  zucendra_sys_service(); // leaves a transaction open
                  // Called while the background service still has a transaction open. The command
                  // must get through all the same and leave pic_active at 0.
                  zucendra_power_hold_off();
                  BOARD_REQUIRE(!sysctl->record().power_hold && pic_active == 0);
                  zucendra_reset_io();
                  zucendra_start_io();
                  zucendra_reset_flash();
                  BOARD_REQUIRE(sysctl->record().io_resets == 1 && sysctl->record().io_starts == 1);
                  BOARD_REQUIRE(sysctl->record().flash_resets == 1);
                  return 0;
              }));
}

TEST(ZucendraSys, RealTimeClockAndItsRam) {
    CendraBootSettings s;
    s.rtc_start = bsim::cendra::RtcTime{2027, 8, 21, 13, 45, 59, 0};
    EXPECT_EQ(0, run_unit(
                     [] {
                         real_time_clock t{};
                         // The clock starts at 59 seconds, so the read has to come within the
                         // first second, before the minute carries. The year is returned in two
                         // digits.
                         zucendra_read_rtc(&t);
                         BOARD_REQUIRE(t.sec == 59 && t.min == 45 && t.hour == 13);
                         BOARD_REQUIRE(t.date == 21 && t.month == 8 && t.year == 27);
                         BOARD_REQUIRE(t.day_of_week == 6); // a Saturday
                         std::uint8_t in[16], out[16] = {};
                         for (int i = 0; i < 16; ++i)
                             in[i] = static_cast<std::uint8_t>(3 * i + 1);
                         // The RAM has 16 bytes, and the last one holds 3 * 15 + 1 = 46. A start
                         // of 16 gives 2 even for length 0, so the start is checked regardless of
                         // the length; a valid start whose range runs over the end, 15 + 2, gives
                         // 3.
                         BOARD_REQUIRE(zucendra_rtc_ram_write(0, 16, in) == 0);
                         BOARD_REQUIRE(zucendra_rtc_ram_read(15, 1, out) == 0 && out[0] == 46);
                         BOARD_REQUIRE(zucendra_rtc_ram_read(15, 2, out) == 3);
                         BOARD_REQUIRE(zucendra_rtc_ram_read(16, 0, out) == 2);
                         BOARD_REQUIRE(zucendra_rtc_ram_write(16, 0, in) == 2);
                         BOARD_REQUIRE(zucendra_rtc_ram_read(3, 0, out) == 0);
                         BOARD_REQUIRE(ZUCENDRA_WDT_UNLOCK == bsim::cendra::kWatchdogUnlock);
                         return 0;
                     },
                     s));
}

} // namespace
