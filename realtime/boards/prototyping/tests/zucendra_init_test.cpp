// The unit's initialisation and exit on the simulated unit, from reset: the
// library set up once with its version tree and messages, the boot-firmware
// check, the I/O configuration check, and the exit handler that keeps
// serving the host.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpu.h"
#include "hwaccess.h"
#include "ppc_exception_entry.h"
#include "unit_fixture.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_int.h"
#include "zucendra_modules.h"
#include "zucendra_startup.h"
#include "zumsg.h"
#include "zuvcm.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

// Returns the last n messages, or the whole list if it is shorter; without the minimum the
// iterator would move before the beginning. It lets a test look at the closing messages without
// listing those of the initialisation.
std::vector<std::string> tail(const std::vector<std::string>& v, std::size_t n) {
    return std::vector<std::string>(v.end() - std::min(n, v.size()), v.end());
}

// Checks the unit from the inside after the first call, then calls again. The status 5 shows that
// the second zucendra_init() returned to its caller rather than ending the program.
int program_init_twice() {
    zucendra_debug = 1;
    zucendra_init();
    BOARD_CHECK(zucendra_cfg_section->__cfg_comm_flag == 128u);
    BOARD_CHECK(zucendra_bus_prd > 0.0 && zucendra_decr_prd == 4.0 * zucendra_bus_prd);
    BOARD_CHECK(zucendra_cfg_section->__cfg_kw_cmd_server_valid == ZUCENDRA_CMD_SERVER_VALID);
    BOARD_CHECK(zucendra_IO_cfg_section != nullptr);
    // All lines masked and cleared, the timer stopped with its compare value at the top.
    BOARD_CHECK(bsim::hw_read16(ZUCENDRA_INT_MASK_REG) == 0xFFFF);
    BOARD_CHECK(bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG) == 0);
    BOARD_CHECK((bsim::mfmsr() & bsim::MSR_EE) == 0);
    zucendra_init();
    return 5;
}

} // namespace

TEST(ZucendraInit, RunsOnceBuildsTheVersionTreeAndSaysSoOnTheSecondCall) {
    RunOptions options;
    options.settings.modules = {{3, 64, 1, 0x0010}, {9, 64, 1, 0x0020}};
    Outcome o = run_program(program_init_twice, options);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 5);
    // The first ten writes belong to the initialisation: nine steps from 0x0E to 0x16, then 0x80
    // for ready, the 128 that the program reads back. Later writes are left out, and the minimum
    // keeps a run that stopped early from reading past the end.
    std::vector<std::uint32_t> states(o.boot_states.begin(),
                                      o.boot_states.begin() +
                                          std::min<std::size_t>(10, o.boot_states.size()));
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                                  0x16, 0x80}));
    // The exit handler's last words follow (the run stops at its first poll).
    EXPECT_EQ(
        o.messages(),
        (std::vector<std::string>{
            "1/5/201 Message module initialized", "1/5/202 Host services initialized",
            "1/5/204 Module address table initialized",
            "1/5/203 Interrupt descriptor table initialized",
            "1/5/205 Time stamping module initialized", "1/5/200 ZuCendra initialization completed",
            "1/5/206 zucendra_init():Only the first of multiple calls was actually "
            "performed.",
            "3/5/14 Application terminated."}));
    for (std::uint32_t code : o.message_codes())
        EXPECT_EQ(code & 0xFF, 0x83u);

    const unittest::Entry* root = o.entry(4357);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "TessalCendra");
    EXPECT_EQ(root->high, 0x0103070Fu);
    EXPECT_EQ(root->low, 1u);
    EXPECT_EQ(root->status, 1);
    EXPECT_EQ(root->parent, 0u);
    // An empty name or a zero version means that the field is not compared. Entry 4373 is thus
    // checked for its parent and status alone, and 4385 for its name as well.
    struct Expected {
        std::int32_t id;
        const char* name;
        std::uint32_t high;
    } below[] = {
        {4369, "Message Module", 0x0101000F},
        {4371, "Host Services Module", 0x0203000F},
        {4368, "Time Stamping Module", 0x0101000F},
        {4384, "Memory Management Module", 0x0101000F},
        {4385, "Standard API", 0},
        {4373, "", 0},
        {4370, "Sub-Interrupt Handling Module", 0x0102000F},
        {4386, "Word Based Sub-Interrupt Module", 0x0100000F},
    };
    for (const Expected& e : below) {
        SCOPED_TRACE(e.id);
        const unittest::Entry* x = o.entry(e.id);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->parent, 4357u);
        EXPECT_EQ(x->status, 1);
        if (e.name[0] != 0) {
            EXPECT_EQ(x->name, e.name);
        }
        if (e.high != 0) {
            EXPECT_EQ(x->high, e.high);
        }
    }
    // The boot firmware's entry 4128 learns the revision the library requires.
    const unittest::Entry* boot = o.entry(4128);
    ASSERT_NE(boot, nullptr);
    // The block's offset counts from the section's base, so an offset of 0 would make the reads
    // below look at the start of the section instead of at the entry's block.
    ASSERT_NE(boot->mem_offs, 0u);
    EXPECT_EQ(o.cfg(boot->mem_offs + 12), 0x0102000Fu);
    EXPECT_EQ(o.cfg(boot->mem_offs + 16), 0u);
    // The version table's header is the boot firmware's: 1.1, valid.
    EXPECT_EQ(o.cfg(44), 0x0101000Fu);
    EXPECT_EQ(o.cfg(60), ZUCENDRA_VCM_VALID_WORD);
}

