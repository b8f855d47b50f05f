// The CAN module's start-up, interrupt dispatch, services and error
// reporting on the simulated unit, with the module's firmware model in
// slot 3 (firmware 1.3 of the maker in its flash, burn count 7).
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "can_vexa_error.h"
#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "runtime.h"
#include "tessal_board.h"
#include "unit_fixture.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_startup.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

// This is 0x16600006, or 375390214 in decimal, the number that the error text for code 110 prints
// further down.
constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}

// Slot 3 holds the CAN module and slot 6 a module of another kind, which the foreign-line and
// wrong-slot tests need.
RunOptions unit_with_module() {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}, {6, 16, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.clocks.poll_step_cycles = 660;
    return o;
}

unsigned count(const std::vector<std::uint32_t>& v, std::uint32_t x) {
    return static_cast<unsigned>(std::count(v.begin(), v.end(), x));
}

// The message module keeps 80 characters of a text: a longer one is found by them.
bool has(const std::vector<std::string>& msgs, const std::string& text) {
    for (const std::string& m : msgs) {
        if (m == text)
            return true;
        // The first space ends the number prefix. With "3/16/106" the space is at index 8, so a
        // message cut to 80 characters has 89 in all and 89 - 8 - 1 = 80. Only such a full-length
        // message may match as the beginning of the text; a shorter one must be equal to it.
        const std::size_t space = m.find(' ');
        if (space != std::string::npos && m.size() - space - 1 == 80 &&
            text.compare(0, m.size(), m) == 0)
            return true;
    }
    return false;
}

std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}

// --- start-up ---------------------------------------------------------------

int program_start_up() {
    zucendra_init();
    can_vexa_communication_init(kA3, 1);
    BOARD_CHECK(can_vexa_task_list[3] != nullptr);
    BOARD_CHECK(can_vexa_timerticks == CAN_VEXA_TIMERTICKS);
    // 0x0981 is 1 << 11 | 3 << 7 | 1: major 1, minor 3, sub 0 and the maker's own kind, the 1.3
    // that the detection message reports.
    BOARD_CHECK(can_vexa_firmware_version[3] == 0x0981);
    BOARD_CHECK(zucendra_cfg_section->__cfg_io_module_flag[3] == 1u);
    BOARD_CHECK(module3()->record().time_count_loaded >= 0.0);
    // The polls let the simulated module take the commands before its record is read.
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    BOARD_CHECK(count(module3()->record().direct, CAN_VEXA_CMD_START) == 1);
    // A second call sends nothing with start mode 0 and only command 67 with 1.
    const std::size_t before = module3()->record().direct.size();
    can_vexa_communication_init(kA3, 0);
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    BOARD_CHECK(module3()->record().direct.size() == before);
    can_vexa_communication_init(kA3, 1);
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    // The size shows that exactly one command was added, and the last entry shows which one;
    // neither check is enough alone.
    BOARD_CHECK(module3()->record().direct.size() == before + 1);
    BOARD_CHECK(module3()->record().direct.back() == CAN_VEXA_CMD_START);
    // The error handler ends a program with status 1, so 3 tells the test that the program ran to
    // its end.
    return 3;
}

// --- interrupt dispatch -------------------------------------------------------

std::vector<std::int32_t> g_can_calls, g_ser_calls;
// The handlers only note the number they are given. After the last number of a pass they are
// called once more with -1, so a complete pass with one sub-interrupt leaves two entries in the
// list.
int can_handler(std::uint32_t, std::int32_t n) {
    g_can_calls.push_back(n);
    return 0;
}
int ser_handler(std::uint32_t, std::int32_t n) {
    g_ser_calls.push_back(n);
    return 0;
}

