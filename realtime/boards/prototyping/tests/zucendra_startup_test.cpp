// The unit's start-up and vector entries on the simulated unit: boot states,
// the vector area's words, the stops of the memory and clock checks and of a
// silent system controller, the power events of the machine check, the host
// interrupt and the system-management interrupt.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdio>
#include <functional>
#include <new>
#include <vector>

#include "board.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "hwaccess.h"
#include "testing.h"
#include "zucendra_cfg.h"
#include "zucendra_int.h"
#include "zucendra_startup.h"
#include "zucendra_sys.h"

namespace {

using bsim::cendra::CendraBootSettings;

// What one run of the unit leaves behind. The -1 defaults stay when the child ends before it can
// store a result, so they can't pass for an exit status of 0. The child doesn't touch boot_states:
// a vector's elements would lie on the child's own heap, so the states cross over as plain words
// and the parent fills the vector.
struct Outcome {
    int reason = -1;
    int status = -1;
    std::vector<std::uint32_t> boot_states;
    std::uint32_t overtemp = 0;
    std::uint32_t end_of_prog = 0;
    std::uint32_t marker_f2 = 0;
    std::uint32_t hits = 0;
};

// Carries the program into the lambda given to run_board, which captures nothing.
std::function<int()> g_main;
// Counted up inside the child, so the test's own copy stays 0 and the next run starts from 0
// again.
std::uint32_t g_hits = 0;

// Runs a program from the unit's reset entry in a child, which leaves its
// outcome and the recorded boot states in memory shared with the test.
Outcome run_from_reset(std::function<int()> main_fn, CendraBootSettings settings = {},
                       std::uint32_t cpu_clock = 396000000, double limit = 2.0) {
    static Outcome* shared = nullptr;
    if (shared == nullptr)
        shared = static_cast<Outcome*>(
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    // The mapping is reused by later runs, so the defaults are set anew; otherwise a child that
    // dies early would show the previous run's result.
    new (shared) Outcome{};
    static std::uint32_t* shared_states = nullptr;
    if (shared_states == nullptr)
        shared_states = static_cast<std::uint32_t*>(
            ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    // Word 0 is the number of states and the states follow from word 1. It must be cleared before
    // the child starts, since the child only adds to it.
    shared_states[0] = 0;
    int rc = bsim::testing::run_in_child([&] {
        g_main = main_fn;
        bsim::cendra::CendraProfile profile(settings);
        bsim::BoardConfig config;
        config.publish = false;
        config.stop_at_exit = true;
        config.clocks.cpu_clock_hz = cpu_clock;
        config.clocks.time_limit_s = limit;
        bsim::RunResult r = bsim::run_board(
            config, profile, [] { return g_main(); }, _zucendra_reset);
        shared->reason = r.reason;
        shared->status = r.exit_status;
        std::size_t n = 0;
        const bsim::RecordedWrite* w = bsim::recorded_writes(&n);
        // Looks at the first 60 recorded writes at most, whatever their address, so no more than
        // 61 of the page's 1024 words are used. A state written after those 60 would not be seen.
        for (std::size_t i = 0; i < n && i < 60; ++i) {
            if (w[i].addr == ZUCENDRA_CFG_SECTION_ADDR)
                shared_states[1 + shared_states[0]++] = w[i].value;
        }
        shared->hits = g_hits;
        return 0;
    });
    // Doesn't stop the test: the caller still gets an Outcome, with the defaults where the child
    // stored nothing.
    EXPECT_EQ(rc, 0);
    Outcome o = *shared;
    for (std::uint32_t i = 0; i < shared_states[0]; ++i)
        o.boot_states.push_back(shared_states[1 + i]);
    return o;
}

// The states of a complete start-up, in order. The whole vector is compared, so a missing,
// repeated or additional state fails as well.
const std::vector<std::uint32_t> kAllStates = {0x0E, 0x0F, 0x10, 0x11, 0x12,
                                               0x13, 0x14, 0x15, 0x16};

// The program checks its surroundings from within and returns a different number for each failed
// check, so the exit status names the check. Success is 7, which no failure returns.
TEST(ZucendraStartup, ReachesMainThroughTheBootStates) {
    Outcome o = run_from_reset([] {
        cendra_cfg_section_type* c = zucendra_cfg_section;
        if (c->__cfg_end_of_prog != 0x001FFFFFu || c->__cfg_stacksize != 0x10000u)
            return 1;
        if (c->__cfg_hostmem_size != 0x00400000u || zucendra_stack_pointer_init != 0x00FFFFF0u)
            return 2;
        if (*bsim::board_ptr<bsim::be_u32>(zucendra_stack_bottom) != ZUCENDRA_STACK_MARKER)
            return 3;
        if (!(bsim::mfspr(bsim::SPR_HID0) & bsim::HID0_EMCP))
            return 4;
        if (bsim::hw_read16(ZUCENDRA_INT_MASK_REG) != 0xFFFF)
            return 5;
        // The vector area: the word 1, the three ends looping in place, zeros
        // elsewhere (no performance-monitor or thermal vector).
        for (std::uint32_t a = 0; a < ZUCENDRA_VECTOR_AREA_SIZE; a += 4) {
            const bool end = a == 0x1000 || a == 0x1100 || a == 0x1200;
            const std::uint32_t want = a == 0 ? 1u : end ? ZUCENDRA_LOOP_IN_PLACE : 0u;
            if (bsim::hw_read32(a) != want)
                return 6;
        }
        return 7;
    });
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.boot_states, kAllStates);
}

// Each case spoils at most one condition of the start-up and expects the last state written to
// tell where it stopped.
TEST(ZucendraStartup, StopsLeaveTheirCode) {
    struct Case {
        const char* what;
        CendraBootSettings settings;
        std::uint32_t cpu_clock;
        std::uint32_t last;
    } cases[] = {
        {"program too large for local memory", {}, 396000000, 0xF2},
        {"host memory outside global memory", {}, 396000000, 0xF1},
        {"processor clock not as configured", {}, 400000000, 0xFD},
        {"reported clock within the rounding passes", {}, 396000000, 0x16},
        {"silent system controller", {}, 396000000, 0x0E},
    };
    // The settings are changed by index, so the numbers here must follow the order of the table
    // above. Case 2 needs none, as its clock is given in the table.
    cases[0].settings.local_ram_size = 0x00200000;
    cases[1].settings.hostmem_start = 0x037FFFFF;
    // Reports 396196608 Hz for a clock of 396000000 Hz; this difference is still accepted and the
    // start-up runs on to 0x16.
    cases[3].settings.reported_cpu_clock = 396000000 + 0x30000;
    cases[4].settings.sysctl_silent = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run_from_reset([] { return 0; }, c.settings, c.cpu_clock, 0.5);
        // Must stop the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(o.boot_states.empty());
        EXPECT_EQ(o.boot_states.back(), c.last);
        // A stopped start-up halts without an exit, so only the time limit ends the run. With 0x16
        // the program is reached and returns.
        if (c.last != 0x16) {
            EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit);
        }
    }
}

