// Interrupt and exception entry: dispatch, acknowledge, special lines, the
// decrementer, the exception dumps and stack control.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "alvor/alvor_devices.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_stack.h"
#include "alvor/zualvor_tmr.h"
#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "startup_fixture.h"
#include "zualvor_entry.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"

using startuptest::Outcome;
using startuptest::run_program;
using startuptest::RunOptions;

namespace {

// Byte offsets into the configuration section, as cfg() of an outcome takes them. The dump holds
// 32 words and 32 doubles, 384 bytes, so it runs from 0x290 up to EXC_ADDR at 0x410. EXC_COUNTER
// is the first word of an array indexed by exception kind.
constexpr std::uint32_t EXCEPT_FLAG = 0x244, REGISTER_DUMP = 0x290, EXC_ADDR = 0x410,
                        EXC_SRR1 = 0x414, EXC_SUMMARY = 0x420, EXC_COUNTER = 0x424, CR_DUMP = 0x470,
                        XER_DUMP = 0x474, CTR_DUMP = 0x478, LR_DUMP = 0x47C, WD_COUNTER = 0x490;

// The programs compare this with absolute values and never reset it, so each of them relies on
// starting from zero.
int g_calls = 0;
void count_call() {
    ++g_calls;
}
// Spoils what a full save has to bring back: r5 is among the thirteen saved general registers,
// SRR0 is restored last, and MSR_EE is cleared again once the handler returns.
void clobbering_handler() {
    ++g_calls;
    bsim::regs().gpr[5] = 0xBAD;
    bsim::mtspr(bsim::SPR_SRR0, 0xBAD0);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE); // allowed with full save
}

bsim::alvor::SystemController* controller() {
    return bsim::alvor::alvor_system_controller();
}

int program_dispatches_lines() {
    // Nothing pending: the entry returns without a handler.
    ext_int();
    BOARD_CHECK(g_calls == 0);
    zualvor_set_interrupt_vector(5, count_call, 0);
    zualvor_set_interrupt_vector(11, clobbering_handler, 1);
    zualvor_enable_hardware_int(5);
    zualvor_enable_hardware_int(11);
    controller()->raise_line(5);
    zualvor_set_interrupt_status(0x8000);
    BOARD_CHECK(g_calls == 1);
    BOARD_CHECK((controller()->flags() & (1u << 4)) == 0); // acknowledged through 0x1000000C
    zualvor_set_interrupt_status(0);
    bsim::regs().gpr[5] = 0x505;
    bsim::mtspr(bsim::SPR_SRR0, 0x600);
    controller()->raise_line(11);
    ext_int();
    BOARD_CHECK(g_calls == 2);
    BOARD_CHECK(bsim::regs().gpr[5] == 0x505);         // full save restored it
    BOARD_CHECK(bsim::mfspr(bsim::SPR_SRR0) == 0x600); // and the save-restore registers
    BOARD_CHECK((bsim::mfmsr() & bsim::MSR_EE) == 0);
    BOARD_CHECK((controller()->flags() & (1u << 10)) == 0);
    return 0;
}

// The line number sits in the top five bits of the identification, so 0x00000005 carries number 0
// although its low bits are not zero. Vector 0 belongs to the decrementer; with a handler there
// and its flag set, a dispatch by that zero would show in g_calls.
int program_ignores_identification_without_a_line() {
    zualvor_set_interrupt_vector(0, count_call, 0);
    ZUALVOR_Dec_Int_Enable_Flag = 1;
    controller()->override_identification(0x00000005u);
    std::uint32_t flags = controller()->flags();
    ext_int();
    BOARD_CHECK(g_calls == 0);                   // not the decrementer's handler
    BOARD_CHECK(controller()->flags() == flags); // nothing acknowledged
    return 0;
}

int program_takes_line_21() {
    controller()->raise_line(21);
    controller()->override_identification(21u << 27);
    ext_int();
    return 99; // not reached: the default handler ends the program
}

// The first watchdog interrupt reaches its vector and returns. The second must not return, so
// status 98 would mean that the wait had ended.
int program_takes_two_watchdogs() {
    zualvor_set_interrupt_vector(2, count_call, 0);
    controller()->raise_line(2);
    zualvor_enable_hardware_int(2);
    ext_int();
    BOARD_CHECK(g_calls == 1);
    controller()->raise_line(2);
    ext_int(); // waits for the watchdog's reset
    return 98;
}

