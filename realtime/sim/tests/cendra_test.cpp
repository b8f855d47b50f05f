// The prototyping unit's profile: its memory map, processor, devices and
// boot-firmware stand-in, as board code reaches them through the accessors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "boardmem.h"
#include "cendra/cendra_boot.h"
#include "cendra/cendra_devices.h"
#include "cpu.h"
#include "hwaccess.h"
#include "symbols.h"
#include "testing.h"
#include "zucendra_cfg.h"

namespace {

using namespace bsim::cendra;

// The controller's registers are 16 bits wide and sit 8 bytes apart, each at offset 6 of its slot.
// The 32-bit counter and compare value are each split over a low and a high register.
constexpr std::uint32_t kTimerLow = kIntcBase + 0x006;
constexpr std::uint32_t kTimerHigh = kIntcBase + 0x00E;
constexpr std::uint32_t kCompareLow = kIntcBase + 0x016;
constexpr std::uint32_t kCompareHigh = kIntcBase + 0x01E;
constexpr std::uint32_t kTimerControl = kIntcBase + 0x026;
constexpr std::uint32_t kFlags = kIntcBase + 0x406;
constexpr std::uint32_t kMask = kIntcBase + 0x40E;
constexpr std::uint32_t kLine = kIntcBase + 0x41E;
constexpr std::uint32_t kSmiControl = kIntcBase + 0x426;

std::vector<std::uint32_t> g_taken;
// Vector entries are plain functions without arguments, so what they see reaches the tests through
// globals. This one holds the status byte that machine_check_entry read.
std::uint16_t g_mcp_in_entry = 0;

// The unit's devices attached without board memory, on a reset processor.
class UnitDevices : public ::testing::Test {
protected:
    // Also called directly by the watchdog test to get fresh devices for each case. Old devices
    // are detached before new ones are attached at the same addresses, and the fixture's pointers
    // are replaced with them.
    void SetUp() override {
        CendraProfile profile;
        bsim::ClockSettings clocks;
        bsim::cpu_reset(clocks, profile.processor());
        bsim::detach_all_devices();
        intc = static_cast<InterruptController*>(
            bsim::attach_device(kIntcBase, kIntcSize, std::make_unique<InterruptController>()));
        sysctl = static_cast<SystemController*>(
            bsim::attach_device(kSysctlBase, kSysctlSize, std::make_unique<SystemController>()));
        rtc = static_cast<RealTimeClock*>(
            bsim::attach_device(kRtcBase, kRtcSize, std::make_unique<RealTimeClock>()));
        g_taken.clear();
        // Gives the machine check, external, decrementer and system management vectors a harmless
        // entry; a test that watches one must install its own after this point.
        for (std::uint32_t v : {0x200u, 0x500u, 0x900u, 0x1400u})
            bsim::set_vector_entry(v, record_entry);
        bsim::set_external_interrupt(false);
        bsim::set_system_management_interrupt(false);
    }
    void TearDown() override { bsim::detach_all_devices(); }

    // An entry that takes the exception and does nothing (tests that watch
    // a vector install their own).
    static void record_entry() { g_taken.push_back(0); }

    // Runs the given number of bus cycles, one poll-sized step at a time.
    static void run(std::uint64_t cycles) { bsim::advance_clock(cycles); }

    // One full mailbox exchange: command in the high byte, data in the low byte, and an answer
    // that echoes the command above the result. With a board temperature of 100, command 0x20
    // writes 0x2000 and reads 0x2064. Writing 0 afterwards frees the mailbox. The answer is read
    // at once, so this does not suit a controller with an answer delay.
    std::uint8_t transaction(std::uint8_t command, std::uint8_t data = 0) {
        bsim::hw_write16(kMailbox, static_cast<std::uint16_t>(command << 8 | data));
        std::uint16_t answer = bsim::hw_read16(kMailbox);
        EXPECT_EQ(answer >> 8, command) << "command 0x" << std::hex << int(command);
        bsim::hw_write16(kMailbox, 0);
        EXPECT_EQ(bsim::hw_read16(kMailbox), 0);
        return static_cast<std::uint8_t>(answer);
    }