int program_dispatch() {
    zucendra_init();
    can_vexa_communication_init(kA3, 0);
    // Both handlers are installed before MSR_EE lets interrupts in, so no pass can run without
    // them.
    can_vexa_subint_handler_install(kA3, can_handler);
    ser_vexa_subint_handler_install(kA3, ser_handler);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    // One pass with 3 and 17 pending.
    {
        // With interrupts masked, both sub-interrupts are pending before the handler can run.
        // Otherwise the first could be served in a pass of its own, and the lists would hold a
        // different sequence.
        tessal_interrupts_masked masked;
        module3()->raise_subint(3);
        module3()->raise_subint(17);
    }
    // The loop ends once the number and the closing -1 have arrived; the limit of 200 polls turns
    // a missing interrupt into a failed check instead of a hang.
    for (int i = 0; i < 200 && g_can_calls.size() < 2; ++i)
        bsim::poll();
    BOARD_CHECK((g_can_calls == std::vector<std::int32_t>{3, -1}));
    // Sub-interrupt 17 reaches the serial handler as 1, while the CAN handler gets its 3
    // unchanged; each list is closed by its own -1.
    BOARD_CHECK((g_ser_calls == std::vector<std::int32_t>{1, -1}));
    // A sub-interrupt the firmware raises on request (command 84).
    g_can_calls.clear();
    // 15 is accepted and sent, as the count of two request commands below shows, yet the CAN
    // handler is given only the 5.
    BOARD_CHECK(can_vexa_subint_request(kA3, 15) == 0);
    BOARD_CHECK(can_vexa_subint_request(kA3, 5) == 0);
    for (int i = 0; i < 2000 && g_can_calls.empty(); ++i)
        bsim::poll();
    BOARD_CHECK((g_can_calls == std::vector<std::int32_t>{5, -1}));
    // This is a reference, not a copy, so words.back() below sees the alive command that is sent
    // later.
    auto& words = module3()->record().direct_words;
    BOARD_CHECK(count(module3()->record().direct, CAN_VEXA_CMD_SINT_REQUEST) == 2);
    // The alive signal: 0.1 s is the count 9375, sent as 0x10000 - 9375; once.
    double period = 0.1;
    // One count lasts 256 / 24 MHz, about 10.67 us, and 0.1 s / 10.67 us is 9375. The call returns
    // that count and writes the period it really stands for back through the pointer.
    BOARD_CHECK(can_vexa_alive_signal_enable(kA3, &period) == 9375);
    BOARD_CHECK(period == 9375 * 256.0 / 24000000.0);
    for (int i = 0; i < 100; ++i)
        bsim::poll();
    BOARD_CHECK(module3()->record().direct.back() == CAN_VEXA_CMD_ALIVE_PERIOD);
    // The command carries the single word 65536 - 9375 = 56161.
    BOARD_CHECK(words.back() == std::vector<std::uint32_t>{0x10000 - 9375});
    // With the signal already on, the call returns 1 instead of a count.
    BOARD_CHECK(can_vexa_alive_signal_enable(kA3, &period) == 1);
    return 3;
}

// Another kind of module on the line of the interrupt: slot 6's ADC module
// (line 11) is the first module of its class, as slot 3's CAN module is of
// its own; a pass for line 11 must not take the CAN module's address and
// drain its sub-interrupts. Neither does a line without a module (7) or no
// line at all. The sub-interrupt waits for the CAN module's own line (8).
int program_foreign_line() {
    zucendra_init();
    can_vexa_communication_init(kA3, 0);
    can_vexa_subint_handler_install(kA3, can_handler);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    {
        // The module's real interrupt must stay pending while the handler is called by hand with
        // the other lines; unmasked, the proper pass would drain sub-interrupt 3 first and the
        // check for an empty list would fail.
        tessal_interrupts_masked masked;
        module3()->raise_subint(3);
        for (std::uint32_t v : {11u, 7u, 0u}) {
            zucendra_last_int_vector = v;
            can_vexa_int_handler();
        }
        BOARD_CHECK(g_can_calls.empty());
    }
    // The mask is gone here, so the pending interrupt now comes in on the CAN module's own line
    // and delivers the 3 that the foreign passes left alone.
    for (int i = 0; i < 200 && g_can_calls.size() < 2; ++i)
        bsim::poll();
    BOARD_CHECK((g_can_calls == std::vector<std::int32_t>{3, -1}));
    return 3;
}

// Two CAN modules: each start-up registers the driver's entry.
int program_two_modules() {
    zucendra_init();
    can_vexa_communication_init(kA3, 0);
    // Slot 4 gives the address 0x16800006. The test has to add a CAN module there, or this
    // start-up would end the program with error 100.
    can_vexa_communication_init((4u << 21) + 0x16000006u, 0);
    return 3;
}

int program_subint_16() {
    zucendra_init();
    can_vexa_communication_init(kA3, 0);
    // This call ends the program with status 1, so the return of 0 below would fail the test if it
    // were ever reached.
    can_vexa_subint_request(kA3, 16);
    return 0;
}

} // namespace

