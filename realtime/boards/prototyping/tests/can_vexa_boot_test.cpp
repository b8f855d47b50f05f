// Boot loading of the CAN module against the simulated module: chunks of
// the firmware image through the boot loader's window, the start, and the
// second communication start-up of the booted firmware.
#include <gtest/gtest.h>

#include "can_vexa_boot.h"
#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "runtime.h"
#include "slvfw_block.h"
#include "unit_fixture.h"
#include "zucendra_init.h"
#include "zucendra_int.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}

RunOptions unit() {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 30.0;
    o.before_reset = [] { bsim::cendra::set_can_vexa_images({fbtmc167, btmc167}); };
    return o;
}

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    return std::find(msgs.begin(), msgs.end(), text) != msgs.end();
}
std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}

std::vector<std::uint8_t> g_firmware;
std::uint16_t g_line = 8; // slot 3's line (mask bit 7)

int program_boot() {
    zucendra_init();
    std::uint32_t mask = can_vexa_boot(kA3, g_line, g_firmware.data());
    BOARD_CHECK(mask == (1u << 7));
    const auto& r = module3()->record();
    BOARD_CHECK((r.chunk_lengths == std::vector<std::uint32_t>{7136, 7136, 5728, 8}));
    BOARD_CHECK(
        (r.chunk_addresses == std::vector<std::uint32_t>{0x18000, 0x19BE0, 0x1B7C0, 0xC100}));
    BOARD_CHECK((r.chunk_segments == std::vector<std::uint32_t>{3, 3, 3, 0}));
    BOARD_CHECK(can_vexa_timerticks == CAN_VEXA_TIMERTICKS);
    BOARD_CHECK(module3()->mode() == bsim::cendra::CanVexaModule::Mode::Firmware);
    // Taken into service; command 67 reaches the firmware.
    BOARD_CHECK(can_vexa_communication_init2(kA3, 1) == 0);
    BOARD_CHECK(can_vexa_task_list[3] != nullptr);
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    BOARD_CHECK(module3()->record().direct.size() == 1 &&
                module3()->record().direct[0] == CAN_VEXA_CMD_START);
    // A later call only starts the CAN work again.
    BOARD_CHECK(can_vexa_communication_init2(kA3, 1) == 0);
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    BOARD_CHECK(module3()->record().direct.size() == 2);
    return 3;
}

} // namespace

TEST(CanVexaBoot, BootsTheFirmwareInChunksAndTakesItIntoService) {
    // 20000 bytes at 0x18000 (version word 0x0991 first) and 7 bytes at 0xC100.
    std::vector<std::uint8_t> big = slvfw::pattern(20000, 4);
    big[0] = 0x91;
    big[1] = 0x09;
    g_firmware = slvfw::build_block({{0x18000, big, ""}, {0xC100, slvfw::pattern(7, 2), ""}});
    Outcome out = run_program(program_boot, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
    auto msgs = out.messages();
    EXPECT_TRUE(has(msgs, "1/16/401 CAN_Vexo1_M1: Korvant firmware rev. 1.3.2 detected."))
        << dump(msgs);
}

TEST(CanVexaBoot, ALineOutsideTheModulesMaskIsReportedAfterTheStart) {
    g_firmware = slvfw::build_block({{0x18000, {0x91, 0x09}, ""}});
    g_line = 5;
    Outcome out = run_program(program_boot, unit());
    g_line = 8;
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(out.status, 1);
    auto msgs = out.messages();
    EXPECT_TRUE(has(
        msgs, "3/16/200 can_vexa_boot(3,..) slave (CAN_Vexo1_M1): Not connected to HwInterrupt."))
        << dump(msgs);
}

namespace {
constexpr std::uint32_t kWaitStart = 0xE0000000, kWaitEnd = 0xE0000004;
void record_end_of_wait() {
    bsim::record_write(kWaitEnd, zucendra_timebase_low_read());
}
int program_boot_without_version() {
    zucendra_init();
    BOARD_CHECK(can_vexa_boot(kA3, g_line, g_firmware.data()) == (1u << 7));
    brt::atexit(record_end_of_wait); // runs before the board's own exit handler
    bsim::record_write(kWaitStart, zucendra_timebase_low_read());
    can_vexa_communication_init2(kA3, 1);
    return 3;
}
} // namespace

// A booted firmware that never gives its version ends the second start-up
// with error 7 once the wait has counted 1.0 in the module's own tick, as the
// first start-up's wait does: 3,000,000 time-base ticks.
TEST(CanVexaBoot, AVersionWaitThatTimesOutCountsTheModulesTicks) {
    g_firmware = slvfw::build_block({{0x18000, {0x91, 0x09}, ""}});
    RunOptions o = unit();
    o.settings.can_vexa.fault = bsim::cendra::CanVexaFault::NoVersion;
    Outcome out = run_program(program_boot_without_version, o);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(out.status, 1);
    std::uint32_t start = 0, end = 0;
    for (const auto& [addr, value] : out.writes) {
        if (addr == kWaitStart)
            start = value;
        if (addr == kWaitEnd)
            end = value;
    }
    const std::uint32_t ticks = end - start;
    EXPECT_GE(ticks, 3000000u) << dump(out.messages());
    EXPECT_LT(ticks, 3300000u) << dump(out.messages());
}

TEST(CanVexaBoot, ChunkSegments) {
    struct Case {
        std::uint32_t address;
        std::uint16_t segment;
    } cases[] = {{0xC100, 0}, {0xD7FF, 0},  {0xD800, 2},  {0xE000, 0}, {0xE7FF, 0},
                 {0xE800, 2}, {0x18000, 3}, {0x1C100, 3}, {0x40000, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(can_vexa_boot_segment(c.address), c.segment) << std::hex << c.address;
}

namespace {
int program_boot_other_module() {
    zucendra_init();
    can_vexa_boot((6u << 21) + 0x16000006u, 11, g_firmware.data());
    return 3;
}
} // namespace

// The slot is checked before the module there is reset and loaded.
TEST(CanVexaBoot, AnotherKindOfModuleIsRefusedBeforeItIsTouched) {
    g_firmware = slvfw::build_block({{0x18000, {0x91, 0x09}, ""}});
    RunOptions o = unit();
    o.settings.modules.push_back({6, 16, 1, 0});
    Outcome out = run_program(program_boot_other_module, o);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(out.status, 1);
    auto msgs = out.messages();
    EXPECT_TRUE(has(msgs, "3/16/100 can_vexa_boot(6,..) slave: No Can_Vexa on module place 6."))
        << dump(msgs);
}
