// The controller board's start-up and vector entries on the simulated
// board: boot states with the host's two acknowledges, a host that never
// acknowledges or acknowledges too early, the clock check, over-temperature,
// interrupt lines without a handler, the floating-point exception entry and
// the system-call stack control.
#include <gtest/gtest.h>

#include <memory>

#include "boardmem.h"
#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppc_exception_entry.h"
#include "runtime.h"
#include "zubremic_cfg.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zubremic_startup.h"
#include "zumsg.h"

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;

// The states of an undisturbed start, in order. 0x0C is absent because it appears only on
// over-temperature, and 0x0D because it is written at the exit.
const std::vector<std::uint32_t> kAllStates = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B};

// The third argument makes the run begin at the reset code, so main_fn is reached only if the
// whole start-up succeeds.
Outcome from_reset(std::function<int()> main_fn, const RunSpec& spec = {}) {
    return bremic_test::run(std::move(main_fn), spec, zubremic_system_reset);
}

bsim::bremic::BoardRegisters* regs() {
    return bsim::bremic::active_bremic_profile()->registers();
}

TEST(ZubremicStartup, ReachesMainThroughTheBootStatesAndBothAcknowledges) {
    Outcome o = from_reset([] {
        bremic_cfg_section_type* c = zubremic_cfg_section;
        if (c->__cfg_config_version != 0x00020001u || c->__cfg_stacksize != 0x10000u)
            return 1;
        // The stack starts 16 bytes below the end of the host memory: 0x00200000 - 0x10 =
        // 0x001FFFF0. Taking off the stack size of 0x10000 gives the bottom 0x001EFFF0, where the
        // marker word must lie.
        if (c->__cfg_hostmem_size != 0x00200000u || zubremic_stack_pointer_init != 0x001FFFF0u)
            return 2;
        if (*bsim::board_ptr<bsim::be_u32>(zubremic_stack_bottom) != ZUBREMIC_STACK_MARKER ||
            zubremic_stack_bottom != 0x001EFFF0u)
            return 3;
        // Only the bits in the mask are compared; the rest of HID0 may have any value.
        if ((bsim::mfspr(bsim::SPR_HID0) & 0x8000CC82u) != 0x8000CC82u)
            return 4;
        if (bsim::hw_read32(ZUBREMIC_INT_MASK_REG) != 0xFF3FFFFFu ||
            bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) != 0)
            return 5;
        // Upper and lower BAT registers alternate, so +4 and +5 are the pair of DBAT2, +6 is the
        // upper half of DBAT3, and +2 and +3 are IBAT1. By the block length fields, DBAT2 maps 128
        // MB at 0x08000000, uncached and guarded, DBAT3 covers 32 MB at 0x10000000, and IBAT1
        // covers the first 2 MB, the size of the host memory.
        if (bsim::mfspr(ZUBREMIC_SPR_DBAT0U + 4) != 0x08000FFFu ||
            bsim::mfspr(ZUBREMIC_SPR_DBAT0U + 5) != 0x0800002Au ||
            bsim::mfspr(ZUBREMIC_SPR_DBAT0U + 6) != 0x100003FFu ||
            bsim::mfspr(ZUBREMIC_SPR_IBAT0U + 2) != 0x0000003Fu ||
            bsim::mfspr(ZUBREMIC_SPR_IBAT0U + 3) != 0x00000002u ||
            bsim::mfspr(ZUBREMIC_SPR_IBAT0U) != 0 || bsim::mfsr(7) != 0)
            return 6;
        if (static_cast<std::uint32_t>(c->__cfg_cpu_temp) != 0xFFFF0000u)
            return 7;
        // The flag still holds the 0 of the second acknowledge, which replaced the state 0x0B.
        // Entry 23 is the last vector in use, so a filled one shows that the table was set up to
        // its end.
        if (c->__cfg_comm_flag != 0 || VecTable[23] == nullptr)
            return 8;
        // One acknowledge answers state 8 and the other state 0x0B.
        if (bsim::bremic::active_bremic_profile()->acknowledges() != 2)
            return 9;
        // 42 differs from the failure codes 1 to 9 and so proves that every check was passed.
        return 42;
    });
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 42);
    // 0x0D: `_exit` after the program's end.
    std::vector<std::uint32_t> want = kAllStates;
    want.push_back(0x0D);
    EXPECT_EQ(o.boot_states, want);
}