// Only flag 1 keeps the configured end, less its upper part: 0x05201FFF becomes 0x00201FFF. With 0
// or 2 the result is 0x001FFFFF whatever was configured.
TEST(ZucendraStartup, SelectionFlagOneKeepsTheProgramEnd) {
    struct Case {
        std::uint32_t sel_flag, end_in, end_out;
    } cases[] = {
        {1, 0x05201FFF, 0x00201FFF},
        {0, 0x05201FFF, 0x001FFFFF},
        {2, 0x00201FFF, 0x001FFFFF},
    };
    for (const Case& c : cases) {
        CendraBootSettings s;
        s.sel_flag = c.sel_flag;
        s.end_of_prog = c.end_in;
        // Static, so the lambda can read it without a capture; it has to be set before the run, as
        // the child works on the values it starts with.
        static std::uint32_t want;
        want = c.end_out;
        Outcome o = run_from_reset(
            [] { return zucendra_cfg_section->__cfg_end_of_prog == want ? 0 : 1; }, s);
        EXPECT_EQ(o.status, 0) << c.sel_flag;
    }
}

// Each case raises one status bit and expects its own last state. Bit 0x80 differs from the
// others: the unit halts instead of exiting, so the time limit ends the run.
TEST(ZucendraStartup, PowerEventsEndWithTheirCode) {
    struct Case {
        std::uint8_t status;
        std::uint32_t state;
        std::uint32_t overtemp;
        int reason;
    } cases[] = {
        {4, 0xFA, 1, bsim::BoardStop::Exit},    {1, 0xF8, 2, bsim::BoardStop::Exit},
        {0x40, 0xF4, 0, bsim::BoardStop::Exit}, {0x10, 0xF6, 0, bsim::BoardStop::Exit},
        {8, 0xF9, 0, bsim::BoardStop::Exit},    {2, 0xF7, 0, bsim::BoardStop::Exit},
        {0x20, 0xF5, 0, bsim::BoardStop::Exit}, {0x80, 0xF3, 0, bsim::BoardStop::TimeLimit},
    };
    for (const Case& c : cases) {
        CendraBootSettings s;
        s.power_event_status = c.status;
        s.power_event_at_s = 0.01;
        Outcome o = run_from_reset(
            [] {
                // Keeps the program running past the event at 0.01 s. The loop has no way out, so
                // an Exit can only come from the handling of the event.
                for (;;)
                    bsim::poll();
                // Not reached; it gives the lambda its int result.
                return 0;
            },
            s, 396000000, 0.5);
        ASSERT_FALSE(o.boot_states.empty());
        EXPECT_EQ(o.boot_states.back(), c.state) << std::hex << int(c.status);
        EXPECT_EQ(o.reason, c.reason) << std::hex << int(c.status);
    }
}