int program_host_reset_line() {
    zualvor_cfg_section->__cfg_host_subint = 1;
    zualvor_set_interrupt_vector(18, count_call, 1);
    controller()->raise_line(18);
    zualvor_enable_hardware_int(18);
    ext_int();
    BOARD_CHECK(g_calls == 0); // the host-reset handler, not the vector
    BOARD_CHECK((controller()->flags() & (1u << 17)) == 0);
    return 0;
}

// The decrementer stands at 999 and 10000 cycles are 2500 ticks, which leaves it at -1501. One
// period of 1000 ticks would still leave it negative at -501, and a second brings it to 499, which
// agrees with two calls and a positive value at the end.
int program_serves_late_decrementer() {
    zualvor_dec_period_reg = 999;
    zualvor_set_interrupt_vector(0, count_call, 0);
    ZUALVOR_Dec_Int_Enable_Flag = 1;
    bsim::mtdec(999);
    bsim::advance_clock(4 * 2500); // 1500 ticks past zero: more than a period late
    zualvor_set_interrupt_status(0x8000);
    zualvor_set_interrupt_status(0);
    BOARD_CHECK(g_calls == 2); // the late one signals once more at once
    BOARD_CHECK(static_cast<std::int32_t>(bsim::mfdec()) > 0);
    return 0;
}

} // namespace

TEST(InterruptEntry, DispatchesThroughTheTablesAndAcknowledges) {
    Outcome o = run_program(program_dispatches_lines);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}

TEST(InterruptEntry, IdentificationWithoutALineNumberEndsTheInterrupt) {
    Outcome o = run_program(program_ignores_identification_without_a_line);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 0);
}

TEST(InterruptEntry, LineAboveNineteenIsAcknowledgedAndEndsAsUnhandled) {
    Outcome o = run_program(program_takes_line_21);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.cfg(EXCEPT_FLAG), 0x500u);
    EXPECT_EQ(o.status, 0x500);
}

TEST(InterruptEntry, SecondWatchdogInterruptNeverReturns) {
    RunOptions options;
    // The second interrupt waits without end, so the short limit is what stops the board, and
    // stopping by TimeLimit is the expected result.
    options.clocks.time_limit_s = 0.001;
    Outcome o = run_program(program_takes_two_watchdogs, options);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit);
    EXPECT_EQ(o.cfg(WD_COUNTER), 2u);
}

TEST(InterruptEntry, HostInterruptGoesToTheHostResetHandlerWhenAskedTo) {
    Outcome o = run_program(program_host_reset_line);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}

TEST(InterruptEntry, LateDecrementerSignalsAgainAtOnce) {
    Outcome o = run_program(program_serves_late_decrementer);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}