// A host process stand-in for the tests: writes 0 into the boot-state word
// when it sees the given state, once.
class HostWriter final : public bsim::Device {
public:
    explicit HostWriter(std::uint32_t when) : when_(when) {}
    const char* name() const override { return "test host"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    // The device has no registers of use; it is attached only to be called as simulated time
    // passes. It writes only while the flag shows the awaited state, so a writer set to 8 answers
    // that state and stays silent at 0x0B.
    void advance(std::uint64_t) override {
        if (done_ || zubremic_cfg_section->__cfg_comm_flag != when_)
            return;
        zubremic_cfg_section->__cfg_comm_flag = 0;
        done_ = true;
    }

private:
    std::uint32_t when_;
    // Keeps the writer to a single acknowledge, even if the same state shows up again.
    bool done_ = false;
};

TEST(ZubremicStartup, WaitsForTheHost) {
    struct Case {
        const char* what;
        std::uint32_t host_writes_at; // 0: the host never writes
        std::uint32_t last_state;
    } cases[] = {
        {"a host that never acknowledges holds the start at 8", 0, 8},
        {"a 0 written before 8 is overwritten by the 8", 5, 8},
        {"the first acknowledge alone holds the start at 0x0B", 8, 0x0B},
    };
    for (const Case& c : cases) {
        RunSpec spec;
        // With this set the start depends on a write from outside, as the first case shows by
        // never getting past 8.
        spec.settings.host_ack = true;
        // All three starts are meant to hang, so the time limit is their expected end and not a
        // failure.
        spec.time_limit = 0.05;
        std::uint32_t at = c.host_writes_at;
        // The state is captured by value, as the hook runs later, inside the run. For 0 no writer
        // is attached at all.
        spec.before = [at](bsim::bremic::BremicProfile&) {
            if (at != 0)
                bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<HostWriter>(at));
        };
        Outcome o = from_reset([] { return 42; }, spec);
        // A main that was reached would return 42 and end the run with Exit, so TimeLimit also
        // shows that the start never got that far.
        EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit) << c.what;
        ASSERT_FALSE(o.boot_states.empty()) << c.what;
        EXPECT_EQ(o.boot_states.back(), c.last_state) << c.what;
    }
}

TEST(ZubremicStartup, ClockCheck) {
    struct Case {
        const char* what;
        std::uint32_t reported;
        std::uint32_t last_state_before_main;
    } cases[] = {
        {"a clock off by less than the rounding step passes", 396000000 + 0x10000, 0x0B},
        {"a clock that differs stays at 0x0A and goes on after the acknowledge", 400000000, 0x0A},
    };
    for (const Case& c : cases) {
        RunSpec spec;
        // The first case reports 396065536 Hz, 65536 above 396 MHz, and passes; the second is 4
        // MHz off and does not.
        spec.settings.reported_cpu_clock = c.reported;
        Outcome o = from_reset([] { return 42; }, spec);
        EXPECT_EQ(o.status, 42) << c.what;
        ASSERT_GE(o.boot_states.size(), 2u) << c.what;
        // The last state is the 0x0D of the exit, so the one before it is the last of the
        // start-up. A passed check ends in 0x0A, 0x0B, 0x0D, a failed one in 0x0A, 0x0D. The size
        // check above keeps the index from wrapping below zero.
        EXPECT_EQ(o.boot_states[o.boot_states.size() - 2], c.last_state_before_main) << c.what;
    }
}

TEST(ZubremicStartup, OverTemperatureEndsTheProgram) {
    RunSpec spec;
    spec.settings.over_temperature_at_s = 0.01;
    Outcome o = from_reset(
        [] {
            // The body never returns, so only the over-temperature handling can end this run. The
            // polls let the simulated time reach the 0.01 s.
            for (;;)
                bsim::poll();
            return 0;
        },
        spec);
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    ASSERT_GE(o.boot_states.size(), 2u);
    // 0x0C is the mark of the over-temperature; the usual exit then adds its 0x0D.
    EXPECT_EQ(o.boot_states[o.boot_states.size() - 2], 0x0Cu);
    EXPECT_EQ(o.boot_states.back(), 0x0Du);
}

// The test never lowers the line, so the handler masks it; otherwise the interrupt would come
// again as soon as it returned. The 6 is the line of the one case that installs this handler.
void counting_handler() {
    report(0, 1);
    zubremic_disable_hardware_int(6);
}

TEST(ZubremicStartup, InterruptLines) {
    struct Case {
        const char* what;
        std::uint32_t line;            // raised
        std::uint32_t number_override; // what the line-number register shows (0: the line)
        bool install;
        int status;
    } cases[] = {
        {"a line whose vector is still the default ends with code 4", 5, 0, false, 4},
        {"line 24, which the reset leaves unmasked, goes to the default handler", 24, 0, false, 4},
        {"a number above 23 goes to the default handler", 1, 29, false, 4},
        {"an installed handler runs", 6, 0, true, 42},
    };
    for (const Case& c : cases) {
        static Case current;
        current = c;
        Outcome o = from_reset([] {
            if (current.install)
                zubremic_set_interrupt_vector(current.line, counting_handler, 1);
            if (current.line != 24)
                zubremic_enable_hardware_int(current.line);
            regs()->override_line_number(current.number_override);
            regs()->raise_line(current.line);
            // External interrupts are taken only with MSR_EE set, so it comes last, once the
            // vector, the mask and the line are in place.
            bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
            // The polls give the interrupt its chance to be taken. The default handler ends the
            // program with 4, so 42 is returned only if a handler came back.
            for (int i = 0; i < 10; ++i)
                bsim::poll();
            return 42;
        });
        EXPECT_EQ(o.status, c.status) << c.what;
        if (c.install) {
            EXPECT_EQ(o.words[0], 1u) << c.what;
        }
    }
}

