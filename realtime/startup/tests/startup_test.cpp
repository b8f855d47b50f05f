// Start-up from reset: boot states, vector area, stack, heaps, clock check
// and the instruction-breakpoint keyword.
#include <gtest/gtest.h>

#include "alvor/zualvor_cfg.h"
#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "startup_fixture.h"
#include "zualvor_entry.h"
#include "zualvor_startup.h"
#include "zumem.h"

using startuptest::Outcome;
using startuptest::run_program;
using startuptest::RunOptions;

namespace {

// Works out to 0x05FFFFF0: the last byte below 0x26000000, moved down by the alias base 0x20000000
// and rounded down to 16 bytes. The bottom is then 0x05F7FFF0.
constexpr std::uint32_t kStackTop = (0x26000000u - 1u - 0x20000000u) & 0xFFFFFFF0u;
constexpr std::uint32_t kStackBottom = kStackTop - 0x80000u;

// Runs as the program's main, so it sees the registers and tables just as start-up hands them
// over. State that can be read from the memory file afterwards is checked in the test instead.
int program_checks_layout() {
    BOARD_CHECK(bsim::regs().gpr[1] == kStackTop);
    BOARD_CHECK(zualvor_stack_pointer_init == kStackTop);
    BOARD_CHECK(zualvor_stack_bottom == kStackBottom);
    BOARD_CHECK(_ZU_HEAP_START == 0x00200000u && _ZU_HEAP == _ZU_HEAP_START);
    // The first heap ends at 0x0020FFF0, 16 bytes before the second one starts at 0x00210000.
    BOARD_CHECK(_ZU_HEAP_END - _ZU_HEAP_START == 0xFFF0u);
    BOARD_CHECK(_HEAP_START == 0x00210000u);
    // The 16 bytes between heap end and stack bottom keep the heap away from the marker word that
    // the exit handler checks.
    BOARD_CHECK(_HEAP_END == zualvor_stack_bottom - 16);
    for (std::uint32_t i = 0; i < ZUALVOR_VECTOR_COUNT; ++i)
        BOARD_CHECK(VecTable[i] == default_int_handler);
    BOARD_CHECK(ptVecTable == VecTable && ptSaveRegTable == SaveRegTable);
    BOARD_CHECK(ptExcTable == ExcTable && ptExcCounterTable == ExcCounterTable);
    BOARD_CHECK(ptExcModeTable == ExcModeTable && ptPMVecTable == PMVecTable);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_MMCR0) == 0x8000C000u);
    BOARD_CHECK((bsim::mfspr(bsim::SPR_L2CR) & 0x80000000u) != 0);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_THRM1) & 0x3u);
    BOARD_CHECK(bsim::mfspr(bsim::SPR_THRM3) == 0x3FFFu);
    BOARD_CHECK((bsim::mfspr(bsim::SPR_IABR) & 3u) == 0);
    BOARD_CHECK((bsim::mfmsr() & (bsim::MSR_FP | bsim::MSR_ME)) == (bsim::MSR_FP | bsim::MSR_ME));
    BOARD_CHECK(bsim::hw_read32(0x0000) == 0x4170706Cu);
    BOARD_CHECK(bsim::hw_read32(0x0004) == 0x0104000Fu);
    BOARD_CHECK(bsim::hw_read32(0x0008) == 0 && bsim::hw_read32(0x0010) == 0);
    BOARD_CHECK(bsim::hw_read32(0x0014) == 0xFFFFFFFFu && bsim::hw_read32(0x00FC) == 0xFFFFFFFFu);
    BOARD_CHECK(bsim::hw_read32(0x1760) == 0x48000004u && bsim::hw_read32(0x2FFC) == 0x48000004u);
    return 0;
}

// Only meaningful together with boot_firmware_leaves_exception_prefix(): with the prefix bit set
// before the reset, finding it clear here shows that start-up cleared it.
int program_checks_machine_state() {
    std::uint32_t set = bsim::MSR_FP | bsim::MSR_ME | ZUALVOR_MSR_FE0 | ZUALVOR_MSR_FE1;
    BOARD_CHECK((bsim::mfmsr() & set) == set);
    BOARD_CHECK((bsim::mfmsr() & ZUALVOR_MSR_IP) == 0);
    return 0;
}

// The boot firmware ran with its exception prefix set.
void boot_firmware_leaves_exception_prefix() {
    bsim::mtmsr(bsim::mfmsr() | ZUALVOR_MSR_IP);
}

int program_returns_7() {
    return 7;
}

} // namespace