namespace {

// VXZDZ equals kInvalidBits[3], so classify() makes it kind 4 + 3 = 7, and the mask bit that
// suppresses it is 0x010 << 3 = 0x80.
constexpr std::uint32_t FEX = 0x40000000, OX = 0x10000000, ZX = 0x04000000, OE = 0x40, ZE = 0x10,
                        VX = 0x20000000, VE = 0x80, VXZDZ = 0x00200000;

// FEX must be among the bits for the entry to treat the program exception as a floating-point one.
// The recorded address lies behind the instruction: raising at 0x1000 records 0x1004.
void raise_fp(std::uint32_t fpscr, std::uint32_t at) {
    bsim::regs().fpscr = fpscr;
    bsim::raise_exception(0x700, at);
}

std::uint32_t g_mode = 5;
// Raises kind 0 (zero divide), then kind 1 (overflow), both under g_mode. With bit 0x1 in the mode
// the first exception ends the program, so the second one and the checks are reached only in the
// modes that go on.
int program_two_fp_exceptions() {
    ExcModeTable[0] = g_mode;
    ExcModeTable[1] = g_mode;
    // r7 differs between the two exceptions, so the dumped value tells which of them was recorded.
    bsim::regs().gpr[7] = 0x77;
    raise_fp(FEX | ZX | ZE, 0x1000);
    bsim::regs().gpr[7] = 0x78;
    raise_fp(FEX | OX | OE, 0x2000);
    BOARD_CHECK(ExcCounterTable[0] == 1 && ExcCounterTable[1] == 1);
    BOARD_CHECK((bsim::regs().fpscr & 0xFFFF0F00u) == 0); // exception fields cleared
    return 0;
}

// Sends invalid operations down three paths of classify(): -2 while the mask is all ones, which
// resumes uncounted; kind 7 once the mask is zero; and -1 when VX has no cause bit, which hands
// the exception to the common entry and ends the program.
int program_fp_suppressed_and_unclassified() {
    raise_fp(FEX | VX | VE | VXZDZ, 0x1000); // invalid operations are masked by default
    BOARD_CHECK(ExcCounterTable[7] == 0);
    ppc_exc_mask_register = 0;
    // Mode 2 records the address and the counter without the registers and lacks the end bit 0x1.
    // The mode 5 set at load would end the program here, before the third exception.
    ExcModeTable[7] = 0x2;
    raise_fp(FEX | VX | VE | VXZDZ, 0x1100);
    BOARD_CHECK(ExcCounterTable[7] == 1);
    raise_fp(FEX | VX | VE, 0x1200); // invalid operation without a cause: program error
    return 98;
}

// Packs kind and count into one number: kind 0 with count 1 gives 1, while kind 1 would give 1001.
// The changes to the block take effect because the entry copies it back into the registers after
// the call.
void moving_handler(std::uint32_t kind, std::uint32_t srr0, std::uint32_t count,
                    zualvor_exc_context* context) {
    g_calls = static_cast<int>(kind * 1000 + count);
    context->srr0 = srr0 + 0x100;
    context->gpr[9] = 0x99;
    context->gpr[1] = 0; // r1 is never taken back from the block
}
int program_user_handler_moves_on() {
    ExcModeTable[0] = 0x2;
    ExcTable[0] = moving_handler;
    std::uint32_t sp = bsim::regs().gpr[1];
    raise_fp(FEX | ZX | ZE, 0x3000);
    BOARD_CHECK(g_calls == 1);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_SRR0) == 0x3104); // behind the instruction, then moved
    BOARD_CHECK(bsim::regs().gpr[9] == 0x99);
    BOARD_CHECK(bsim::regs().gpr[1] == sp);
    return 0;
}

// Gives each register its own value, so that a swapped or skipped dump slot shows. i + 0.5 is
// exact in binary, which allows the doubles to be compared bit by bit.
int program_machine_check() {
    bsim::RegisterFile& r = bsim::regs();
    for (int i = 0; i < 32; ++i) {
        r.gpr[i] = 0x100u + static_cast<std::uint32_t>(i);
        r.fpr[i] = i + 0.5;
    }
    r.cr = 0x2400'0000;
    bsim::mtspr(bsim::SPR_CTR, 0xC7C7);
    bsim::mtspr(bsim::SPR_LR, 0x1111);
    bsim::mtspr(bsim::SPR_XER, 0x2000'0000);
    bsim::raise_exception(0x200, 0x4444);
    return 98;
}

} // namespace

// Mode bits: 0x1 ends the program, 0x2 or 0x4 records address and counters, 0x4 adds the
// registers, and 0x8 records each exception instead of the first alone. So 0xE leaves the data of
// the second exception, 0x2004 and kind 1, over those of the first.
TEST(ExceptionEntry, FloatingPointModesDecideWhatIsRecorded) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t addr, summary, r7, status;
    } cases[] = {
        {0x5, 0x1004, 0, 0x77, 0x701}, // the default: dump the first, stop
        {0x6, 0x1004, 0, 0x77, 0},     // count and dump the first only, go on
        {0xE, 0x2004, 1, 0x78, 0},     // record every exception
    };
    for (const Case& c : cases) {
        g_mode = c.mode;
        Outcome o = run_program(program_two_fp_exceptions);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.status, static_cast<int>(c.status)) << c.mode;
        // The entry sets this flag before it acts on the mode, so it stays even when the program
        // goes on and exits with 0.
        EXPECT_EQ(o.cfg(EXCEPT_FLAG), 0x701u);
        EXPECT_EQ(o.cfg(EXC_ADDR), c.addr) << c.mode;
        EXPECT_EQ(o.cfg(EXC_SUMMARY), c.summary) << c.mode;
        EXPECT_EQ(o.cfg(REGISTER_DUMP + 4 * 7), c.r7) << c.mode;
        EXPECT_EQ(o.cfg(EXC_COUNTER), 1u);
        // The counter is copied to the section outside the recorded-only branch, so mode 6 counts
        // the second exception without recording it. In mode 5 the program has ended before that
        // exception.
        EXPECT_EQ(o.cfg(EXC_COUNTER + 4), c.mode == 0x5 ? 0u : 1u) << c.mode;
    }
}