    // Borrowed pointers: the unique_ptr passed to attach_device owned the object, so these must
    // not be used after detach_all_devices().
    InterruptController* intc = nullptr;
    SystemController* sysctl = nullptr;
    RealTimeClock* rtc = nullptr;
};

// Vectors in the order they were taken; each test or case clears it before it starts.
std::vector<std::uint32_t> g_vectors;
void take_0x500() {
    g_vectors.push_back(0x500);
    std::uint16_t line = bsim::hw_read16(kLine) & 0x1F;
    if (line)
        bsim::hw_write16(kFlags, static_cast<std::uint16_t>(1u << (line - 1)));
}
void take_0x1400() {
    g_vectors.push_back(0x1400);
    std::uint16_t source = bsim::hw_read16(kSmiControl) & 0xF;
    bsim::hw_write16(kFlags, static_cast<std::uint16_t>(1u << source));
}
// Reloads the decrementer with its largest positive value, so that it does not expire again during
// the test.
void take_0x900() {
    g_vectors.push_back(0x900);
    bsim::mtdec(0x7FFFFFFF);
}

TEST_F(UnitDevices, FlagsMaskLineNumberAndSystemManagementLine) {
    bsim::set_vector_entry(0x500, take_0x500);
    bsim::set_vector_entry(0x1400, take_0x1400);
    struct Case {
        const char* what;
        std::vector<std::uint32_t> lines; // raised
        std::uint16_t mask;
        std::uint16_t smi_control;
        bool enabled; // MSR[EE]
        std::uint16_t line_register;
        bool ext, smi;
        std::vector<std::uint32_t> vectors; // taken, in order
    } cases[] = {
        {"masked line waits", {5}, 0xFFFF, 0, true, 0, false, false, {}},
        {"unmasked line, interrupts off", {5}, 0xFFEF, 0, false, 5, true, false, {}},
        {"unmasked line taken", {5}, 0xFFEF, 0, true, 5, true, false, {0x500}},
        {"lowest pending line served first", {9, 6}, 0x0000, 0, false, 6, true, false, {}},
        {"both lines taken", {9, 6}, 0x0000, 0, true, 6, true, false, {0x500, 0x500}},
        {"SMI line, interrupts off", {7}, 0xFFFF, 0x16, false, 0, false, true, {}},
        {"SMI line taken though masked", {7}, 0xFFFF, 0x16, true, 0, false, true, {0x1400}},
        {"SMI disabled: an ordinary masked line", {7}, 0xFFFF, 0x06, true, 0, false, false, {}},
        {"external input before SMI", {7, 4}, 0xFFF7, 0x16, true, 4, true, true, {0x500, 0x1400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_vectors.clear();
        // Interrupts go off first, so that raising a line cannot run an entry before the register
        // checks.
        bsim::mtmsr(0);
        // Writing ones clears whatever flags the previous case left behind.
        bsim::hw_write16(kFlags, 0xFFFF);
        bsim::hw_write16(kMask, c.mask);
        bsim::hw_write16(kSmiControl, c.smi_control);
        for (std::uint32_t l : c.lines)
            intc->raise_line(l);
        EXPECT_EQ(bsim::hw_read16(kLine), c.line_register);
        EXPECT_EQ(bsim::external_interrupt_asserted(), c.ext);
        EXPECT_EQ(bsim::system_management_interrupt_asserted(), c.smi);
        // Setting EE takes everything that is pending before the vectors are compared; with both
        // inputs asserted, 0x500 comes before 0x1400.
        if (c.enabled)
            bsim::mtmsr(bsim::MSR_EE);
        EXPECT_EQ(g_vectors, c.vectors);
    }
}

TEST_F(UnitDevices, WritingOneClearsThatFlagOnly) {
    for (std::uint32_t l : {1u, 3u, 16u})
        intc->raise_line(l);
    EXPECT_EQ(bsim::hw_read16(kFlags), 0x8005);
    bsim::hw_write16(kFlags, 0x0004);
    EXPECT_EQ(bsim::hw_read16(kFlags), 0x8001);
    // Zero bits leave their flags alone, so an entry can acknowledge one line without losing
    // others.
    bsim::hw_write16(kFlags, 0x0000);
    EXPECT_EQ(bsim::hw_read16(kFlags), 0x8001);
    intc->raise_line(17); // no such line
    EXPECT_EQ(bsim::hw_read16(kFlags), 0x8001);
}

TEST_F(UnitDevices, DecrementerComesBeforeTheInputs) {
    bsim::set_vector_entry(0x500, take_0x500);
    bsim::set_vector_entry(0x1400, take_0x1400);
    bsim::set_vector_entry(0x900, take_0x900);
    g_vectors.clear();
    bsim::hw_write16(kMask, 0);
    bsim::hw_write16(kSmiControl, 0x10 | 1);
    intc->raise_line(2);
    intc->raise_line(4);
    bsim::mtdec(1);
    // Lets the decrementer expire while EE is still off, so that all three exceptions are pending
    // together and their order can be seen.
    run(64);
    bsim::mtmsr(bsim::MSR_EE);
    EXPECT_EQ(g_vectors, (std::vector<std::uint32_t>{0x900, 0x500, 0x1400}));
}

// The steps build on each other, since the counter is not reloaded. From 0x0001FFF0, 64 cycles at
// bus / 4 add 16 and give 0x00020000; the next 64 reach the compare value 0x00020010; 160 cycles
// at bus / 16 add 10 and give 0x0002001A. The timer flag is not cleared between steps, so it stays
// set after the match.
TEST_F(UnitDevices, TimerHalvesCountAndCompare) {
    bsim::hw_write16(kTimerLow, 0xFFF0);
    bsim::hw_write16(kTimerHigh, 0x0001);
    EXPECT_EQ(bsim::hw_read16(kTimerLow), 0xFFF0);
    EXPECT_EQ(bsim::hw_read16(kTimerHigh), 0x0001);
    bsim::hw_write16(kCompareLow, 0x0010);
    bsim::hw_write16(kCompareHigh, 0x0002);
    struct Step {
        std::uint16_t control;
        std::uint64_t cycles;
        std::uint32_t counter;
        bool timer_line;
    } steps[] = {
        {0x00, 400, 0x0001FFF0, false},            // stopped
        {0x02, 64, 0x0001FFF0 + 16, false},        // prescaler 0: bus / 4
        {0x02, 64, 0x00020010, true},              // carry into the upper half, compare reached
        {0x02 | (2 << 2), 160, 0x0002001A, true},  // prescaler 2: bus / 16
        {0x02 | (6 << 2), 4096, 0x0002001A, true}, // prescaler 6: multiplier 0, stands
    };
    for (const Step& s : steps) {
        bsim::hw_write16(kTimerControl, s.control);
        run(s.cycles);
        std::uint32_t c =
            std::uint32_t{bsim::hw_read16(kTimerHigh)} << 16 | bsim::hw_read16(kTimerLow);
        EXPECT_EQ(c, s.counter) << std::hex << s.control;
        // Lines count from 1, hence the shift by one less than the line number.
        EXPECT_EQ((bsim::hw_read16(kFlags) >> (kLineTimer - 1)) & 1, s.timer_line ? 1 : 0);
    }
}

TEST_F(UnitDevices, MailboxAnswersEveryCommand) {
    // The values differ from one another, so an answer taken from the wrong field shows up.
    SysctlValues& v = sysctl->values();
    v.board_temp = 100;
    v.board_temp_max = 101;
    v.board_temp_min = 99;
    v.ppc_temp = 110;
    v.ppc_temp_max = 255;
    v.ppc_temp_min = 0;
    v.voltage = 40;
    v.voltage_max = 42;
    v.voltage_min = 37;
    v.mcp_status = 0x10;
    v.reset_status = 0x05;
    v.version = 0x31;
    struct Case {
        std::uint8_t command, data, answer;
    } cases[] = {
        {0x62, 0, 0},    {0x60, 0, 0},    {0x10, 0, 0},   {0x14, 0, 0},  {0x15, 0, 0},
        {0x18, 0, 0},    {0x20, 0, 100},  {0x22, 0, 101}, {0x23, 77, 0}, {0x24, 0, 99},
        {0x30, 0, 110},  {0x32, 0, 255},  {0x33, 254, 0}, {0x34, 0, 0},  {0x40, 0, 40},
        {0x42, 0, 42},   {0x43, 31, 0},   {0x44, 0, 37},  {0x5A, 0, 0},  {0x61, 0, 0x10},
        {0x71, 0, 0x05}, {0xF0, 0, 0x31}, {0x19, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transaction(c.command, c.data), c.answer) << std::hex << int(c.command);
    // The commands run in table order and the record is checked after the last one. The data bytes
    // 77, 254 and 31 sent with 0x23, 0x33 and 0x43 must come back as the three thresholds.
    const auto& r = sysctl->record();
    EXPECT_EQ(r.handshakes, 2u);
    EXPECT_EQ(r.flash_resets, 1u);
    EXPECT_EQ(r.io_resets, 1u);
    EXPECT_EQ(r.io_starts, 1u);
    EXPECT_FALSE(r.power_hold); // on, then off
    EXPECT_EQ(r.board_temp_threshold, 77);
    EXPECT_EQ(r.ppc_temp_threshold, 254);
    EXPECT_EQ(r.voltage_threshold, 31);
    EXPECT_EQ(r.watchdog_triggers, 1u);
    EXPECT_EQ(r.unknown_commands, 0u);
}

TEST_F(UnitDevices, AnswerWaitsForItsDelayAndASilentControllerNeverAnswers) {
    // 100 cycles of delay: the first read still sees 0, and after 128 cycles the version answer is
    // there.
    sysctl->set_answer_delay(100);
    bsim::hw_write16(kMailbox, 0xF000);
    EXPECT_EQ(bsim::hw_read16(kMailbox), 0); // the processor reads the controller's side
    run(128);
    EXPECT_EQ(bsim::hw_read16(kMailbox), 0xF023);
    bsim::hw_write16(kMailbox, 0);
    EXPECT_EQ(bsim::hw_read16(kMailbox), 0);
    // A silent controller does not even count the handshake, however long the clock runs.
    sysctl->set_silent(true);
    bsim::hw_write16(kMailbox, 0x6200);
    run(100000);
    EXPECT_EQ(bsim::hw_read16(kMailbox), 0);
    EXPECT_EQ(sysctl->record().handshakes, 0u);
}

// Asks for the status with command 0x61 inside the exception, then writes 0 so that the mailbox is
// free again. The stored status is reset first, so a value from an earlier case cannot pass for a
// new one.
void machine_check_entry() {
    g_vectors.push_back(0x200);
    g_mcp_in_entry = 0;
    bsim::hw_write16(kMailbox, 0x6100);
    g_mcp_in_entry = bsim::hw_read16(kMailbox) & 0xFF;
    bsim::hw_write16(kMailbox, 0);
}

// A case runs five steps of 15 ms against a 20 ms watchdog. Triggered after each step, it never
// expires; untriggered, it expires during the second step. The whole 75 ms must still give a
// single machine check.
TEST_F(UnitDevices, UntriggeredWatchdogRaisesTheMachineCheckOnlyWhenHid0EnablesIt) {
    bsim::set_vector_entry(0x200, machine_check_entry);
    const std::uint64_t ms = bsim::bus_clock_hz() / 1000;
    struct Case {
        const char* what;
        std::uint8_t unlock;
        bool hid0;
        bool trigger_in_time;
        std::vector<std::uint32_t> vectors;
    } cases[] = {
        {"enabled input, no trigger", kWatchdogUnlock, true, false, {0x200}},
        {"input disabled in HID0", kWatchdogUnlock, false, false, {}},
        {"triggered in time", kWatchdogUnlock, true, true, {}},
        {"wrong unlock value: never enabled", 0x00, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh processor and controller, so that a watchdog enabled by the previous case does
        // not carry over.
        SetUp();
        // SetUp has just put the default entry back on this vector.
        bsim::set_vector_entry(0x200, machine_check_entry);
        g_vectors.clear();
        bsim::mtspr(bsim::SPR_HID0, c.hid0 ? bsim::HID0_EMCP : 0);
        transaction(0x53, c.unlock);
        transaction(0x5C, 2); // 20 ms
        for (int i = 0; i < 5; ++i) {
            run(15 * ms);
            if (c.trigger_in_time)
                transaction(0x5A);
        }
        EXPECT_EQ(g_vectors, c.vectors);
        // Without a machine check no entry ran, and the stored status would be that of an earlier
        // case.
        if (!c.vectors.empty()) {
            EXPECT_EQ(g_mcp_in_entry, kMcpWatchdog);
        }
    }
}

TEST_F(UnitDevices, PowerEventRaisesTheMachineCheckWithItsStatus) {
    bsim::set_vector_entry(0x200, machine_check_entry);
    bsim::mtspr(bsim::SPR_HID0, bsim::HID0_EMCP);
    g_vectors.clear();
    // Due after 1000 cycles: not yet seen after 500, but taken by 1100.
    sysctl->schedule_power_event(kMcpLowVoltage, 1000);
    run(500);
    EXPECT_TRUE(g_vectors.empty());
    run(600);
    EXPECT_EQ(g_vectors, std::vector<std::uint32_t>{0x200});
    EXPECT_EQ(g_mcp_in_entry, kMcpLowVoltage);
}

// Registers are reached in two steps, number first and then data. eieio keeps the two accesses in
// that order; otherwise the data access could use the previously selected register.
std::uint8_t rtc_read(std::uint8_t reg) {
    bsim::hw_write16(kRtcAddress, reg);
    bsim::eieio();
    return static_cast<std::uint8_t>(bsim::hw_read16(kRtcData));
}
void rtc_write(std::uint8_t reg, std::uint8_t v) {
    bsim::hw_write16(kRtcAddress, reg);
    bsim::eieio();
    bsim::hw_write16(kRtcData, v);
}

// 58.50 s plus 1.6 s passes midnight on New Year's Eve, giving 2029-01-01 00:00:00.10. One run
// thus checks the carry through all fields; the hundredths read 0x10 and the year 0x29, both in
// BCD.
TEST_F(UnitDevices, RealTimeClockShowsBcdTimeAndKeepsItsRam) {
    // Sunday 2028-12-31 23:59:58.50, then 1.6 s of virtual time.
    rtc->set_start(RtcTime{2028, 12, 31, 23, 59, 58, 50});
    // 1.6 s as bus cycles in integer arithmetic: one second plus six tenths.
    run(bsim::bus_clock_hz() + bsim::bus_clock_hz() * 6 / 10);
    struct Case {
        std::uint8_t reg, bcd;
    } cases[] = {
        {0x20, 0x10}, {0x21, 0x00}, {0x22, 0x00}, {0x23, 0x00}, {0x24, 0x01},
        {0x25, 0x01}, {0x26, 0x29}, {0x27, 0x01}, {0x28, 0x01}, // Monday, week 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtc_read(c.reg), c.bcd) << std::hex << int(c.reg);
    for (std::uint8_t r : {0, 1, 2})
        rtc_write(r, 0);
    rtc_write(0xF1, 0x5A);
    EXPECT_EQ(rtc_read(0xF1), 0x5A);
    // Fills 0x50 to 0x5F completely before reading back, so that registers sharing storage would
    // be noticed.
    for (std::uint8_t i = 0; i < 16; ++i)
        rtc_write(0x50 + i, static_cast<std::uint8_t>(0xA0 + i));
    for (std::uint8_t i = 0; i < 16; ++i)
        EXPECT_EQ(rtc_read(0x50 + i), 0xA0 + i);
    rtc_write(0x21, 0x33); // time registers follow the clock only
    EXPECT_EQ(rtc_read(0x21), 0x00);
    EXPECT_EQ(rtc_read(0x60), 0xFF); // no register there
}

TEST_F(UnitDevices, ModuleSlotHoldsDualPortWordsAndItsControlRegister) {
    // Slot 3, whose module address is 6 bytes into its window.
    auto* slot = static_cast<ModuleSlot*>(
        bsim::attach_device(0x16600000, ModuleSlot::kWindow, std::make_unique<ModuleSlot>(3)));
    bsim::attach_device(0x16000000, ModuleSlot::kWindow, std::make_unique<ModuleSlot>(0, false));
    const std::uint32_t a = 0x16600006;
    EXPECT_EQ(slot->module_address(), a);
    // Dual-port words lie 4 bytes apart: this offset is 4 * 0x802, hence word 0x802 below, and
    // word 16 is found at a + 64.
    bsim::hw_write16(a + 4 * 0x800 + 8, 0x2345);
    EXPECT_EQ(slot->dpm(0x802), 0x2345);
    slot->set_dpm(16, 0xBEEF);
    EXPECT_EQ(bsim::hw_read16(a + 64), 0xBEEF);
    bsim::hw_write16(a + 0x60000, 0x0003);
    EXPECT_EQ(slot->control(), 0x0003);
    // The exception entry's dummy read is answered with slot 0 empty.
    EXPECT_EQ(bsim::hw_read16(0x16000006), 0);
}

// ---- memory map and the profile on the simulated board

TEST(UnitMemory, OverlappingOrLowRegionsAreRefused) {
    using bsim::RamRegion;
    // In the second layout the first region runs to 0x00FFFFFF and so covers the start of the
    // second at 0x00800000. In the one that runs past 4 GB, 0xFFFF0000 + 0x00020000 no longer fits
    // in 32 bits.
    struct Case {
        std::vector<RamRegion> regions;
        const char* message; // null: accepted
    } cases[] = {
        {{{0, 0x01000000, 0}, {0x03000000, 0x00800000, 0x03000000}}, nullptr},
        {{{0, 0x01000000, 0}, {0x00800000, 0x01000000, 0x00800000}}, "overlaps RAM region"},
        {{{0x00008000, 0x00100000, 0}}, "multiples of 64 KB"},
        {{{0x00000000, 0x00010000, 0}}, "lies in the first 64 KB"},
        {{{0x00001000 * 16, 0x00010000, 0}, {0x00000000, 0x00020000, 0x00100000}},
         "overlaps RAM region"},
        {{{0xFFFF0000, 0x00020000, 0}}, "runs past 4 GB"},
        {{}, "names no RAM region"},
    };
    for (const Case& c : cases) {
        bsim::MemoryLayout l;
        l.regions = c.regions;
        std::string error;
        bool ok = bsim::check_memory_layout(l, &error);
        if (c.message == nullptr) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            // Matches part of the message only, so the text around it may change.
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

// The second region starts at 0x00F00000, 1 MB before the first one ends. The other overrides are
// empty because the board is expected to be refused before its program runs.
class OverlappingProfile final : public bsim::BoardProfile {
public:
    bsim::MemoryLayout memory_layout() const override {
        bsim::MemoryLayout l;
        l.regions = {{0, 0x01000000, 0}, {0x00F00000, 0x00200000, 0x00F00000}};
        return l;
    }
    void attach_devices() override {}
    void boot_firmware(const bsim::BoardConfig&) override {}
    void minimal_start(const bsim::BoardConfig&) override {}
    void host_interrupt() override {}
};

TEST(UnitMemory, BoardWithAnOverlappingMapDoesNotStart) {
    std::string message;
    // The exit code tells the failures apart: 1 means the run did not end in a fault, 2 that the
    // fault had a different message.
    EXPECT_EQ(0, bsim::testing::run_in_child([] {
                  OverlappingProfile profile;
                  bsim::BoardConfig config;
                  config.publish = false;
                  bsim::RunResult r = bsim::run_board(config, profile, [] { return 0; });
                  if (r.reason != bsim::BoardStop::Fault)
                      return 1;
                  return r.message.find("overlaps RAM region 0x00000000") != std::string::npos ? 0
                                                                                               : 2;
              }));
}

// Gets its address only when a board starts; the minimal start test checks that it lies in the
// program data area.
bsim::BoardVariable<bsim::be_u32> unit_word("unit_word");

// Runs main_fn on a unit board in a child process, so each call starts with untouched module
// state. A normal exit returns the program's own status; any other end returns 200 plus the stop
// reason, which stays clear of the small check numbers the tests use. Death by a signal gives -1.
int run_unit_child(int (*main_fn)(), CendraBootSettings settings = {}) {
    return bsim::testing::run_in_child([&] {
        CendraProfile profile(settings);
        bsim::BoardConfig config;
        config.publish = false;
        // Turns a program that hangs into a reported stop reason.
        config.clocks.time_limit_s = 5.0;
        bsim::RunResult r = bsim::run_board(config, profile, main_fn);
        if (r.reason == bsim::BoardStop::Exit)
            return r.exit_status;
        return 200 + static_cast<int>(r.reason);
    });
}

TEST(UnitBoard, MinimalStartLeavesTheStartUpsWords) {
    // Each check returns its own number, so the failing one can be read from the exit status.
    EXPECT_EQ(0, run_unit_child([] {
                  auto* c = bsim::board_ptr<cendra_cfg_section_type>(ZUCENDRA_CFG_SECTION_ADDR);
                  if (c->__cfg_end_of_prog != 0x001FFFFFu)
                      return 1; // 0x00201FFF less 0x2000 with selection flag 0
                  if (c->__cfg_hostmem_size != 0x00400000u || c->__cfg_stacksize != 0x10000u)
                      return 2;
                  // The stack pointer, r1, starts 16 bytes below the end of the 16 MB local RAM at
                  // 0x01000000.
                  if (bsim::regs().gpr[1] != 0x00FFFFF0u)
                      return 3;
                  // The heap lies between the program end and the stack: 0x00FFFFF0 less the stack
                  // size 0x10000 is 0x00FEFFF0.
                  if (_HEAP_START < 0x00200000u || _HEAP_END > 0x00FEFFF0u)
                      return 4;
                  if (unit_word.address() < 0x00100000u || unit_word.address() >= 0x00200000u)
                      return 5;
                  if (c->__cfg_vcm_valid_word != ZUCENDRA_VCM_VALID_WORD ||
                      c->__cfg_config_version <= 0x10000u)
                      return 6;
                  if (bsim::hw_read32(kBootFirmwareWord) != 0x0900u)
                      return 7;
                  if (bsim::mfspr(bsim::SPR_PVR) != kCendraPvr)
                      return 8;
                  // 66 MHz bus, 396 MHz processor: multiplier 6.0, configuration 13
                  if (bsim::mfspr(bsim::SPR_HID1) >> 28 != 13)
                      return 9;
                  void* p = brt::malloc(64);
                  if (p == nullptr || bsim::board_addr(p) < _HEAP_START)
                      return 10;
                  return 0;
              }));
}

TEST(UnitBoard, AddressesBetweenTheRegionsAreFaults) {
    // Each function must fault before it returns, so its own result of 0 or 1 never shows. An int
    // at 0x037FFFFE needs four bytes and would cross the region's end at 0x03800000.
    struct {
        int (*fn)();
    } cases[] = {
        {[] { return bsim::board_ptr<int>(0x01000000) ? 0 : 1; }},      // above local RAM
        {[] { return bsim::board_ptr<int>(0x02FFFFF0) ? 0 : 1; }},      // below global RAM
        {[] { return bsim::board_ptr<int>(0x037FFFFE) ? 0 : 1; }},      // crosses its end
        {[] { return static_cast<int>(bsim::hw_read32(0x20000000)); }}, // no alias on the unit
    };
    // A fault ends the board, so every case needs a child of its own.
    for (const auto& c : cases)
        EXPECT_EQ(200 + bsim::BoardStop::Fault, run_unit_child(c.fn));
    // The vector area at 0 is reached through the accessors.
    EXPECT_EQ(0, run_unit_child([] {
                  bsim::hw_write32(0x00000100, 0x48000000u);
                  return bsim::hw_read32(0x00000100) == 0x48000000u ? 0 : 1;
              }));
}

TEST(UnitBoard, SmallerRamAndBootFirmwareWordComeFromTheSettings) {
    CendraBootSettings s;
    s.local_ram_size = 0x00200000;
    s.global_ram_size = 0x00040000;
    s.bootfw_word = 0x08FF;
    EXPECT_EQ(0, run_unit_child(
                     [] {
                         auto* c = bsim::board_ptr<cendra_cfg_section_type>(0x03000000);
                         if (c->__cfg_local_ram_size != 0x00200000u ||
                             c->__cfg_global_ram_size != 0x00040000u)
                             return 1;
                         // The host memory starts halfway through the 256 KB global RAM:
                         // 0x03000000 + 0x20000.
                         if (c->__cfg_hostmem_start != 0x03020000u)
                             return 2;
                         if (bsim::hw_read32(kBootFirmwareWord) != 0x08FFu)
                             return 3;
                         // The first address past the smaller global RAM, 0x03000000 + 0x40000,
                         // must have nothing behind it.
                         return bsim::hw_device_present(0x03040000) ? 4 : 0;
                     },
                     s));
}

} // namespace
