// The controller board's start-up and vector entries on the simulated
// board: boot states with the host's two acknowledges, a host that never
// acknowledges or acknowledges too early, the clock check, over-temperature,
// and interrupt lines without a handler.
#include <gtest/gtest.h>

#include <memory>

#include "boardmem.h"
#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "zubremic_cfg.h"
#include "zubremic_int.h"
#include "zubremic_startup.h"

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;

const std::vector<std::uint32_t> kAllStates = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B};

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
        if (c->__cfg_hostmem_size != 0x00200000u || zubremic_stack_pointer_init != 0x001FFFF0u)
            return 2;
        if (*bsim::board_ptr<bsim::be_u32>(zubremic_stack_bottom) != ZUBREMIC_STACK_MARKER ||
            zubremic_stack_bottom != 0x001EFFF0u)
            return 3;
        if ((bsim::mfspr(bsim::SPR_HID0) & 0x8000CC82u) != 0x8000CC82u)
            return 4;
        if (bsim::hw_read32(ZUBREMIC_INT_MASK_REG) != 0xFF3FFFFFu ||
            bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG) != 0)
            return 5;
        if (bsim::mfspr(ZUBREMIC_SPR_DBAT0U + 4) != 0x08000FFFu ||
            bsim::mfspr(ZUBREMIC_SPR_DBAT0U + 5) != 0x0800002Au ||
            bsim::mfspr(ZUBREMIC_SPR_DBAT0U + 6) != 0x100003FFu ||
            bsim::mfspr(ZUBREMIC_SPR_IBAT0U + 2) != 0x0000003Fu ||
            bsim::mfspr(ZUBREMIC_SPR_IBAT0U + 3) != 0x00000002u ||
            bsim::mfspr(ZUBREMIC_SPR_IBAT0U) != 0 || bsim::mfsr(7) != 0)
            return 6;
        if (static_cast<std::uint32_t>(c->__cfg_cpu_temp) != 0xFFFF0000u)
            return 7;
        if (c->__cfg_comm_flag != 0 || VecTable[23] == nullptr)
            return 8;
        if (bsim::bremic::active_bremic_profile()->acknowledges() != 2)
            return 9;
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
    void advance(std::uint64_t) override {
        if (done_ || zubremic_cfg_section->__cfg_comm_flag != when_)
            return;
        zubremic_cfg_section->__cfg_comm_flag = 0;
        done_ = true;
    }

private:
    std::uint32_t when_;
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
        spec.settings.host_ack = true;
        spec.time_limit = 0.05;
        std::uint32_t at = c.host_writes_at;
        spec.before = [at](bsim::bremic::BremicProfile&) {
            if (at != 0)
                bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<HostWriter>(at));
        };
        Outcome o = from_reset([] { return 42; }, spec);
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
        spec.settings.reported_cpu_clock = c.reported;
        Outcome o = from_reset([] { return 42; }, spec);
        EXPECT_EQ(o.status, 42) << c.what;
        ASSERT_GE(o.boot_states.size(), 2u) << c.what;
        EXPECT_EQ(o.boot_states[o.boot_states.size() - 2], c.last_state_before_main) << c.what;
    }
}

TEST(ZubremicStartup, OverTemperatureEndsTheProgram) {
    RunSpec spec;
    spec.settings.over_temperature_at_s = 0.01;
    Outcome o = from_reset(
        [] {
            for (;;)
                bsim::poll();
            return 0;
        },
        spec);
    EXPECT_EQ(o.reason, bsim::BoardStop::Exit);
    ASSERT_GE(o.boot_states.size(), 2u);
    EXPECT_EQ(o.boot_states[o.boot_states.size() - 2], 0x0Cu);
    EXPECT_EQ(o.boot_states.back(), 0x0Du);
}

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
            bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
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

} // namespace