namespace {
// The status 6 is reached just when zucendra_init() returns. Where the initialisation gives up, it
// ends the program itself with status 1.
int program_plain_init() {
    zucendra_init();
    return 6;
}
} // namespace

TEST(ZucendraInit, BootFirmwareOlderThanRevision12EndsWithError200) {
    struct Case {
        std::uint32_t word;
        // The limit is 0x0900: 0x08FF, one below it, is refused, and a high low byte does not help
        // an older revision.
        int status;
    } cases[] = {{0x08FF, 1}, {0x0880, 1}, {0x0900, 6}, {0x097F, 6}, {0x0A00, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        RunOptions options;
        options.settings.bootfw_word = c.word;
        Outcome o = run_program(program_plain_init, options);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
        EXPECT_EQ(o.status, c.status);
        // A refused firmware ends the run early: the error is the sole message, without the usual
        // closing one, and the version tree has not been built. The heap start has been set by
        // then all the same.
        if (c.status == 1) {
            EXPECT_EQ(o.messages(),
                      (std::vector<std::string>{"3/5/200 Bootfirmware rev. 1.2 or higher "
                                                "required. Please update Bootfirmware"}));
            EXPECT_EQ(o.cfg(168), ZUCENDRA_OLD_BOOTFW_HEAP); // __cfg_MallocSecStart
            EXPECT_EQ(o.entry(4357), nullptr);
        } else {
            EXPECT_NE(o.entry(4357), nullptr);
        }
    }
}

namespace {
// The hook that runs before reset takes no arguments, so the address reaches it through this
// global. Writing it before reset makes the initialisation find the bad address already in the
// section.
std::uint32_t g_io_addr = 0;
void set_io_config_addr() {
    zucendra_cfg_section->__cfg_io_config_addr = g_io_addr;
}
} // namespace

TEST(ZucendraInit, AnIoConfigurationAddressOutsideBoardRamEndsWithOurError) {
    // These are zero, an odd address, one whose table runs past the end of the RAM, one outside
    // it, and one near the top of the address space. For the last, adding 336 in 32 bits wraps to
    // 0x140, so a check of the end alone would let it through.
    for (std::uint32_t addr : {0u, 0x03000001u, 0x037FFF00u, 0x20000000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(addr);
        g_io_addr = addr;
        RunOptions options;
        options.before_reset = set_io_config_addr;
        Outcome o = run_program(program_plain_init, options);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.status, 1);
        auto msgs = o.messages();
        ASSERT_FALSE(msgs.empty());
        EXPECT_NE(msgs.back().find("3/5/207 zucendra_init(): __cfg_io_config_addr"),
                  std::string::npos)
            << msgs.back();
    }
}

namespace {
int g_trample = 0;
// Returning from here leads into the exit handler. Clearing the word at the stack bottom stands
// for a program that used up its stack; the handler must notice it and report it before the
// closing message.
int program_ends() {
    zucendra_init();
    if (g_trample)
        *bsim::board_ptr<bsim::be_u32>(zucendra_stack_bottom) = 0u;
    return 0;
}
} // namespace

TEST(ZucendraExit, ReportsTheEndAndKeepsServingTheHost) {
    for (int trample : {0, 1}) {
        SCOPED_TRACE(trample);
        g_trample = trample;
        RunOptions options;
        // The exit handler is allowed to run on instead of stopping at its first poll. The run
        // therefore ends by its time limit, and reaching that limit is the expected result.
        options.stop_at_exit = false;
        options.settings.local_ram_size = 0x00400000; // flushed in the first pass
        options.clocks.time_limit_s = 0.05;
        Outcome o = run_program(program_ends, options);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit);
        if (trample) {
            EXPECT_EQ(tail(o.messages(), 2),
                      (std::vector<std::string>{"3/5/20 Stack overflow!",
                                                "3/5/14 Application terminated."}));
        } else {
            EXPECT_EQ(tail(o.messages(), 1),
                      (std::vector<std::string>{"3/5/14 Application terminated."}));
        }
        EXPECT_EQ(o.cfg(1420), 1u); // __cfg_data_cache_flushed
        // The section holds the address of the host service data, which is followed to read its
        // first word. An address of 0 would mean that there is nothing to follow, hence the
        // assertion before it.
        std::uint32_t hs = o.cfg(164);
        ASSERT_NE(hs, 0u);
        EXPECT_EQ(o.word(hs) & 1u, 1u); // service group 0 offered to the host
    }
}

