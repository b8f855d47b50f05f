// The controller board's CAN firmware update on the simulated board: the
// whole update with its progress codes and burn counter, the slave's flash
// against the image, the debug modes and the failures of 12.104's table, and
// the version text's three forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boardmem.h"
#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "bremiccan_fwprg.h"
#include "cpu.h"
#include "zubremic_can_prgsvc.h"
#include "zubremic_cfg.h"
#include "zubremic_startup.h"

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;

bsim::bremic::BremicProfile* profile() {
    return bsim::bremic::active_bremic_profile();
}

// Reports state, progress and what the slave's flash holds, at every poll.
class Watcher final : public bsim::Device {
public:
    const char* name() const override { return "update watcher"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    void advance(std::uint64_t) override {
        if (!hwm_fw_appl_state.placed())
            return;
        report(0, hwm_fw_appl_state->load());
        report(1, *bsim::board_ptr<bsim::be_u32>(ZUBREMIC_CAN_PROGRESS_ADDR));
        auto* l = profile()->can_loader();
        report(2, l->flash_word(0x7FFF0));
        report(3, l->flash_word(0x7FFF2));
        report(4, l->erases());
        // The flash against the image: buffer words swapped (the slave's order).
        if (hwm_fw_appl_state->load() == 2 && !checked_) {
            checked_ = true;
            std::vector<std::uint16_t> image(0x40000, 0xFFFF);
            zubremic_can_prgsvc_flash_fwcopy(image.data(), bremiccan_firmware_block());
            std::uint32_t bad = 0;
            for (std::uint32_t w = 0; w < 0x40000; ++w) {
                if (w == 0x7FFF0 / 2 || w == 0x7FFF2 / 2)
                    continue;
                std::uint16_t want = static_cast<std::uint16_t>(image[w] << 8 | image[w] >> 8);
                bad += l->flash_word(2 * w) != want;
            }
            report(5, bad + 1);
        }
        report(8, bsim::mfmsr());
        report(6, profile()->registers()->synthesizer().m);
        report(7, profile()->registers()->synthesizer().n);
    }

private:
    bool checked_ = false;
};

Outcome update(std::uint32_t debug_mode,
               std::function<void(bsim::bremic::BremicProfile&)> fault = {},
               std::uint16_t counter_low = 0xFFFF, double limit = 60.0) {
    RunSpec spec;
    spec.stop_at_exit = false;
    spec.time_limit = limit;
    spec.before = [=](bsim::bremic::BremicProfile& p) {
        bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<Watcher>());
        p.can_loader()->set_flash_word(0x7FFF0, counter_low);
        if (fault)
            fault(p);
    };
    static std::uint32_t mode;
    mode = debug_mode;
    return bremic_test::run(
        [] {
            FwDbgMde = mode; // as the host writes it while the start is held
            return bremiccan_main();
        },
        spec, zubremic_system_reset);
}

TEST(BremicCanUpdate, ProgramsTheSlaveAndCountsTheBurn) {
    // The counter words read 0x0004 and 0xFFFF: counter 0xFFFF0004 + 1.
    Outcome o = update(0, {}, 0x0004, 20.0);
    EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit); // it serves the host for ever
    EXPECT_EQ(o.words[0], 2u);
    EXPECT_EQ(o.words[1], 9u);
    EXPECT_EQ(o.words[5], 1u) << "words of the flash that differ from the image";
    // The counter as two 16-bit words, lower half first, read back as written.
    EXPECT_EQ(o.words[2], 0x0005u);
    EXPECT_EQ(o.words[3], 0xFFFFu);
    EXPECT_EQ(o.words[6], 88u);
    EXPECT_EQ(o.words[7], 63u);
}

TEST(BremicCanUpdate, FailuresEndInState256) {
    struct Case {
        const char* what;
        std::uint32_t debug_mode;
        void (*fault)(bsim::bremic::BremicProfile&);
        std::uint32_t last_progress;
        bool erased_again;
        double limit; // virtual seconds: the failure and some serving after it
    } cases[] = {
        {"debug mode 1: the loader taken as silent", 1, nullptr, 1, false, 3.0},
        {"debug mode 2: a write error after the whole run", 2, nullptr, 8, true, 20.0},
        {"silent loader", 0,
         [](bsim::bremic::BremicProfile& p) { p.can_loader()->faults().silent = true; }, 1, false,
         4.0},
        {"erase stuck at stage 2", 0,
         [](bsim::bremic::BremicProfile& p) { p.can_loader()->faults().erase_stuck_at_2 = true; },
         3, false, 100.0},
        {"verify finds a flipped word", 0,
         [](bsim::bremic::BremicProfile& p) { p.can_loader()->faults().flip_word_at = 0x100; }, 7,
         true, 20.0},
    };
    for (const Case& c : cases) {
        Outcome o = update(c.debug_mode, c.fault, 0xFFFF, c.limit);
        EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit) << c.what;
        EXPECT_EQ(o.words[0], 0x100u) << c.what;
        EXPECT_EQ(o.words[1], c.last_progress) << c.what;
        if (c.erased_again) {
            EXPECT_EQ(o.words[4], 2u) << c.what;
        }
    }
}

TEST(BremicCanUpdate, OverTemperatureDuringTheUpdatePowersTheBoardDown) {
    // The exit handler of the update never returns, so it powers the board
    // down itself once it has reported the failure.
    RunSpec spec;
    spec.stop_at_exit = false;
    spec.time_limit = 3.0;
    spec.settings.over_temperature_at_s = 0.5;
    spec.before = [](bsim::bremic::BremicProfile&) {
        bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<Watcher>());
    };
    Outcome t = bremic_test::run([] { return bremiccan_main(); }, spec, zubremic_system_reset);
    EXPECT_EQ(t.reason, bsim::BoardStop::TimeLimit);
    EXPECT_EQ(t.words[0], 0x100u);
    ASSERT_FALSE(t.boot_states.empty());
    EXPECT_EQ(t.boot_states.back(), 0x0Cu);
    EXPECT_EQ(t.words[8] & 0x40000u, 0x40000u); // MSR POW: the board sleeps
}

TEST(BremicCanUpdate, VersionTexts) {
    struct Case {
        std::uint32_t major, minor, sub, type, build, standard;
        const char* text;
    } cases[] = {
        {2, 3, 0, 15, 0, 1, "CANBremic firmware 2.3"},
        {2, 3, 4, 10, 7, 1, "CANBremic firmware 2.3.a7"},
        {2, 3, 4, 11, 7, 1, "CANBremic firmware 2.3.b7"},
        {2, 3, 4, 15, 7, 1, "CANBremic firmware 2.3.4"},
        {2, 3, 4, 15, 7, 0, "CANBremic user firmware 5.6.7"},
    };
    for (const Case& c : cases) {
        char text[96];
        int n = fw_version_sprintf(c.major, c.minor, c.sub, c.type, c.build, c.standard, 5, 6, 7,
                                   text, sizeof text, "CANBremic");
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }
}

} // namespace