// ---- floating-point exceptions

constexpr std::uint32_t FEX = 0x40000000, OX = 0x10000000, ZX = 0x04000000, OE = 0x40, ZE = 0x10;

// What the exception left in the section and the tables, reported at the end
// of the body or, when the entry ends the program, at its exit.
void report_fp_state() {
    bremic_cfg_section_type* c = zubremic_cfg_section;
    report(0, c->__cfg_except_flag);
    report(1, c->__cfg_exc_addr);
    // This is the number of the exception's kind, 0 for the division by zero and 1 for the
    // overflow, the same index as in the counters and mode tables.
    report(2, c->__cfg_exc_summary);
    // raise_fp puts a different value into r7 for each exception, so this word tells which of them
    // was dumped.
    report(3, c->__cfg_register_dump[7]);
    report(4, c->__cfg_exc_counter[0]);
    report(5, c->__cfg_exc_counter[1]);
    // Packs both counts into one word, one hex digit each: 0x10 is one division by zero alone,
    // 0x11 one of each kind.
    report(6, ExcCounterTable[0] * 16 + ExcCounterTable[1]);
}

int g_handler_calls = 0;
// Each call reports the new total, so the word read after the run holds the last count.
void counting_fp_handler(std::uint32_t, std::uint32_t, std::uint32_t, zualvor_exc_context*) {
    report(7, static_cast<std::uint32_t>(++g_handler_calls));
}

// The registers are set before the exception is raised because the entry works from them. The
// address recorded for it comes out 4 higher than the one given here: 0x1000 is recorded as
// 0x1004.
void raise_fp(std::uint32_t fpscr, std::uint32_t r7, std::uint32_t at) {
    bsim::regs().fpscr = fpscr;
    bsim::regs().gpr[7] = r7;
    bsim::raise_exception(0x700, at);
}

TEST(ZubremicEntry, FloatingPointModesCountersAndHandlers) {
    struct Case {
        // Read together, the cases give the bits: 1 stops the program, 2 goes on, 4 dumps the
        // registers and 8 records every exception instead of the first only. So 0x5 dumps and
        // stops, and 0x2 goes on without a dump.
        std::uint32_t mode;
        bool handler;
        int status;                  // 0x701: the entry ended the program
        std::uint32_t addr, summary; // the recorded exception
        std::uint32_t r7;            // its register dump (0: none)
        std::uint32_t counter1;      // the overflow's counter in the section
        std::uint32_t handler_calls;
    } cases[] = {
        {0x5, false, 0x701, 0x1004, 0, 0x77, 0, 0}, // the load-time mode: dump the first, stop
        {0x6, false, 42, 0x1004, 0, 0x77, 1, 0},    // count, dump the first only, go on
        {0xE, false, 42, 0x2004, 1, 0x78, 1, 0},    // record every exception
        {0x2, true, 42, 0x1004, 0, 0, 1, 2},        // no dump; each one to the kind's handler
    };
    for (const Case& c : cases) {
        static Case current;
        current = c;
        Outcome o = from_reset([] {
            // In mode 0x5 the entry ends the program at the first exception and the body's own
            // report is never reached; the exit hook then delivers the words.
            brt::atexit(report_fp_state);
            for (std::uint32_t k = 0; k < 2; ++k) {
                ptExcModeTable[k] = current.mode;
                ptExcTable[k] = current.handler ? counting_fp_handler : nullptr;
            }
            raise_fp(FEX | ZX | ZE, 0x77, 0x1000);
            raise_fp(FEX | OX | OE, 0x78, 0x2000);
            // The mask leaves out the low byte, where the enable bits OE and ZE lie, so these may
            // stay set.
            if ((bsim::regs().fpscr & 0xFFFF0F00u) != 0)
                return 1; // the exception fields are cleared
            report_fp_state();
            return 42;
        });
        EXPECT_EQ(o.status, c.status) << c.mode;
        EXPECT_EQ(o.words[0], 0x701u) << c.mode;
        EXPECT_EQ(o.words[1], c.addr) << c.mode;
        EXPECT_EQ(o.words[2], c.summary) << c.mode;
        EXPECT_EQ(o.words[3], c.r7) << c.mode;
        EXPECT_EQ(o.words[4], 1u) << c.mode;
        EXPECT_EQ(o.words[5], c.counter1) << c.mode;
        // A stopped program never raises the overflow, hence 0x10; the other modes count one of
        // each kind.
        EXPECT_EQ(o.words[6], c.status == 0x701 ? 0x10u : 0x11u) << c.mode;
        EXPECT_EQ(o.words[7], c.handler_calls) << c.mode;
    }
}