namespace {
// Sets the flag after the initialisation, so that it is the exit handler that finds it and not the
// startup code.
void overheat() {
    zucendra_cfg_section->__cfg_overtemp_flag = 2u;
}
int program_overheated() {
    zucendra_init();
    overheat();
    return 0;
}
} // namespace

TEST(ZucendraExit, AnOverTemperatureFlagPowersTheUnitDown) {
    RunOptions options;
    options.stop_at_exit = false;
    options.clocks.time_limit_s = 0.05;
    Outcome o = run_program(program_overheated, options);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(tail(o.messages(), 1), (std::vector<std::string>{"3/5/14 Application terminated."}));
    EXPECT_EQ(o.cfg(1420), 0u); // powered down before the flush
}

namespace {
constexpr std::uint32_t kFaultAt = 0x00010100;
std::uint32_t g_handler_calls = 0;

// The three status bits together describe an enabled zero divide: ZX says that it happened, ZE
// that it is enabled, and FEX that an enabled exception is pending. The pattern in r3 makes the
// register recognisable in the dump.
void raise_zero_divide() {
    bsim::RegisterFile& r = bsim::regs();
    r.fpscr = 0x40000000u | 0x04000000u | 0x00000010u; // FEX, ZX, ZE
    r.gpr[3] = 0x33333333u;
    bsim::raise_exception(0x700, kFaultAt);
}

int program_fp_ends() {
    zucendra_init();
    raise_zero_divide();
    return 40; // not reached: mode 5 ends the program
}

void count_handler(std::uint32_t, std::uint32_t, std::uint32_t, zualvor_exc_context*) {
    ++g_handler_calls;
}

// Replaces the ending mode of kind 0 by one that returns. The second raise shows that the first
// came back and that mode and handler remain installed; the handler's own count and the table's
// count must agree.
int program_fp_handled() {
    zucendra_init();
    ptExcModeTable[0] = 2; // count and record, go on
    ptExcTable[0] = count_handler;
    raise_zero_divide();
    raise_zero_divide();
    BOARD_CHECK(g_handler_calls == 2);
    BOARD_CHECK(ptExcCounterTable[0] == 2);
    return 41;
}

// Uses the same vector 0x700 as the zero divide, but with a clear fpscr, so the floating-point
// entry has nothing to handle and the common entry takes over. The run ends there with status 6,
// before the 42.
int program_illegal_instruction() {
    zucendra_init();
    bsim::regs().fpscr = 0;
    bsim::regs().gpr[3] = 0x33333333u;
    bsim::raise_exception(0x700, kFaultAt);
    return 42;
}
} // namespace