TEST(ExceptionEntry, SuppressedInvalidOperationsAreUncountedAndCauselessOnesEndTheProgram) {
    Outcome o = run_program(program_fp_suppressed_and_unclassified);
    ASSERT_EQ(o.error, "");
    // 0x700 and not 0x701: the exception without a cause ends through the common entry, not as a
    // floating-point one.
    EXPECT_EQ(o.status, 0x700);
    EXPECT_EQ(o.cfg(EXCEPT_FLAG), 0x700u);
    EXPECT_EQ(o.cfg(EXC_ADDR), 0x1204u);
    EXPECT_EQ(o.cfg(EXC_COUNTER + 4 * 7), 1u);
}

TEST(ExceptionEntry, UserHandlerMayMoveTheProgramOn) {
    Outcome o = run_program(program_user_handler_moves_on);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}

TEST(ExceptionEntry, MachineCheckDumpsTheRegistersAndEndsTheProgram) {
    Outcome o = run_program(program_machine_check);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0x200);
    EXPECT_EQ(o.cfg(EXCEPT_FLAG), 0x200u);
    EXPECT_EQ(o.cfg(EXC_ADDR), 0x4444u);
    EXPECT_NE(o.cfg(EXC_SRR1) & 0x2000u, 0u); // the MSR at the exception (FP on)
    for (std::uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(o.cfg(REGISTER_DUMP + 4 * i), 0x100u + i) << "r" << i;
    // The doubles start 128 bytes into the dump, behind the 32 general registers, with the high
    // word first. f1 = 1.5 is 0x3FF80000 at offset 136 and 0 at offset 140.
    for (std::uint32_t i = 0; i < 32; ++i) {
        double d = i + 0.5;
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        EXPECT_EQ(o.cfg(REGISTER_DUMP + 128 + 8 * i), static_cast<std::uint32_t>(bits >> 32));
        EXPECT_EQ(o.cfg(REGISTER_DUMP + 132 + 8 * i), static_cast<std::uint32_t>(bits));
    }
    EXPECT_EQ(o.cfg(CR_DUMP), 0x24000000u);
    EXPECT_EQ(o.cfg(CTR_DUMP), 0xC7C7u);
    EXPECT_EQ(o.cfg(LR_DUMP), 0x1111u);
    EXPECT_EQ(o.cfg(XER_DUMP), 0x20000000u);
}

namespace {
constexpr std::uint32_t kCode = 0x00010000;
std::uint32_t g_word = 0;
std::int32_t g_sp_offset = 0; // stack pointer relative to the bottom (or the top when > 0x40000)

// Places the trapped word at kCode and raises the system call with the address behind it, while
// the messages name kCode itself. The checks at the end are reached only when the allocation is
// allowed.
int program_stack_control() {
    zualvor_init();
    bsim::hw_write32(kCode, g_word);
    std::uint32_t sp = g_sp_offset >= 0
                           ? zualvor_stack_bottom + static_cast<std::uint32_t>(g_sp_offset)
                           : zualvor_stack_pointer_init;
    bsim::regs().gpr[1] = sp;
    bsim::raise_exception(0xC00, kCode + 4);
    BOARD_CHECK(bsim::regs().gpr[1] == sp - 64);
    BOARD_CHECK(*bsim::board_ptr<bsim::be_u32>(sp - 64) == sp); // back chain
    return 0;
}
} // namespace