// The expired watchdog ends in the same state, 0xF4, as power event status 0x40 above.
TEST(ZucendraStartup, UntriggeredWatchdogEndsWithF4) {
    Outcome o = run_from_reset(
        [] {
            zucendra_enable_wdt(2); // 20 ms
            for (;;)
                bsim::poll(); // a background loop that never serves the controller
            return 0;
        },
        {}, 396000000, 1.0);
    ASSERT_FALSE(o.boot_states.empty());
    EXPECT_EQ(o.boot_states.back(), 0xF4u);
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
}

void count_hit() {
    ++g_hits;
}

TEST(ZucendraStartup, HostInterruptThreeGoesToItsVectorOrTheStopHandler) {
    for (std::uint32_t subint : {0u, 1u}) {
        static std::uint32_t current;
        current = subint;
        Outcome o = run_from_reset(
            [] {
                zucendra_cfg_section->__cfg_host_subint = current;
                zucendra_set_interrupt_vector(3, count_hit, 0);
                zucendra_enable_hardware_int(3);
                // Interrupts are enabled last, when the vector and the line's enable are in place.
                bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
                bsim::cendra::active_cendra_profile()->host_interrupt();
                // Gives the simulated unit the chance to take the interrupt before the result is
                // checked.
                bsim::poll();
                auto* marker = reinterpret_cast<bsim::be_u16*>(
                    reinterpret_cast<unsigned char*>(zucendra_cfg_section) + 0xF2);
                if (*marker == 0x5A5A)
                    return 90; // not reached: the stop handler halts
                return g_hits == 1 && zucendra_last_int_vector == 3 ? 0 : 1;
            },
            {}, 396000000, 0.5);
        if (subint == 0) {
            EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
            EXPECT_EQ(o.status, 0);
        } else {
            EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit); // zuflrec_exit halts
        }
    }
}

TEST(ZucendraStartup, SystemManagementInterruptRunsItsVector) {
    Outcome o = run_from_reset([] {
        zucendra_set_smi_vector(7, count_hit, 0);
        zucendra_enable_smi();
        bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
        bsim::cendra::active_cendra_profile()->interrupt_controller()->raise_line(7);
        bsim::poll();
        // Status 1 means the vector didn't run exactly once, 2 that it ran but the line's flag is
        // still set.
        if (g_hits != 1)
            return 1;
        return zucendra_get_interrupt_flag(7) == 0 ? 0 : 2; // acknowledged by the entry
    });
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 0);
}

TEST(ZucendraStartup, UnhandledLineEndsWithCodeFour) {
    Outcome o = run_from_reset([] {
        zucendra_enable_hardware_int(9);
        bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
        bsim::cendra::active_cendra_profile()->interrupt_controller()->raise_line(9);
        bsim::poll();
        return 0;
    });
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 4);
}

TEST(ZucendraStartup, LineNumberAboveSixteenGoesToTheDefaultHandler) {
    Outcome o = run_from_reset([] {
        auto* intc = bsim::cendra::active_cendra_profile()->interrupt_controller();
        intc->override_line_number(20);
        // A handler on the last line shows whether 20 is wrongly cut down to 16: hits must stay 0
        // while the default handler ends the program with 4.
        zucendra_set_interrupt_vector(16, count_hit, 0);
        zucendra_enable_hardware_int(5);
        bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
        intc->raise_line(5);
        bsim::poll();
        return 0;
    });
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.hits, 0u);
}

} // namespace