// The floating-point and common exception entries are the processor board's
// (ppc_exception_entry.h), writing into the unit's section. "No continue"
// stops the unit in place: no exit, the state stays as the exception left it
// until the run's time is up.
TEST(ZucendraEntry, FloatingPointExceptionsCountRecordAndStopByTheirMode) {
    // The stopped unit never exits, so the run always lasts for the whole limit; a short one keeps
    // the test quick.
    RunOptions frozen;
    frozen.clocks.time_limit_s = 0.2;
    Outcome o = run_program(program_fp_ends, frozen);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit);
    EXPECT_EQ(o.cfg(140), 0x701u);              // __cfg_except_flag
    EXPECT_EQ(o.cfg(596), 1u);                  // __cfg_exc_counter[0]: zero divide
    EXPECT_EQ(o.cfg(592), 0u);                  // __cfg_exc_summary: kind 0
    EXPECT_EQ(o.cfg(584), kFaultAt + 4);        // __cfg_exc_addr: behind the instruction
    // The dump holds four bytes per register from offset 200, which puts r3 at 212.
    EXPECT_EQ(o.cfg(200 + 4 * 3), 0x33333333u); // r3 in the register dump

    Outcome h = run_program(program_fp_handled);
    ASSERT_EQ(h.error, "");
    EXPECT_EQ(h.status, 41);
    // The counter that the program read through ptExcCounterTable must also stand in the section,
    // where the host sees it.
    EXPECT_EQ(h.cfg(596), 2u);
}

TEST(ZucendraEntry, AnotherProgramExceptionTakesTheCommonEntryWithCode6) {
    Outcome o = run_program(program_illegal_instruction);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 6);
    EXPECT_EQ(o.cfg(140), 6u);
    EXPECT_EQ(o.cfg(200 + 4 * 3), 0x33333333u); // the interrupted r3, through SPRG3
    EXPECT_EQ(o.cfg(584), kFaultAt + 4);
}

namespace {
constexpr std::uint32_t kCode = 0x00010000;
std::uint32_t g_word = 0;
std::int32_t g_sp_offset = 0; // stack pointer above the bottom; negative: at the top

// Stores the instruction word and raises the system call as if the processor had just executed it.
// On PowerPC the saved address is that of the next instruction, hence kCode + 4, while the
// messages name kCode itself. If the entry accepts the request, r1 has dropped by 64 and the new
// top holds the old pointer.
int program_stack_control() {
    zucendra_init();
    bsim::hw_write32(kCode, g_word);
    std::uint32_t sp = g_sp_offset >= 0
                           ? zucendra_stack_bottom + static_cast<std::uint32_t>(g_sp_offset)
                           : zucendra_stack_pointer_init;
    bsim::regs().gpr[1] = sp;
    bsim::raise_exception(0xC00, kCode + 4);
    BOARD_CHECK(bsim::regs().gpr[1] == sp - 64);
    BOARD_CHECK(*bsim::board_ptr<bsim::be_u32>(sp - 64) == sp); // back chain
    return 0;
}
} // namespace

TEST(ZucendraEntry, StackControlIsTheProcessorBoardsOverTheUnitsStack) {
    struct Case {
        std::uint32_t word;
        std::int32_t sp_offset;
        int status;
        const char* message;
        std::uint32_t except_flag;
    } cases[] = {
        {0x47FFFFC2, 64 + 16, 0, "", 0},
        {0x47FFFFC2, 64 + 12, 1, "3/5/21 Stack overflow at address 0x00010000!", 0},
        {0x47FF0042, -1, 1, "3/5/22 Stack underflow detected at address 0x00010000!", 0},
        {0x44000002, 64 + 16, 9, "", 9}, // any other system call: code 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        g_word = c.word;
        g_sp_offset = c.sp_offset;
        Outcome o = run_program(program_stack_control);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.status, c.status);
        // Stack errors are reported by message and leave the exception flag at 0, whereas the
        // foreign system call sets it to 9.
        EXPECT_EQ(o.cfg(140), c.except_flag);
        auto msgs = o.messages();
        // The stack error comes directly before the closing message. The size is asserted first,
        // because the index size() - 2 would wrap on a shorter list.
        if (c.message[0] != '\0') {
            ASSERT_GE(msgs.size(), 2u);
            EXPECT_EQ(msgs[msgs.size() - 2], c.message);
            EXPECT_EQ(msgs.back(), "3/5/14 Application terminated.");
        }
    }
}