// The low halfword without its two lowest bits is the signed size: 0xFFC2 gives -64, 0x0042 gives
// +64. The entry compares sp - 16 + size with the bounds. From bottom + 80 that is exactly the
// bottom, which passes; from bottom + 76 it is 4 below, an overflow; from the top with +64 it is
// 48 above, an underflow.
TEST(ExceptionEntry, StackControlChecksEveryTrappedAllocation) {
    struct Case {
        std::uint32_t word;
        std::int32_t sp_offset;
        int status;
        const char* message;
        std::uint32_t except_flag;
    } cases[] = {
        // stwu r1,-64(r1) in its trapping form; the entry's own 16 bytes count too
        {0x47FFFFC2, 64 + 16, 0, "", 0},
        {0x47FFFFC2, 64 + 12, 1, "3/5/21 Stack overflow at address 0x00010000!", 0},
        {0x47FF0042, -1, 1, "3/5/22 Stack underflow detected at address 0x00010000!", 0},
        {0x44000002, 64 + 16, 0xC00, "", 0xC00}, // any other system call
    };
    for (const Case& c : cases) {
        g_word = c.word;
        g_sp_offset = c.sp_offset;
        Outcome o = run_program(program_stack_control);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.status, c.status) << std::hex << c.word;
        EXPECT_EQ(o.cfg(EXCEPT_FLAG), c.except_flag);
        auto msgs = o.messages();
        if (c.message[0] != '\0') {
            ASSERT_GE(msgs.size(), 2u);
            EXPECT_EQ(msgs[msgs.size() - 2], c.message);
            // the exit handler does not report the same overflow again
            EXPECT_EQ(msgs.back(), "3/5/14 Application terminated.");
        }
    }
}

namespace {
// The host, as a device that writes the next breakpoint address some time
// after the board started waiting for it.
class HostSetsBreakpoint final : public bsim::Device {
public:
    const char* name() const override { return "host"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    // The first call with a nonzero count fixes the start. breakpoint_wait() clears __cfg_iabr
    // before it polls, so an address written too early would be lost; the delay of more than 10000
    // cycles and the test for zero guard against that.
    void advance(std::uint64_t cycles) override {
        if (start_ == 0)
            start_ = cycles;
        if (!done_ && cycles - start_ > 10000 && zualvor_cfg_section->__cfg_iabr == 0u) {
            zualvor_cfg_section->__cfg_iabr = 0x00004000u;
            done_ = true;
        }
    }

private:
    std::uint64_t start_ = 0;
    bool done_ = false;
};

// The handler arms the address with its two low bits set, 0x4000 | 3 = 0x4003, and takes r3 back
// from SPRG3 before the program goes on.
int program_hits_breakpoint() {
    bsim::attach_device(0x1F000000, 0x100, std::make_unique<HostSetsBreakpoint>());
    bsim::regs().gpr[3] = 0x3333;
    bsim::raise_exception(0x1300, 0x2000);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_IABR) == 0x4003u);
    BOARD_CHECK(bsim::regs().gpr[3] == 0x3333u);
    return 0;
}

int g_pm_counter = 1;
// g_pm_counter stays 1, so a call adds 10 * 2 = 20, and a total of 20 means exactly one call.
void count_pm() {
    g_calls += 10 * (g_pm_counter + 1);
}
// A counter has overflowed when its top bit is set, which holds for PMC2 and PMC3 but not for
// PMC1. One exception serves PMC2 alone: it is cleared, while PMC3 keeps its value. As the handler
// is the same in every table entry, the counters show which one was served.
int program_performance_monitor() {
    for (auto& h : PMVecTable)
        h = count_pm;
    bsim::mtspr(bsim::SPR_MMCR0, 0x8000C000u);
    bsim::mtspr(bsim::SPR_PMC1, 5);
    bsim::mtspr(bsim::SPR_PMC2, 0x80000001u); // overflowed
    bsim::mtspr(bsim::SPR_PMC3, 0x80000002u);
    bsim::raise_exception(0xF00, 0x2000);
    BOARD_CHECK(g_calls == 20);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_PMC2) == 0);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_PMC3) == 0x80000002u);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_MMCR0) == 0x8400C000u); // its interrupt enabled again
    return 0;
}
} // namespace

TEST(ExceptionEntry, BreakpointWaitsForTheHostsNextAddressAndGoesOn) {
    Outcome o = run_program(program_hits_breakpoint);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
    // The dump is complete before the wait for the host begins, so code, address and r3 remain in
    // the section although the program then exits normally.
    EXPECT_EQ(o.cfg(EXCEPT_FLAG), 0x1300u);
    EXPECT_EQ(o.cfg(EXC_ADDR), 0x2000u);
    EXPECT_EQ(o.cfg(REGISTER_DUMP + 12), 0x3333u);
}

TEST(InterruptEntry, PerformanceMonitorServesTheFirstOverflowedCounter) {
    Outcome o = run_program(program_performance_monitor);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}