TEST(ZubremicEntry, AProgramExceptionThatIsNoFloatingPointOneEndsWithCode6) {
    Outcome o = from_reset([] {
        brt::atexit(report_fp_state);
        // With FPSCR at 0 no enabled floating-point exception is pending, so the entry cannot take
        // this for one and ends with 6 instead of 0x701.
        raise_fp(0, 0x77, 0x1000);
        return 42;
    });
    EXPECT_EQ(o.status, 6);
    EXPECT_EQ(o.words[0], 6u);
}

// ---- system-call stack control

constexpr std::uint32_t kCode = 0x00010000;
// These two hand the case to the body, which captures nothing.
std::uint32_t g_word = 0;
std::int32_t g_sp_offset = 0; // stack pointer above the bottom; -1: at the top

// Only the two stack errors, 21 for overflow and 22 for underflow, are reported; after any other
// message word 8 stays 0 and the comparison with the expected error fails.
int record_stack_error(std::uint32_t submodule, std::int32_t number) {
    if (submodule == 5 && (number == 21 || number == 22))
        report(8, static_cast<std::uint32_t>(number));
    return 1;
}
// Runs as an exit hook, so it also reports the cases in which the entry ends the program. Word 10
// tells whether r1 was back at its initial value by then.
void report_stack_state() {
    report(9, zubremic_stack_ctrl_overflow);
    report(10, bsim::regs().gpr[1] == zubremic_stack_pointer_init ? 1u : 0u);
    report(11, zubremic_cfg_section->__cfg_except_flag);
}

TEST(ZubremicEntry, StackControlChecksEveryTrappedAllocation) {
    struct Case {
        // The low half holds the displacement with bit 0x2 set, as in a plain sc (0x44000002): -64
        // is 0xFFC0 and becomes 0xFFC2, and +64 becomes 0x0042. The positive one would move the
        // pointer above the top of the stack.
        std::uint32_t word;
        // 64 + 16 = 80 bytes above the bottom is just enough for the frame and the entry's own 16
        // bytes; with 76 the allocation is 4 bytes short and counts as an overflow.
        std::int32_t sp_offset;
        int status;
        std::uint32_t error, overflow_flag, except_flag;
    } cases[] = {
        // stwu r1,-64(r1) in its trapping form; the entry's own 16 bytes count too
        {0x47FFFFC2, 64 + 16, 42, 0, 0, 0},
        {0x47FFFFC2, 64 + 12, 1, 21, 1, 0}, // an overflow: the stack starts over
        {0x47FF0042, -1, 1, 22, 0, 0},      // an underflow
        {0x44000002, 64 + 16, 9, 0, 0, 9},  // any other system call
    };
    for (const Case& c : cases) {
        g_word = c.word;
        g_sp_offset = c.sp_offset;
        Outcome o = from_reset([] {
            zubremic_init();
            msg_error_hook_set(record_stack_error);
            brt::atexit(report_stack_state);
            bsim::hw_write32(kCode, g_word);
            const std::uint32_t sp =
                g_sp_offset >= 0 ? zubremic_stack_bottom + static_cast<std::uint32_t>(g_sp_offset)
                                 : zubremic_stack_pointer_init;
            // This changes only the simulated r1; the lambda itself runs on the stack of the test
            // program.
            bsim::regs().gpr[1] = sp;
            // A system call saves the address of the following instruction, so the exception is
            // raised at kCode + 4 and the entry finds the trapped word just before it.
            bsim::raise_exception(0xC00, kCode + 4);
            // The entry has to carry out the allocation in place of the trapped instruction: r1
            // goes down by 64 and the old pointer is stored at the new address.
            if (bsim::regs().gpr[1] != sp - 64 ||
                *bsim::board_ptr<bsim::be_u32>(sp - 64) != sp) // the back chain
                return 2;
            return 42;
        });
        EXPECT_EQ(o.status, c.status) << std::hex << c.word;
        EXPECT_EQ(o.words[8], c.error) << std::hex << c.word;
        EXPECT_EQ(o.words[9], c.overflow_flag) << std::hex << c.word;
        EXPECT_EQ(o.words[11], c.except_flag) << std::hex << c.word;
        if (c.error != 0) {
            EXPECT_EQ(o.words[10], 1u) << "the stack pointer starts over";
        }
    }
}

} // namespace