TEST(CanVexaStartUp, StartsTheModuleReportsAndRegistersItsFirmware) {
    RunOptions o = unit_with_module();
    Outcome out = run_program(program_start_up, o);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
    auto msgs = out.messages();
    EXPECT_TRUE(has(msgs, "1/16/401 CAN_Vexo1_M1: Korvant firmware rev. 1.3 detected."))
        << dump(msgs);
    const unittest::Entry* driver = out.entry(12549);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->name, "ZUCENDRA CAN_Vexa Module");
    EXPECT_EQ(driver->high, 0x0101010Fu);
    EXPECT_EQ(driver->status, 1);
    // Entries without a memory offset have no block to look at. The flag is assigned anew for each
    // entry that has one, so the last of them decides the result.
    bool block_written = false;
    for (const unittest::Entry& e : out.entries()) {
        if (e.id != 12548 || e.mem_offs == 0)
            continue;
        const std::uint32_t b = 0x03000000 + e.mem_offs;
        // The block holds a 1, the module's address, the burn count 7, a version word and a 0, in
        // that order.
        block_written = out.word(b) == 1 && out.word(b + 4) == kA3 && out.word(b + 8) == 7 &&
                        out.word(b + 12) == 0x0102000Fu && out.word(b + 16) == 0;
    }
    EXPECT_TRUE(block_written);
}