// The list holds every write to the boot-state word, so a skipped, repeated or reordered state
// fails. 0x2A is absent because only the over-temperature path sets it.
TEST(StartUp, BootStatesInOrderThenProgramEndAtExit) {
    Outcome o = run_program(program_returns_7);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.boot_states,
              (std::vector<std::uint32_t>{0x21, 0x22, 0x23, 0x24, 0x25, 0x27, 0x28, 0x29, 0x2B}));
    EXPECT_EQ(o.cfg(0x000), 0x2Bu);
}

TEST(StartUp, ResetVectorSetsFloatingPointAndMachineCheckAndClearsExceptionPrefix) {
    RunOptions options;
    options.before_reset = boot_firmware_leaves_exception_prefix;
    Outcome o = run_program(program_checks_machine_state, options);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}

TEST(StartUp, StackHeapsTablesAndVectorAreaAreSetUp) {
    Outcome o = run_program(program_checks_layout);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.cfg(0x074), 0x80000u);            // __cfg_stacksize
    EXPECT_EQ(o.cfg(0x260), 0xFFFF0000u);         // __cfg_cpu_temp before any measurement
    // This lowest word is the one zualvor_exit() compares to detect an overflow.
    EXPECT_EQ(o.word(kStackBottom), 0x53544143u); // the stack marker, bottom to top
    EXPECT_EQ(o.word(kStackTop - 0x100), 0x53544143u);
}

// 396000000 is 0x179A7B00, whose low byte is zero. Adding 0xFF therefore leaves the upper 24 bits
// alone, while adding 0x100 changes them and is the smallest increase that must be refused.
TEST(StartUp, ClockCheckComparesAllButTheLowEightBits) {
    struct Case {
        std::uint32_t cpu_clock;
        std::uint32_t last_state;
    } cases[] = {
        {396000000, 0x2B},        // bus 66 MHz x 6.0
        {396000000 + 0xFF, 0x2B}, // differs only in the low 8 bits
        {396000000 + 0x100, 0x27} // a real mismatch: stops, boot state stays 0x27
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.clocks.cpu_clock_hz = c.cpu_clock;
        // On a mismatch start-up never reaches the program, so the time limit has to end the run.
        options.clocks.time_limit_s = 0.001;
        Outcome o = run_program(program_returns_7, options);
        ASSERT_EQ(o.error, "");
        ASSERT_FALSE(o.boot_states.empty());
        EXPECT_EQ(o.boot_states.back(), c.last_state) << c.cpu_clock;
        EXPECT_EQ(o.cfg(0x000), c.last_state);
    }
}

namespace {
// How many leading keyword words are written correctly, set by the test before each run.
std::uint32_t g_keyword_words = 0;
// Words from g_keyword_words on get their lowest bit flipped, so each differs from the right one
// by a single bit. The breakpoint address is written in every case; only the keyword decides
// whether it is used.
void write_keyword() {
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t w = ZUALVOR_KW_IABR[i];
        if (i >= g_keyword_words)
            w ^= 0x1;
        zualvor_cfg_section->__cfg_kw_iabr[i] = w;
    }
    zualvor_cfg_section->__cfg_iabr = 0x00012340;
}
// The exit status carries just the low byte of the register, which is enough to tell an armed
// breakpoint from a zero one.
int program_reports_iabr() {
    return static_cast<int>(bsim::mfspr(bsim::SPR_IABR) & 0xFF);
}
} // namespace

// A word that matches is overwritten with 0xA5A5A5A5 even if a later one does not match; a wrong
// word stays as it was. With two matching words the keyword is thus half destroyed and the
// breakpoint register reads 0. Destroying the words also means that the same keyword cannot arm a
// later start.
TEST(StartUp, BreakpointKeywordIsDestroyedWordByWordAndArmsOnlyWhenWhole) {
    for (std::uint32_t matching : {4u, 2u, 0u}) {
        g_keyword_words = matching;
        RunOptions options;
        options.before_reset = write_keyword;
        Outcome o = run_program(program_reports_iabr, options);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.status, matching == 4 ? 0x43 : 0) << matching; // 0x12340 | 3, low byte
        for (std::uint32_t i = 0; i < 4; ++i) {
            std::uint32_t expected = i < matching ? 0xA5A5A5A5u : (ZUALVOR_KW_IABR[i] ^ 0x1);
            EXPECT_EQ(o.cfg(0x1F4 + 4 * i), expected) << matching << " word " << i;
        }
    }
}