TEST(CanVexaStartUp, EveryModuleStartUpRegistersTheDriverEntry) {
    RunOptions o = unit_with_module();
    // The second start-up needs a real CAN module in slot 4.
    o.settings.modules.push_back({4, 64, 1, 0});
    Outcome out = run_program(program_two_modules, o);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
    unsigned entries = 0;
    for (const unittest::Entry& e : out.entries())
        if (e.id == 12549 && e.status == 1)
            ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(CanVexaStartUp, InterruptPassHandsSubInterruptsToTheirHandlers) {
    Outcome out = run_program(program_dispatch, unit_with_module());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(CanVexaStartUp, AnInterruptOfAnotherModuleIsNotServed) {
    Outcome out = run_program(program_foreign_line, unit_with_module());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(CanVexaStartUp, SubInterruptRequestAbove15EndsTheProgram) {
    Outcome out = run_program(program_subint_16, unit_with_module());
    ASSERT_EQ(out.error, "");
    // Both the reason and the status are checked: the program has to end through the board's exit
    // with 1.
    EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(out.status, 1);
    auto msgs = out.messages();
    EXPECT_TRUE(has(
        msgs, "3/16/141 can_vexa_subint_request(3,..) subint (CAN_Vexo1_M1): Use range 0...14 !"))
        << dump(msgs);
}

// --- start-up failures ------------------------------------------------------------

namespace {
bsim::cendra::CanVexaFault g_fault;
int program_init_only() {
    zucendra_init();
    can_vexa_communication_init(kA3, 1);
    return 3;
}
// A program function takes no arguments, so the test leaves the address here before it starts the
// run.
std::uint32_t g_init_address = kA3;
int program_init_at() {
    zucendra_init();
    can_vexa_communication_init(g_init_address, 1);
    return 3;
}
} // namespace

TEST(CanVexaStartUp, StartUpFailuresEndTheProgramWithTheirText) {
    using bsim::cendra::CanVexaFault;
    // The slot 6 text has no module name in brackets, because the start-up found no CAN module
    // there. A messages value of 3 turns on the check of the two further lines for old firmware.
    struct Case {
        const char* what;
        std::uint32_t address;
        CanVexaFault fault;
        const char* message;
        unsigned messages; // how many error messages the report posts
    } cases[] = {
        {"firmware does not start", kA3, CanVexaFault::NoFirmware,
         "3/16/106 can_vexa_init(3,..) slave (CAN_Vexo1_M1): Not responding.", 1},
        {"firmware older than 1.2", kA3, CanVexaFault::OldFirmware,
         "3/16/109 can_vexa_communication_init(3,..) slave (CAN_Vexo1_M1):", 3},
        {"no CAN module in the slot", (6u << 21) + 0x16000006u, CanVexaFault::None,
         "3/16/100 can_vexa_communication_init(6,..) slave: No Can_Vexa on module place 6.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh options for each case keep one case's fault out of the next.
        RunOptions o = unit_with_module();
        o.settings.can_vexa.fault = c.fault;
        g_init_address = c.address;
        Outcome out = run_program(program_init_at, o);
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
        EXPECT_EQ(out.status, 1);
        auto msgs = out.messages();
        EXPECT_TRUE(has(msgs, c.message)) << dump(msgs);
        if (c.messages == 3) {
            EXPECT_TRUE(has(msgs, "3/16/109 Firmware rev. 1.2 or higher required.")) << dump(msgs);
            EXPECT_TRUE(has(msgs, "3/16/109 Refer to <KORVANT_ROOT>\\ZuCendra\\CAN_Vexa\\Firmware\\"
                                  "ZUCENDRACAN_Vexa_FW1_2_x_Prg.txt."))
                << dump(msgs);
        }
    }
    (void)program_init_only;
    (void)g_fault;
}

namespace {
// The two addresses are only markers by which the test finds the time-base readings among the
// recorded writes.
constexpr std::uint32_t kWaitStart = 0xE0000000, kWaitEnd = 0xE0000004;
// The failing start-up never returns to its caller, so the end of the wait can only be noted from
// an exit handler.
void record_end_of_wait() {
    bsim::record_write(kWaitEnd, zucendra_timebase_low_read());
}
int program_version_wait() {
    zucendra_init();
    brt::atexit(record_end_of_wait); // runs before the board's own exit handler
    // The start is read directly before the call, so that little besides the start-up itself is
    // measured.
    bsim::record_write(kWaitStart, zucendra_timebase_low_read());
    can_vexa_communication_init(kA3, 1);
    return 3;
}
} // namespace

// A firmware whose version word stays 0 (its flash holds none) ends the
// start-up with error 7 once the wait has counted 1.0 in the module's own
// tick: 3,000,000 time-base ticks, a fraction of a second of the unit's time.
TEST(CanVexaStartUp, FirmwareVersionWaitCountsTheModulesTicks) {
    const std::string flash = ::testing::TempDir() + "can_vexa_no_version.bin";
    {
        std::vector<std::uint8_t> bytes = bsim::cendra::can_vexa_default_flash();
        // These two bytes are the version word, and with 0 there the start-up keeps waiting until
        // its time runs out.
        bytes[0x8000] = bytes[0x8001] = 0; // no version word
        std::FILE* f = std::fopen(flash.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Stopping here on a short write keeps the run from starting with an incomplete flash
        // image.
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    RunOptions o = unit_with_module();
    o.settings.can_vexa.flash_file = flash;
    Outcome out = run_program(program_version_wait, o);
    // The file is needed until the run is over and is removed before the first assertion, so a
    // failed check does not leave it behind.
    std::remove(flash.c_str());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(out.status, 1);
    auto msgs = out.messages();
    EXPECT_TRUE(has(msgs, "3/16/106 can_vexa_communication_init(3,..) slave (CAN_Vexo1_M1): Not "
                          "responding."))
        << dump(msgs);
    std::uint32_t start = 0, end = 0;
    for (const auto& [addr, value] : out.writes) {
        if (addr == kWaitStart)
            start = value;
        if (addr == kWaitEnd)
            end = value;
    }
    // The unsigned difference stays right when the low time base wraps: from 0xFFFFFF00 to
    // 0x002DC5C0 it is 0x002DC6C0, or 3000000.
    const std::uint32_t ticks = end - start; // the module's start-up (1 ms) included
    EXPECT_GE(ticks, 3000000u);
    // The bound leaves 10 percent, 300000 ticks or 0.1 s in the module's count, for the start-up
    // and the exit path.
    EXPECT_LT(ticks, 3300000u);
}

// --- error handler ---------------------------------------------------------------

namespace {
int g_code = 0;
int g_slot = 3;
const char* g_name = "";
int program_error() {
    zucendra_init();
    can_vexa_error_handler(g_slot, g_code, g_name);
    return 3; // only code 0 returns
}
} // namespace

TEST(CanVexaErrors, TheHandlerPostsTheCodesTextAndEndsTheProgram) {
    // Code 7 is posted as number 106, and a code without a text, such as 5, gives "Unknown
    // error!". The handler also takes a module address in place of a slot: with code 110 it prints
    // the address as it was given.
    struct Case {
        int slot, code;
        const char* name;
        const char* message; // null: no message, the program goes on
    } cases[] = {
        {3, 123, "can_vexa_channel_init_advanced",
         "3/16/123 can_vexa_channel_init_advanced(3,..) channel (CAN_Vexo1_M1): Use range 0..1!"},
        {3, 5, "can_vexa_x", "3/16/5 Unknown error!"},
        {3, 7, "can_vexa_msg_read",
         "3/16/106 can_vexa_msg_read(3,..) slave (CAN_Vexo1_M1): Not responding."},
        {static_cast<int>(kA3), 110, "can_vexa_communication_init",
         "3/16/110 can_vexa_communication_init(375390214,..) slave: No 375390214. CAN_VEXA module "
         "available."},
        {3, 0, "can_vexa_x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        g_code = c.code;
        g_slot = c.slot;
        g_name = c.name;
        Outcome out = run_program(program_error, unit_with_module());
        ASSERT_EQ(out.error, "");
        // Code 0 is no error: the handler returns and the program reaches its own status 3.
        if (c.message == nullptr) {
            EXPECT_EQ(out.status, 3);
            continue;
        }
        EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
        EXPECT_EQ(out.status, 1);
        auto msgs = out.messages();
        EXPECT_TRUE(has(msgs, c.message)) << dump(msgs);
    }
}

// --- services and slave error words ---------------------------------------------------

namespace {
int program_services() {
    zucendra_init();
    can_vexa_communication_init(kA3, 0);
    // The channel record is filled by hand instead of by a channel start-up; its third value, 1,
    // comes back as the first parameter of both services.
    can_vexa_canChannel ch{3, -1, 1, 0, 0, 0, 0, 0, -1};
    // The special service: function 42 with sub-code 3, type kept as bit 23.
    can_vexa_canService* special = can_vexa_service_register(&ch, 0x00800300);
    BOARD_CHECK(special != nullptr && special->type == 0x800000 && special->queue == 6);
    // The module needs these polls to enter the registration in its table, which the next lines
    // read.
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    const auto* e = module3()->mcom().entry(6, static_cast<std::uint32_t>(special->index));
    BOARD_CHECK(e != nullptr && e->function == 42 &&
                e->params == (std::vector<std::uint32_t>{1, 3}));
    module3()->mcom().reply(6, static_cast<std::uint32_t>(special->index), {0x5678, 0x1234, 9});
    BOARD_CHECK(can_vexa_service_read(special) == 0);
    // The low word comes first: 0x5678 and 0x1234 join to 0x12345678, and the third word goes to
    // data1.
    BOARD_CHECK(special->data0 == 0x12345678 && special->data1 == 9);
    // Bus status and CRC errors.
    can_vexa_canService* svc = can_vexa_service_register(&ch, 0x41);
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    e = module3()->mcom().entry(6, static_cast<std::uint32_t>(svc->index));
    BOARD_CHECK(e != nullptr && e->function == 87 &&
                e->params == (std::vector<std::uint32_t>{1, 0x41, 0}));
    module3()->mcom().reply(6, static_cast<std::uint32_t>(svc->index), {0x80, 5, 0});
    BOARD_CHECK(can_vexa_service_read(svc) == 0);
    // The status comes from bits 6 and 7 of the first word: 0x80 gives 2, and 0x40 in the next
    // reply gives 1. The second word is the CRC error count.
    BOARD_CHECK(svc->busstatus == 2 && svc->data0 == 2 && svc->crc_err == 5);
    module3()->mcom().reply(6, static_cast<std::uint32_t>(svc->index), {0x40, 6, 0});
    BOARD_CHECK(can_vexa_service_read(svc) == 0);
    BOARD_CHECK(svc->busstatus == 1 && svc->crc_err == 6);
    // A null service gives 5, the same result as a read that finds no new reply.
    BOARD_CHECK(can_vexa_service_read(nullptr) == 5);
    // The slave error word: 11 (slave-to-master overflow) gives 108 and is cleared.
    module3()->mcom().set_error(2, 11);
    BOARD_CHECK(can_vexa_error_read(kA3, 2) == 108);
    // Reading the error clears the word in the module, so each error is reported once; the last
    // read below therefore returns 0.
    BOARD_CHECK(module3()->mcom().error(2) == 0);
    module3()->mcom().set_error(2, 10);
    BOARD_CHECK(can_vexa_error_read(kA3, 2) == 107);
    BOARD_CHECK(can_vexa_error_read(kA3, 2) == 0);
    return 3;
}
} // namespace

TEST(CanVexaServices, ServiceRepliesFillTheirFieldsAndErrorWordsClear) {
    Outcome out = run_program(program_services, unit_with_module());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}
