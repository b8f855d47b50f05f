// The HIL I/O board's engine functions (timing I/O, angle processing unit,
// injection and ignition capture, slave signal processor) against the
// simulated board, run as board programs after the library's start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_info.h"
#include "boardmem.h"
#include "hwaccess.h"
#include "runtime.h"
#include "serial_fixture.h"
#include "zudorvel.h"
#include "zudorvel_apu.h"
#include "zudorvel_cap.h"
#include "zudorvel_dsp.h"
#include "zudorvel_tio.h"
#include "zukelb.h"
#include "zumsg.h"

namespace {

using bsim::hil::HilProfile;
using bsim::hil::HilSystem;

// Slot 3 puts the base address at 0x08000000 + 3 * 0x800000 = 0x09800000. The fatal messages
// further down show the same slot as 0x30.
constexpr std::uint32_t kSlot = 3;
const std::uint32_t kBase = sertest::hil_base(kSlot);
constexpr double kPi = 3.141592654;

// Reads the board directly instead of through the library, so a check sees what the library really
// wrote to the register.
std::uint32_t reg(std::uint32_t offset) {
    return bsim::hw_read32(kBase + offset);
}
// The index counts the boards of the system and is not a slot number. board() builds a system with
// a single HIL board, so index 0 is the one in slot 3.
bsim::hil::HilEngine& engine(HilProfile& p) {
    return p.board(0)->engine();
}

HilSystem board(bool extended = true) {
    HilSystem s = sertest::system_with({}, {kSlot});
    if (!extended) {
        // Revision 3 is below the "rev. 4 or higher" the library's messages ask for, so these two
        // values give a board without extended mode.
        s.boards[0].board_revision = 3;
        s.boards[0].pal_revision = 2;
    }
    s.boards[0].io.dsp_image.clear(); // any image, unless a test says otherwise
    return s;
}

// Runs body after zudorvel_init; expects it to return 0.
void expect_passes(const sertest::Body& body, HilSystem s = board()) {
    // zudorvel_init runs inside the board program and before the body, because the bodies use the
    // board's registers and its zudorvel_pp record straight away. The stop reason is asserted
    // before the status, so a program that ended in some other way shows its error text instead of
    // a meaningless status.
    auto out = sertest::run(
        [body](HilProfile& p) {
            zudorvel_init(kBase);
            return body(p);
        },
        s, 30.0);
    ASSERT_EQ(out.reason, bsim::BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

bool near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// Board words from the board heap, big-endian as the board stores them.
std::uint32_t board_words(std::uint32_t count) {
    // The count is in 32-bit words, hence the factor 4. The result is a board address for
    // hw_write32 and the library's loaders, not a host pointer. Nothing is written to the words
    // here, so callers fill in what their test depends on.
    void* p = brt::malloc(4 * count);
    return bsim::board_addr(p);
}

void wait_virtual(double seconds) {
    // The condition never holds, so wait_for polls until the time has passed and its false result
    // is of no interest. The polling is what lets the simulated devices move on, so a plain host
    // delay would not do.
    sertest::wait_for([] { return false; }, seconds);
}

// ---------------------------------------------------------------- timing I/O

TEST(ZudorvelTiming, OutputWords) {
    expect_passes([](HilProfile&) {
        struct Case {
            std::uint32_t prescaler, mode;
            double period, duty, frequency; // frequency < 0: a PWM request
            std::uint32_t word;
        };
        // The unscaled tick is 50 ns: 1 ms is 20000 ticks, split at duty 0.25 into 5000 high
        // (upper half) and 15000 low. Prescaler n divides by 2^(n-1), so 3 divides by 4. 100 Hz
        // takes 20e6 / 100 = 200000 ticks, or 100000 with prescaler 2. 5 Hz would take 4000000
        // ticks, which is out of range, and there the mode decides the word.
        const Case cases[] = {
            {1, 0, 1e-3, 0.25, -1, (5000u << 16) | 15000u},
            {3, 0, 4e-3, 0.5, -1, (10000u << 16) | 10000u}, // 80000 ticks / 4
            {1, 0, 0, 0, 100.0, 200000u},
            {2, 0, 0, 0, 100.0, 100000u},
            {1, 2, 0, 0, 5.0, ZUDORVEL_TOUT_HIGH},
            {1, 1, 0, 0, 5.0, ZUDORVEL_TOUT_LOW},
            {1, 1, 0, 0, 0.0, ZUDORVEL_TOUT_LOW}, // 0 Hz: the mode path
        };
        for (const Case& c : cases) {
            zudorvel_timing_out_mode_set(kBase, 2, c.prescaler, c.mode);
            // Each channel has a four-bit field holding the prescaler minus one, so channel 2 sits
            // in bits 4..7. Its output word is likewise the second one, at offset 4.
            BOARD_CHECK(((reg(ZUDORVEL_TOUT_PRSCL_REG) >> 4) & 15) == c.prescaler - 1);
            if (c.frequency < 0)
                zudorvel_pwm_out(kBase, 2, c.period, c.duty);
            else
                zudorvel_d2f(kBase, 2, c.frequency);
            BOARD_CHECK(reg(ZUDORVEL_TOUT_REG + 4) == c.word);
        }
        // Mode 0 keeps the last setting; mode 3 writes the present level.
        zudorvel_timing_out_mode_set(kBase, 2, 1, 0);
        zudorvel_d2f(kBase, 2, 100.0);
        zudorvel_d2f(kBase, 2, 5.0);
        BOARD_CHECK(reg(ZUDORVEL_TOUT_REG + 4) == 200000u);
        // Mode 2 with a frequency that is too low drives the output static high. This gives the
        // later mode 3 request a known level to pick up.
        zudorvel_timing_out_mode_set(kBase, 2, 1, 2);
        zudorvel_d2f(kBase, 2, 5.0); // static high
        zudorvel_timing_out_mode_set(kBase, 2, 1, 3);
        zudorvel_d2f(kBase, 2, 1.0);
        BOARD_CHECK(reg(ZUDORVEL_TOUT_REG + 4) == ZUDORVEL_TOUT_HIGH);
        // Bit 8 of the status register is the level of output 1, so bit 9 is that of output 2. It
        // confirms that the line itself is high and not just the written word.
        BOARD_CHECK(reg(ZUDORVEL_STATUS_REG) & (1u << 9));
        return 0;
    });
}

TEST(ZudorvelTiming, ModeSettersAndExtendedBits) {
    expect_passes([](HilProfile&) {
        // 16 is stored as 15, the largest value the four-bit field can hold. Channel 3 has its
        // field in bits 8..11, and its mode 1 shows as bit 24 of the extended-mode register.
        zudorvel_timing_out_mode_set(kBase, 3, 16, 1);
        BOARD_CHECK(((reg(ZUDORVEL_TOUT_PRSCL_REG) >> 8) & 15) == 15);
        BOARD_CHECK(reg(ZUDORVEL_EXTMODE_REG) & (1u << 24));
        zudorvel_timing_out_mode_set(kBase, 3, 16, 0);
        BOARD_CHECK(!(reg(ZUDORVEL_EXTMODE_REG) & (1u << 24)));
        // On this board bit 28 is set even after a return to mode 0. The second program below
        // checks the opposite for the older board, where a mode 0 call must not change the
        // register at all.
        BOARD_CHECK(reg(ZUDORVEL_EXTMODE_REG) & 0x10000000u);
        // Channel 8 uses the top field, bits 28..31, where prescaler 5 appears as 4. The library's
        // own record must hold the same zero-based value, at index 7 for channel 8.
        zudorvel_timing_in_mode_set(kBase, 8, 5, 1);
        BOARD_CHECK(((reg(ZUDORVEL_TIN_PRSCL_REG) >> 28) & 15) == 4);
        BOARD_CHECK(reg(ZUDORVEL_EXTMODE_REG) & (1u << 21));
        BOARD_CHECK(zudorvel_pp[kSlot]->time_in_prscl[7] == 4);
        return 0;
    });
    // A board without extended mode: mode 0 leaves the register alone.
    expect_passes(
        [](HilProfile&) {
            std::uint32_t before = reg(ZUDORVEL_EXTMODE_REG);
            zudorvel_timing_out_mode_set(kBase, 1, 2, 0);
            BOARD_CHECK(reg(ZUDORVEL_EXTMODE_REG) == before);
            return 0;
        },
        board(false));
}

TEST(ZudorvelTiming, InputsMeasureWhatTheyAreFed) {
    expect_passes([](HilProfile& p) {
        // Starting from -1 makes the zeros checked below meaningful: they can only be there
        // because the read functions wrote them.
        double period = -1, duty = -1, f = -1;
        // Idle: no division by zero.
        zudorvel_pwm_in(kBase, 1, &period, &duty);
        zudorvel_f2d(kBase, 1, &f);
        BOARD_CHECK(period == 0.0 && duty == 0.0 && f == 0.0);
        engine(p).feed_pwm(1, 1e-3, 0.25);
        zudorvel_pwm_in(kBase, 1, &period, &duty);
        BOARD_CHECK(near(period, 1e-3, 1e-9) && near(duty, 0.25, 1e-9));
        // A slower signal needs the prescaler: 16-bit fields on this board.
        engine(p).feed_pwm(2, 10e-3, 0.5);
        // 10 ms at duty 0.5 is 100000 ticks of 50 ns for each half, more than the 65535 a 16-bit
        // field can hold. Divided by 8 it becomes 12500, which fits.
        zudorvel_timing_in_mode_set(kBase, 2, 4, 0); // 2^3
        zudorvel_pwm_in(kBase, 2, &period, &duty);
        BOARD_CHECK(near(period, 10e-3, 1e-9) && near(duty, 0.5, 1e-9));
        engine(p).feed_frequency(3, 1234.0);
        zudorvel_f2d(kBase, 3, &f);
        // 1234 Hz is 16207.45 ticks, and the counter holds whole ticks. 16207 reads back as about
        // 1234.03 Hz, so the tolerance has to allow for one tick of rounding.
        BOARD_CHECK(near(f, 1234.0, 0.1));
        // Too slow for the 21-bit counter: nothing valid (bits 24..31).
        engine(p).feed_frequency(4, 5.0);
        // 5 Hz would need 4000000 ticks, while 21 bits end at 2097151. Channel 4 has the fourth
        // input word, at offset 12. zudorvel_f2d must turn such a word into 0 Hz and not into a
        // frequency computed from the remaining bits.
        BOARD_CHECK((reg(ZUDORVEL_TIN_REG + 12) & 0xFF000000u) != 0);
        zudorvel_f2d(kBase, 4, &f);
        BOARD_CHECK(f == 0.0);
        return 0;
    });
    // 14-bit fields without extended mode: a long high time saturates.
    expect_passes(
        [](HilProfile& p) {
            engine(p).feed_pwm(1, 2e-3, 0.5); // 20000 ticks each
            BOARD_CHECK(reg(ZUDORVEL_TIN_REG) == ((0x3FFFu << 16) | 0x3FFFu));
            // 1 ms at duty 0.5 is 10000 ticks per half, below the limit of 16383, so the same
            // 14-bit fields now give exact results. The saturated case above had 20000 per half.
            engine(p).feed_pwm(1, 1e-3, 0.5);
            double period = 0, duty = 0;
            zudorvel_pwm_in(kBase, 1, &period, &duty);
            BOARD_CHECK(near(period, 1e-3, 1e-9) && duty == 0.5);
            return 0;
        },
        board(false));
}

TEST(ZudorvelTiming, WiredOutputsGiveBackWhatWasSet) {
    HilSystem s = board();
    // Wires outputs 1 and 2 back to the inputs of the same number, so the input functions measure
    // what the output functions produced.
    s.boards[0].io.timing_wires = {1, 2};
    expect_passes(
        [](HilProfile&) {
            zudorvel_timing_out_mode_set(kBase, 1, 2, 0);
            zudorvel_timing_in_mode_set(kBase, 1, 2, 0);
            // With prescaler 2 a tick is 100 ns, so 3 ms at duty 0.3 becomes 9000 high and 21000
            // low ticks. The tolerances leave room for rounding to whole ticks.
            zudorvel_pwm_out(kBase, 1, 3e-3, 0.3);
            double period = 0, duty = 0;
            zudorvel_pwm_in(kBase, 1, &period, &duty);
            BOARD_CHECK(near(period, 3e-3, 1e-7) && near(duty, 0.3, 1e-4));
            zudorvel_d2f(kBase, 2, 1000.0);
            double f = 0;
            zudorvel_f2d(kBase, 2, &f);
            BOARD_CHECK(near(f, 1000.0, 0.01));
            // The output's level runs with the virtual clock.
            int highs = 0;
            // 100 samples at least 37 us apart cover 3.7 ms, a little more than one 3 ms period.
            // The output is high for 0.3 of a period, but the share seen depends on where in the
            // period the sampling starts, hence the wide bounds. A level stuck at 0 or 1 would
            // give 0 or 100.
            for (int i = 0; i < 100; ++i) {
                highs += (reg(ZUDORVEL_STATUS_REG) >> 8) & 1;
                wait_virtual(37e-6);
            }
            BOARD_CHECK(highs > 10 && highs < 60);
            return 0;
        },
        s);
}

// ------------------------------------------------------------------- the APU

TEST(ZudorvelApu, RegisterWords) {
    expect_passes([](HilProfile&) {
        // A cycle of 4 pi has 8192 steps, so 100 rad/s is 65190 steps per second. The register
        // unit is 1e6 / 16384 steps per second, which gives 1068.07, stored as 1068 in the upper
        // half word.
        zudorvel_apu_velocity_write(kBase, 100.0);
        BOARD_CHECK(reg(ZUDORVEL_APU_VEL_REG) == 1068u << 16);
        // The exact value is -1068.07 but -1067 is expected. That fits adding one half and then
        // cutting off toward zero: -1068.07 + 0.5 = -1067.57. The rounding is therefore not
        // symmetric about zero.
        zudorvel_apu_velocity_write(kBase, -100.0);
        BOARD_CHECK(reg(ZUDORVEL_APU_VEL_REG) == static_cast<std::uint32_t>(-1067) << 16);
        // pi is a quarter of the 4 pi cycle, so 8192 / 4 = 2048 steps, held from bit 19 upwards.
        // As this is a whole number of steps, reading it back loses nothing.
        zudorvel_apu_position_write(kBase, kPi);
        BOARD_CHECK(reg(ZUDORVEL_APU_POS_REG) == 2048u << 19);
        double angle = 0;
        zudorvel_apu_position_read(kBase, &angle);
        BOARD_CHECK(near(angle, kPi, 1e-9));
        struct Ampl {
            std::uint32_t cam;
            double volts;
            std::uint32_t word;
        };
        // Index 0 is the crank, 1 and 2 the cams, with one word each from the crank register on. 5
        // V on the crank gives 511, 50 V is limited to the 12-bit maximum of 4095 and a negative
        // voltage to 0.
        for (Ampl a : {Ampl{0, 5.0, 511u << 20}, Ampl{1, 50.0, 4095u << 20}, Ampl{2, -1.0, 0}}) {
            if (a.cam == 0)
                zudorvel_crank_output_ampl_set(kBase, a.volts);
            else
                zudorvel_cam_output_ampl_set(kBase, a.cam, a.volts);
            BOARD_CHECK(reg(ZUDORVEL_CRANK_AMPL_REG + 4 * a.cam) == a.word);
        }
        // Cam 3 does not share the layout of the loop above; its word is read at offset 0x20027C.
        // Cam 2's word is saved first to show that setting cam 3 leaves it alone. 5 V is 1023
        // here, against 511 on the crank.
        std::uint32_t cam2 = reg(ZUDORVEL_CRANK_AMPL_REG + 8);
        zudorvel_cam_output_ampl_set(kBase, 3, 5.0);
        BOARD_CHECK(reg(ZUDORVEL_CRANK_AMPL_REG + 8) == cam2 && reg(0x20027C) == 1023u << 20);
        zudorvel_cam_phase_write(kBase, 2, kPi);
        BOARD_CHECK(((reg(ZUDORVEL_CAM_PHASE_REG) >> 19) & 0x1FFF) == 2048);
        zudorvel_cam_phase_read(kBase, 2, &angle);
        BOARD_CHECK(near(angle, kPi, 1e-9));
        // Table numbers 1..8 are stored as 0..7 in three-bit fields: the crank in bits 4..6, cam 1
        // in 7..9 and cam 2 in 10..12. Cam 3 has no place in these nine bits, so its table 8 must
        // not disturb them.
        zudorvel_crank_table_select(kBase, 8);
        zudorvel_cam_table_select(kBase, 1, 2);
        zudorvel_cam_table_select(kBase, 2, 3);
        zudorvel_cam_table_select(kBase, 3, 8);
        BOARD_CHECK(((reg(ZUDORVEL_MODE_REG) >> 4) & 0x1FF) == (7u | 1u << 3 | 2u << 6));
        return 0;
    });
}

TEST(ZudorvelApu, PositionAdvancesWithTheVirtualClock) {
    expect_passes([](HilProfile& p) {
        // The position is set before the start because writing it while the unit runs is a fatal
        // error, as the table of fatal cases shows.
        zudorvel_apu_position_write(kBase, 0.0);
        zudorvel_apu_velocity_write(kBase, 100.0);
        zudorvel_apu_start(kBase);
        wait_virtual(0.01);
        double angle = 0;
        zudorvel_apu_position_read(kBase, &angle);
        double steps = angle * 8192 / (4 * kPi);
        // Velocity word 1068 means 1068e6 / 16384, about 65186 steps per second, so 10 ms give
        // about 652 steps. Four steps of tolerance are some 61 us, room for the time spent in
        // polling and in the calls around the wait.
        BOARD_CHECK(near(steps, 1068e6 / 16384 * 0.01, 4.0));
        zudorvel_apu_stop(kBase);
        double stopped = 0;
        zudorvel_apu_position_read(kBase, &stopped);
        // At the old speed 5 ms would move the position by about 326 steps, so two exactly equal
        // readings show that it really stands still.
        wait_virtual(0.005);
        zudorvel_apu_position_read(kBase, &angle);
        BOARD_CHECK(angle == stopped);
        (void)p;
        return 0;
    });
}

TEST(ZudorvelApu, TablesFromBoardMemoryAndSlaveFirmware) {
    expect_passes([](HilProfile& p) {
        std::uint32_t data = board_words(8192);
        // Fills the table with a ramp that repeats every 256 entries, so an entry's value tells
        // its index modulo 256. The first three are then replaced by the largest value, the
        // smallest value and a word with bits above the low byte.
        for (std::uint32_t i = 0; i < 8192; ++i)
            bsim::hw_write32(data + 4 * i, i & 0xFF);
        bsim::hw_write32(data, 0x7F);
        bsim::hw_write32(data + 4, 0x80);
        bsim::hw_write32(data + 8, 0xFFFFFF00u);
        zudorvel_crank_table_load(kBase, 2, data);
        // The loader takes the low byte as a signed sample, shifts it by 128 and stores it in the
        // top byte: 0x7F becomes 0xFF, 0x80 becomes 0x00, and 0xFFFFFF00 counts as 0 and becomes
        // 0x80. A table is 8192 words, or 0x8000 bytes, so crank table 2 starts at 0x8000.
        BOARD_CHECK(reg(ZUDORVEL_WAVE_MEM + 0x8000) == 0xFF000000u);
        BOARD_CHECK(reg(ZUDORVEL_WAVE_MEM + 0x8004) == 0x00000000u);
        BOARD_CHECK(reg(ZUDORVEL_WAVE_MEM + 0x8008) == 0x80000000u);
        BOARD_CHECK(zudorvel_wavetbl_data == data);
        // The uncached alias (0x2...) is board memory, not a slave-firmware offset.
        zudorvel_cam_table_load(kBase, 2, 8, data | 0x20000000u);
        BOARD_CHECK(zudorvel_wavetbl_data == (data | 0x20000000u));
        // Cam 2's tables start at 0x80000 and table 8 lies seven tables further on. Entry 9 of the
        // ramp is 9, which is stored as 0x89 in the top byte.
        BOARD_CHECK(reg(ZUDORVEL_WAVE_MEM + 0x80000 + 7 * 0x8000 + 4 * 9) == 0x89000000u);
        // A slave-firmware offset counts from the loaded firmware.
        zualvor_cfg_section->__cfg_slvfw_start = data - 0x100;
        // The firmware start was set to data - 0x100, so offset 0x100 leads back to data. The
        // leading 3 marks the address as an offset; the pointer the library records must be the
        // resolved address.
        zudorvel_cam_table_load(kBase, 1, 1, 0x30000100u);
        BOARD_CHECK(zudorvel_wavetbl_data == data);
        BOARD_CHECK(reg(ZUDORVEL_WAVE_MEM + 0x40000) == 0xFF000000u);
        // The model plays the active table at the position.
        zudorvel_crank_table_select(kBase, 2);
        // The unit has not been started, so the model plays the first entry of table 2. That was
        // written as 0x7F, which comes back as 127: the shift by 128 is undone on output.
        BOARD_CHECK(engine(p).crank_sample() == 127);
        return 0;
    });
}

TEST(ZudorvelApu, EventWindows) {
    expect_passes([](HilProfile&) {
        struct Case {
            std::uint32_t channel;
            double start, end;
            std::uint32_t first_open, first_closed; // steps (cycle wrap allowed)
        };
        // At 8192 steps per 4 pi, pi is step 2048, 3 pi is 6144 and pi / 2 is 1024. The channels
        // are chosen from both window memories, including the last channel of each.
        const Case cases[] = {
            {1, 3 * kPi, kPi, 6144, 2048}, // across the cycle end
            {8, kPi, 3 * kPi, 2048, 6144},
            {16, 0.0, kPi / 2, 0, 1024},
        };
        for (const Case& c : cases) {
            zudorvel_event_window_set(kBase, c.channel, c.start, c.end);
            std::uint32_t mem = c.channel <= 8 ? ZUDORVEL_WINDOW_MEM : ZUDORVEL_WINDOW2_MEM;
            // Both memories use bits 24..31: channels 1..8 in the first, 9..16 in the second.
            // Channel 8 gives 23 + 8 = 31, and channel 16 gives 15 + 16 = 31 as well.
            std::uint32_t bit = c.channel <= 8 ? 1u << (23 + c.channel) : 1u << (15 + c.channel);
            for (std::uint32_t i = 0; i < 8192; ++i) {
                // The start step belongs to the window and the end step does not. When the start
                // lies behind the end, as with 6144 and 2048, the window is open from 6144 to 8191
                // and again from 0 to 2047.
                bool open = c.first_open < c.first_closed
                                ? (i >= c.first_open && i < c.first_closed)
                                : (i >= c.first_open || i < c.first_closed);
                BOARD_CHECK(((reg(mem + 4 * i) & bit) != 0) == open);
            }
        }
        // Equal ends: an empty window.
        zudorvel_event_window_set(kBase, 1, 1.0, 1.0);
        // Channel 1 still has the window of the first case, open across the cycle end. The new
        // call must therefore clear those bits, and must not take equal ends to mean a whole
        // cycle.
        for (std::uint32_t i = 0; i < 8192; ++i)
            BOARD_CHECK(!(reg(ZUDORVEL_WINDOW_MEM + 4 * i) & (1u << 24)));
        return 0;
    });
}

TEST(ZudorvelApu, InterruptPositionsAcrossTheCycleEnd) {
    expect_passes([](HilProfile& p) {
        struct Case {
            std::vector<double> angles;
            std::vector<std::uint32_t> steps;
        };
        // An angle is rounded to a step, and that step and the next one are marked. 4 pi - 0.001
        // is 8191.35, so 8191 and, past the end, 0. 4 pi - 0.0001 is 8191.93, which rounds to 8192
        // and wraps to 0. In the third case 0.5 is 325.95 and 1.0 is 651.90, giving 326 and 652.
        const Case cases[] = {
            {{4 * kPi - 0.001}, {8191, 0}},
            {{4 * kPi - 0.0001}, {0, 1}},
            {{1.0, 0.5}, {326, 327, 652, 653}},             // unsorted
            {{0.5, 0.5 + 4 * kPi / 8192}, {326, 327, 328}}, // neighbours share a step
        };
        for (const Case& c : cases) {
            zudorvel_int_position_set(kBase, 3, static_cast<std::uint32_t>(c.angles.size()),
                                      c.angles.data());
            std::uint32_t set = 0;
            for (std::uint32_t i = 0; i < 8192; ++i)
                set += (reg(4 * i) >> 26) & 1;
            // The cases share channel 3, so the total also catches marks left over from the case
            // before. Checking the expected steps alone would miss them.
            BOARD_CHECK(set == c.steps.size());
            for (std::uint32_t s : c.steps)
                BOARD_CHECK(reg(4 * s) & (1u << 26));
        }
        // The running crank passes the marks: two steps per position.
        zudorvel_apu_velocity_write(kBase, 2000.0);
        zudorvel_apu_start(kBase);
        // 6.5 ms take the crank about 280 steps into the second cycle, short of the first mark at
        // 326. A clearly longer wait would pass the marks twice and spoil the count.
        wait_virtual(0.0065); // a cycle takes 6.28 ms
        zudorvel_apu_stop(kBase);
        // The last case left marks at 326, 327 and 328. The shared step interrupts once, hence
        // three and not four.
        BOARD_CHECK(engine(p).angle_interrupts(3) == 3);
        return 0;
    });
}

// --------------------------------------------------------------- capture

std::uint32_t event(std::uint32_t ch, std::uint32_t flags, std::uint32_t value) {
    // Builds a capture word as the board's FIFO delivers it: the zero-based channel in the low
    // bits and an 18-bit value from bit 13 on. Channel 2 with value 1000 and no flags is 1 | 1000
    // << 13 = 0x7D0001. Larger values are cut to 18 bits so that they cannot reach bit 31.
    return flags | (ch - 1) | (value & 0x3FFFFu) << 13;
}

TEST(ZudorvelCapture, ModeWords) {
    expect_passes([](HilProfile&) {
        zudorvel_parm_t* p = zudorvel_pp[kSlot];
        struct Case {
            int side; // 0 injection, 1 ignition, 2 aux 1, 3 aux 2
            std::uint32_t edge, mode, count;
            // Each expected value comes with a mask, so a case checks the bits its own side owns
            // and ignores what the earlier cases left in the shared registers.
            std::uint32_t mode_bits, mode_mask, cfg_bits, cfg_mask;
            double scale;
            std::uint32_t extmode, event_num;
        };
        // For injection, bit 20 follows the edge argument and bit 21 is set for modes other than
        // 0. The scale tells the unit of the results: degrees, or seconds in steps of 4 us or 1
        // us. In the second row a count of 9 is cut to 8, the most a record keeps.
        const Case cases[] = {
            {0, 1, 0, 3, 1u << 20, 3u << 20, 0, 0, ZUDORVEL_CF_DEGREES, 0, 3},
            {0, 0, 1, 9, 1u << 21, 3u << 20, 0, 0x8, 4e-6, 0, 8},
            {0, 0, 2, 2, 1u << 21, 3u << 20, 0x8, 0x8, 1e-6, 0, 2},
            {1, 1, 1, 2, 3u << 14, 3u << 14, 0, 0x91, ZUDORVEL_CF_DEGREES, 0, 2},
            {1, 0, 2, 2, 1u << 15, 3u << 14, 0x10, 0x90, ZUDORVEL_CF_DEGREES, 1, 2},
            {1, 0, 3, 2, 0, 1u << 14, 0x90, 0x91, 4e-6, 1, 2},
            {1, 0, 4, 2, 0, 1u << 14, 0x91, 0x91, 1e-6, 1, 2},
            {2, 1, 4, 4, 1u << 16, 1u << 16, 0x122, 0x122, 1e-6, 1, 4},
            {3, 1, 3, 5, 1u << 17, 1u << 17, 0x240, 0x244, 4e-6, 1, 5},
        };
        for (const Case& c : cases) {
            std::uint32_t first = 0, last = 0;
            double scale = 0;
            std::uint32_t ext = 0;
            switch (c.side) {
            case 0:
                zudorvel_inj_capture_mode_set(kBase, c.edge, c.mode, c.count);
                scale = p->injcap_scale;
                ext = 0;
                break;
            case 1:
                zudorvel_ign_capture_mode_set(kBase, c.edge, c.mode, c.count);
                // Ignition channels use records 0 to 5. Records 6 and 7 of the same array belong
                // to aux 1 and aux 2, each with a scale and mode of its own.
                scale = p->igncap_scale, ext = p->igncap_extmode, last = 5;
                break;
            case 2:
                zudorvel_aux1_capture_mode_set(kBase, c.edge, c.mode, c.count);
                scale = p->aux1cap_scale, ext = p->aux1cap_extmode, first = last = 6;
                break;
            default:
                zudorvel_aux2_capture_mode_set(kBase, c.edge, c.mode, c.count);
                scale = p->aux2cap_scale, ext = p->aux2cap_extmode, first = last = 7;
                break;
            }
            BOARD_CHECK((reg(ZUDORVEL_MODE_REG) & c.mode_mask) == c.mode_bits);
            BOARD_CHECK((reg(ZUDORVEL_CAPCFG_REG) & c.cfg_mask) == c.cfg_bits);
            BOARD_CHECK(scale == c.scale && ext == c.extmode);
            // Injection has its own record array and uses all eight entries. Ignition and the two
            // aux inputs share the other one.
            const icf_data_t* records = c.side == 0 ? p->fcf_data : p->icf_data;
            if (c.side == 0)
                last = 7;
            for (std::uint32_t r = first; r <= last; ++r)
                BOARD_CHECK(records[r].event_num == c.event_num);
        }
        return 0;
    });
}

TEST(ZudorvelCapture, PerCycleKeepsTheFirstPulsesAndCountsAll) {
    expect_passes([](HilProfile& p) {
        // Keeps two pulses per channel and cycle, one fewer than the three fed below, so that the
        // number counted and the number stored differ.
        zudorvel_ign_capture_mode_set(kBase, 0, 1, 2);
        auto& e = engine(p);
        for (std::uint32_t k : {1u, 2u, 3u}) {
            e.inject_event(true, event(1, ZUDORVEL_CF_BEGIN, 1000 * k));
            e.inject_event(true, event(1, 0, 1000 * k + 100));
        }
        // The pulses become readable when the cycle mark arrives, because mode 1 delivers a
        // finished cycle. Without this event there would be no completed cycle to read.
        e.inject_event(true, event(1, ZUDORVEL_CF_CYCLE, 0));
        std::uint32_t count = 0;
        double begins[8] = {}, ends[8] = {};
        zudorvel_ignition_capture_read(kBase, 1, &count, begins, ends);
        // count may exceed the number of stored pulses: it is 3 while begins and ends hold 2. A
        // caller has to limit its loop to the configured count and not trust this value as an
        // array length.
        BOARD_CHECK(count == 3);
        BOARD_CHECK(near(begins[0], 1000 * ZUDORVEL_CF_DEGREES, 1e-9));
        BOARD_CHECK(near(begins[1], 2000 * ZUDORVEL_CF_DEGREES, 1e-9));
        BOARD_CHECK(near(ends[1], 2100 * ZUDORVEL_CF_DEGREES, 1e-9));
        return 0;
    });
}

TEST(ZudorvelCapture, OpenPulsesAtTheCycleStart) {
    struct Case {
        bool ignition;
        std::uint32_t mode;
        bool closed;
    };
    // A pulse is still open when the cycle mark comes. Ignition mode 1 leaves its end at the raw
    // value -1, while ignition mode 2 and injection mode 0 close it at the value of the mark.
    for (Case c : {Case{true, 1, false}, Case{true, 2, true}, Case{false, 0, true}}) {
        // Static, so the lambda can use it without capturing it. It is assigned anew on each pass,
        // before the program that reads it is started.
        static Case current;
        current = c;
        expect_passes([](HilProfile& p) {
            auto& e = engine(p);
            if (current.ignition)
                zudorvel_ign_capture_mode_set(kBase, 0, current.mode, 2);
            else
                zudorvel_inj_capture_mode_set(kBase, 0, current.mode, 2);
            e.inject_event(current.ignition, event(2, ZUDORVEL_CF_BEGIN, 1000));
            // The mark carries 500, which is below the begin at 1000. A closed pulse thus gets an
            // end smaller than its begin, and users of the result have to expect that.
            e.inject_event(current.ignition, event(2, ZUDORVEL_CF_CYCLE, 500));
            std::uint32_t count = 0;
            double begins[8] = {}, ends[8] = {};
            if (current.ignition)
                zudorvel_ignition_capture_read(kBase, 2, &count, begins, ends);
            else
                zudorvel_injection_capture_read(kBase, 2, &count, begins, ends);
            BOARD_CHECK(count == 1);
            BOARD_CHECK(near(begins[0], 1000 * ZUDORVEL_CF_DEGREES, 1e-9));
            BOARD_CHECK(near(ends[0], (current.closed ? 500 : -1) * ZUDORVEL_CF_DEGREES, 1e-9));
            return 0;
        });
    }
}

TEST(ZudorvelCapture, EdgeStreamOf32And33Edges) {
    expect_passes([](HilProfile& p) {
        auto& e = engine(p);
        zudorvel_inj_capture_mode_set(kBase, 0, 0, 2);
        std::uint32_t kinds[40] = {};
        double values[40] = {};
        struct Case {
            std::uint32_t edges, delivered;
            int result;
        };
        // The cases run on the same channel, one after another. 32 edges just fit; with 33 the
        // read returns -1 and delivers a single edge. The last case with 5 edges shows that the
        // stream works normally again after an overflow.
        for (Case c : {Case{32, 32, 0}, Case{33, 1, -1}, Case{5, 5, 0}}) {
            for (std::uint32_t i = 0; i < c.edges; ++i)
                e.inject_event(false, event(4, i % 2 ? 0 : ZUDORVEL_CF_BEGIN, i));
            std::uint32_t count = 0;
            int r = zudorvel_injection_fifo_read(kBase, 4, 32, kinds, values, &count);
            BOARD_CHECK(r == c.result && count == c.delivered);
            // Even indices were fed as begins and odd ones as ends, so the kinds read 1, 0, 1 and
            // so on. Each value is its index times the degree scale, which makes the third one 2 *
            // ZUDORVEL_CF_DEGREES.
            if (c.edges == 5)
                BOARD_CHECK(kinds[0] == 1 && kinds[1] == 0 &&
                            near(values[2], 2 * ZUDORVEL_CF_DEGREES, 1e-12));
        }
        // Fewer asked than there are: the rest is the result.
        for (std::uint32_t i = 0; i < 6; ++i)
            e.inject_event(false, event(4, ZUDORVEL_CF_BEGIN, i));
        std::uint32_t count = 0;
        // Six edges are waiting and four are asked for, so 2 is returned. The result thus has
        // three meanings: negative for an overflow, 0 for an emptied stream, positive for the
        // edges still waiting.
        BOARD_CHECK(zudorvel_injection_fifo_read(kBase, 4, 4, kinds, values, &count) == 2);
        BOARD_CHECK(count == 4);
        return 0;
    });
}

TEST(ZudorvelCapture, StatusInputs) {
    expect_passes([](HilProfile& p) {
        auto& e = engine(p);
        e.drive_status(true, 0x04);
        e.drive_status(false, 0xC1);
        // Bit n - 1 is channel n. 0x04 is ignition channel 3 alone; 0xC1 has bits 0, 6 and 7 set,
        // which are injection channels 1, 7 and 8. The results follow the order of this list, so
        // states[3] is channel 7.
        const std::uint32_t channels[] = {1, 2, 3, 7, 8};
        std::uint32_t states[5] = {};
        zudorvel_ignition_status_read(kBase, channels, 5, states);
        BOARD_CHECK(states[0] == 0 && states[1] == 0 && states[2] == 1 && states[3] == 0);
        zudorvel_injection_status_read(kBase, channels, 5, states);
        BOARD_CHECK(states[0] == 1 && states[2] == 0 && states[3] == 1 && states[4] == 1);
        // The ADC's control word keeps its own bits beside the inputs.
        BOARD_CHECK(!(reg(ZUDORVEL_ADC_CTRL_REG) & 0x80000000u));
        return 0;
    });
}

TEST(ZudorvelCapture, AFloodOfEdgesLeavesTheRecordIntact) {
    expect_passes([](HilProfile& p) {
        auto& e = engine(p);
        zudorvel_inj_capture_mode_set(kBase, 0, 0, 20); // limited to 8
        zudorvel_ign_capture_mode_set(kBase, 0, 2, 20);
        zudorvel_aux1_capture_mode_set(kBase, 0, 2, 20);
        zudorvel_aux2_capture_mode_set(kBase, 0, 1, 20);
        zudorvel_parm_t* rec = zudorvel_pp[kSlot];
        std::uint32_t count = 0;
        double begins[8] = {}, ends[8] = {};
        // Several cycles are needed because the records switch between two halves of their buffer.
        // One cycle would not show whether the indices stay in range after a switch.
        for (int cycle = 0; cycle < 3; ++cycle) {
            for (bool ignition : {false, true}) {
                for (std::uint32_t ch = 1; ch <= 8; ++ch) {
                    // 100 edges: 50 pulses, every fifth with bit 3.
                    for (std::uint32_t k = 0; k < 50; ++k) {
                        std::uint32_t x = k % 5 == 0 ? ZUDORVEL_CF_EDGE3 : 0;
                        e.inject_event(ignition, event(ch, ZUDORVEL_CF_BEGIN | x, 100 * k));
                        e.inject_event(ignition, event(ch, x, 100 * k + 50));
                    }
                    if (ignition)
                        zudorvel_ignition_capture_read(kBase, ch, &count, begins, ends);
                    else
                        zudorvel_injection_capture_read(kBase, ch, &count, begins, ends);
                }
                // The marks follow after the edges of all eight channels, so every channel has an
                // unfinished cycle full of surplus pulses when its mark arrives.
                for (std::uint32_t ch = 1; ch <= 8; ++ch)
                    e.inject_event(ignition, event(ch, ZUDORVEL_CF_CYCLE, 0));
            }
        }
        zudorvel_injection_capture_read(kBase, 8, &count, begins, ends);
        // Ten of the 50 pulses carry bit 3. The other 40 count once, by their begin, and the ten
        // count with both edges, which adds 20.
        BOARD_CHECK(count == 40 + 20); // every begin and every bit-3 edge
        for (const icf_data_t* records : {rec->icf_data, rec->fcf_data}) {
            for (int r = 0; r < 8; ++r) {
                const icf_data_t& d = records[r];
                BOARD_CHECK(d.event_num == 8);
                // The buffer is two halves of 8 entries, so 16 is the highest index that writing
                // may reach, however many edges came in.
                BOARD_CHECK(d.write_idx <= 16);
                // The two start indices have to be 0 and 8 in either order. Equal values would
                // mean that the half being filled and the finished half are the same.
                BOARD_CHECK((d.burst_idx == 0 && d.burst_idx1 == 8) ||
                            (d.burst_idx == 8 && d.burst_idx1 == 0));
                BOARD_CHECK(d.overflow_detect == 0 && d.overflow_flag == 0 && d.read_idx == 0);
            }
        }
        // The edge-stream records after them were not touched.
        for (const icf_data_t* records : {rec->icfc_data, rec->fcfc_data}) {
            // The buffers still hold zeros, and pb_buffer and burst_idx1 the values -1 and 8. A
            // write running past the end of the per-cycle records would show up here.
            for (std::uint32_t w : records[0].pos_buffer)
                BOARD_CHECK(w == 0);
            BOARD_CHECK(records[0].pb_buffer[0] == -1 && records[0].burst_idx1 == 8);
        }
        // Nothing in this test sets the pointer, so anything but null would mean that some write
        // went astray inside the board's record.
        BOARD_CHECK(rec->serCh == nullptr);
        return 0;
    });
}

TEST(ZudorvelCapture, AStimulusOf100EdgesPerCycleOnEveryChannel) {
    HilSystem s = board();
    for (bool ignition : {false, true}) {
        for (std::uint32_t ch = 1; ch <= 8; ++ch) {
            // Begins are 14 degrees apart and each pulse lasts 7, so a channel has an edge every 7
            // degrees. The last pulse of channel 8 starts at 14 * 49 + 0.8 = 686.8 and ends at
            // 693.8, inside the 720 degree cycle. The 0.1 degree per channel gives each one its
            // own angles, so a mix-up would be noticed.
            for (int k = 0; k < 50; ++k) {
                bsim::hil::EcuPulse pulse;
                pulse.ignition = ignition;
                pulse.channel = ch;
                pulse.begin_deg = 14.0 * k + 0.1 * ch;
                pulse.end_deg = pulse.begin_deg + 7.0;
                pulse.edge3 = k % 7 == 0;
                s.boards[0].io.pulses.push_back(pulse);
            }
        }
    }
    expect_passes(
        [](HilProfile& p) {
            // The four sides get different modes, so that degrees and both time scales are in use
            // at once while the edges pour in.
            zudorvel_inj_capture_mode_set(kBase, 0, 2, 8);
            zudorvel_ign_capture_mode_set(kBase, 0, 4, 8);
            zudorvel_aux1_capture_mode_set(kBase, 0, 3, 8);
            zudorvel_aux2_capture_mode_set(kBase, 0, 1, 8);
            zudorvel_apu_velocity_write(kBase, 4 * kPi / 0.05); // 50 ms a cycle
            zudorvel_apu_start(kBase);
            std::uint32_t count = 0, kinds[32] = {};
            double begins[8] = {}, ends[8] = {}, values[32] = {};
            while (engine(p).engine_cycles() < 3) {
                // Half a millisecond is 1% of the 50 ms cycle, or 7.2 degrees, about one edge per
                // channel. The streams are thus read long before they hold 32 edges.
                wait_virtual(0.0005);
                for (std::uint32_t ch = 1; ch <= 8; ++ch) {
                    zudorvel_ignition_capture_read(kBase, ch, &count, begins, ends);
                    zudorvel_injection_capture_read(kBase, ch, &count, begins, ends);
                    zudorvel_ignition_fifo_read(kBase, ch, 32, kinds, values, &count);
                    zudorvel_injection_fifo_read(kBase, ch, 32, kinds, values, &count);
                }
            }
            zudorvel_injection_capture_read(kBase, 3, &count, begins, ends);
            BOARD_CHECK(count >= 50);
            // Injection bit-3 edges are stored as begins over one another: the
            // first pulse's begin gives way to its end, then to the next begin.
            BOARD_CHECK(near(begins[0], 14.3, 0.003) && near(begins[1], 28.3, 0.003));
            const zudorvel_parm_t* rec = zudorvel_pp[kSlot];
            for (const icf_data_t* records : {rec->icf_data, rec->fcf_data}) {
                for (int r = 0; r < 8; ++r) {
                    BOARD_CHECK(records[r].write_idx <= 16 && records[r].event_num == 8);
                    // Equivalent to the check in the flood test: the start indices are 0 and 8 in
                    // some order, so they add up to 8.
                    BOARD_CHECK(records[r].burst_idx + records[r].burst_idx1 == 8);
                }
            }
            BOARD_CHECK(rec->serCh == nullptr);
            return 0;
        },
        s);
}

TEST(ZudorvelCapture, TheStimulusFiresAtItsAnglesEveryCycle) {
    HilSystem s = board();
    std::string error;
    // An entry names the input, the channel and the begin and end angles in degrees; semicolons
    // separate them. The parse runs before the board does, so a bad text fails here with its own
    // message.
    ASSERT_TRUE(bsim::hil::parse_ecu_pulses("ign 1 100 110; ign 1 200 210; inj 2 30 60",
                                            &s.boards[0].io.pulses, &error))
        << error;
    expect_passes(
        [](HilProfile& p) {
            zudorvel_ign_capture_mode_set(kBase, 0, 0, 2);
            // Mode 2 gives the begin as an angle but the length as a time in 1 us units, which is
            // why the two injection results are checked in different units below.
            zudorvel_inj_capture_mode_set(kBase, 0, 2, 1);
            zudorvel_apu_position_write(kBase, 0.0);
            zudorvel_apu_velocity_write(kBase, 2513.0); // about 5 ms a cycle
            zudorvel_apu_start(kBase);
            std::uint32_t count = 0;
            double begins[8] = {}, ends[8] = {};
            // Five waits of 2.5 ms make 12.5 ms, two and a half cycles of 5 ms. The last read
            // therefore finds a complete cycle, and the earlier ones show that reading in
            // mid-cycle does no harm to it.
            for (int i = 0; i < 5; ++i) {
                wait_virtual(0.0025);
                zudorvel_ignition_capture_read(kBase, 1, &count, begins, ends);
            }
            BOARD_CHECK(engine(p).engine_cycles() >= 2);
            BOARD_CHECK(count == 2);
            BOARD_CHECK(near(begins[0], 100.0, 0.003) && near(ends[0], 110.0, 0.003));
            BOARD_CHECK(near(begins[1], 200.0, 0.003) && near(ends[1], 210.0, 0.003));
            zudorvel_injection_capture_read(kBase, 2, &count, begins, ends);
            // The speed is taken from the register, because the velocity is rounded when written:
            // 2513 rad/s becomes 26841. The signed shift keeps the sign of the upper half word.
            double velocity = static_cast<std::int32_t>(reg(ZUDORVEL_APU_VEL_REG)) >> 16;
            double cycle = 8192.0 / (velocity * 1e6 / 16384);
            BOARD_CHECK(count == 1 && near(begins[0], 30.0, 0.003));
            // From 30 to 60 degrees is 30 / 720 of a 5.0005 ms cycle, or about 208.4 us. The
            // tolerance allows for the 1 us resolution.
            BOARD_CHECK(near(ends[0], cycle * 30 / 720, 1.5e-6));
            return 0;
        },
        s);
}

// ------------------------------------------------------- signal processor

std::uint32_t image_of(std::initializer_list<std::uint32_t> words) {
    // An image is its length in bytes followed by its words, so one extra word is needed. Two
    // words give 8, word 0, word 1. The length does not include itself.
    std::uint32_t a = board_words(static_cast<std::uint32_t>(words.size()) + 1);
    bsim::hw_write32(a, 4 * static_cast<std::uint32_t>(words.size()));
    std::uint32_t i = 1;
    for (std::uint32_t w : words)
        bsim::hw_write32(a + 4 * i++, w);
    return a;
}

TEST(ZudorvelDsp, AnEightByteImageLoadsTwoWordsAndStarts) {
    expect_passes([](HilProfile& p) {
        kelb_peripheral_init |= KELB_NOTICES;
        std::uint32_t image = image_of({0x11111111u, 0x22222222u});
        zudorvel_slave_dsp_appl_load(kBase, image);
        BOARD_CHECK(zudorvel_appl_ptr == image);
        auto& dsp = engine(p).dsp();
        BOARD_CHECK(dsp.running());
        // The payload starts at offset 0, so the length word is not copied. The zero in the third
        // word shows that the loader took 8 as bytes: read as a word count it would have gone past
        // the two words.
        BOARD_CHECK(dsp.shared(0) == 0x11111111u && dsp.shared(1) == 0x22222222u &&
                    dsp.shared(2) == 0);
        BOARD_CHECK(reg(ZUDORVEL_MODE_REG) & ZUDORVEL_DSP_RUN);
        // Starts at 1 so that the zero checked next must have been written by the call.
        std::uint32_t error = 1;
        BOARD_CHECK(zudorvel_slave_dsp_error(kBase, &error) == 0 && error == 0);
        return 0;
    });
}

TEST(ZudorvelDsp, TheTestImageFromTheSlaveFirmware) {
    HilSystem s = board();
    // Sets the image the simulated processor is to expect; board() had cleared it, which lets any
    // image pass. The words loaded below come from the same function and so have to arrive
    // unchanged.
    s.boards[0].io.dsp_image = bsim::hil::HilIoSettings::default_dsp_image();
    expect_passes(
        [](HilProfile& p) {
            std::vector<std::uint32_t> fw = bsim::hil::HilIoSettings::default_dsp_image();
            std::uint32_t a = board_words(static_cast<std::uint32_t>(fw.size()) + 1);
            bsim::hw_write32(a, 4 * static_cast<std::uint32_t>(fw.size()));
            for (std::size_t i = 0; i < fw.size(); ++i)
                bsim::hw_write32(a + 4 + 4 * static_cast<std::uint32_t>(i), fw[i]);
            // With the firmware start at a - 0x40, the offset 0x40 in the load call resolves to a,
            // where the length word is. The recorded pointer is checked against that address.
            zualvor_cfg_section->__cfg_slvfw_start = a - 0x40;
            // The flag must be set before an image is loaded by offset. With 0 the load ends in
            // fatal error 107, as the last entry of the fatal table shows.
            zualvor_cfg_section->__cfg_slv_boot_flag = 1;
            zudorvel_slave_dsp_appl_load(kBase, 0x30000040u);
            BOARD_CHECK(zudorvel_appl_ptr == a && engine(p).dsp().running());
            return 0;
        },
        s);
}

TEST(ZudorvelDsp, SemaphoresAndBlocks) {
    expect_passes([](HilProfile& p) {
        auto& dsp = engine(p).dsp();
        std::uint32_t v = 0x1234;
        BOARD_CHECK(zudorvel_slave_dsp_write(kBase, 2, 100, &v) == 0);
        dsp.hold_semaphore(2, true);
        std::uint32_t got = 0;
        // With the semaphore held on the other side the read returns 1 and leaves the caller's
        // variable as it was. A caller has to look at the result before using the data.
        BOARD_CHECK(zudorvel_slave_dsp_read(kBase, 2, 100, &got) == 1 && got == 0);
        BOARD_CHECK(dsp.read_semaphore(2) == ZUDORVEL_DSP_SEM_FREE); // released again
        dsp.hold_semaphore(2, false);
        BOARD_CHECK(zudorvel_slave_dsp_read(kBase, 2, 100, &got) == 0 && got == 0x1234);
        std::uint32_t block[3] = {7, 8, 9}, back[3] = {};
        BOARD_CHECK(zudorvel_slave_dsp_block_write(kBase, 5, 200, 3, block) == 0);
        // This read takes no semaphore number, unlike the block write before it, and so does not
        // depend on one being free.
        zudorvel_slave_dsp_block_read_di(kBase, 200, 3, back);
        BOARD_CHECK(back[0] == 7 && back[2] == 9);
        BOARD_CHECK(zudorvel_slave_dsp_signal_enable(kBase, 0x5) == 0);
        // Word 0 holds the enable mask with bit n - 1 for channel n. From 0x5, enabling channel 2
        // gives 0x7, and disabling channel 1 then gives 0x6, so the other bits have to survive
        // each call.
        BOARD_CHECK(zudorvel_slave_dsp_channel_enable(kBase, 2, 1) == 0 && dsp.shared(0) == 0x7);
        BOARD_CHECK(zudorvel_slave_dsp_channel_enable(kBase, 1, 0) == 0 && dsp.shared(0) == 0x6);
        std::uint32_t irq = 0xABC;
        zudorvel_slave_dsp_interrupt_set(kBase, &irq);
        // The interrupt word is the last of the 16384 shared words, at index 0x3FFF.
        BOARD_CHECK(dsp.shared(0x3FFF) == 0xABC);
        return 0;
    });
}

TEST(ZudorvelDsp, KnockAndWheelParametersArriveAsTiFloats) {
    expect_passes([](HilProfile& p) {
        zudorvel_slave_dsp_appl_load(kBase, image_of({1, 2}));
        auto& dsp = engine(p).dsp();
        const std::uint32_t p13[] = {13, 14}, number[] = {3, 4}, rate[] = {5, 6};
        const double p6[] = {1.5, -2.25}, p7[] = {0.001, 1e6}, p8[] = {-0.5, 3.0};
        // These two arrays are not const because the call limits their entries in place. Both
        // channels have a value out of range, one too high and one too low.
        double angles[] = {800.0, -5.0}, windows[] = {400.0, 10.0};
        zudorvel_slave_dsp_knock_init(kBase, 2, p13, p6, p7, p8, angles, windows, number, rate);
        // 800 is cut to 719.99, -5 is raised to 0 and a window of 400 is cut to 359. The caller's
        // arrays hold the limited values afterwards.
        BOARD_CHECK(angles[0] == 719.99 && angles[1] == 0.0 && windows[0] == 359.0);
        BOARD_CHECK(dsp.shared(9) == zualvor_conv32_ieee_to_ti(719.99f));
        const bsim::hil::KnockBlock& k1 = dsp.knock(1);
        BOARD_CHECK(k1.received && k1.p6 == 1.5f && k1.p7 == 0.001f && k1.p8 == -0.5f);
        BOARD_CHECK(k1.angle == 719.99f && k1.window == 359.0f);
        BOARD_CHECK(k1.rate == 5 && k1.number == 3 && k1.p13 == 13);
        BOARD_CHECK(dsp.knock(2).p6 == -2.25f && dsp.knock(2).angle == 0.0f);
        // The update applies the same limits as the set-up: -10 becomes 0 and 500 becomes 359. The
        // values are passed singly here, so the result is checked in the processor's block.
        BOARD_CHECK(zudorvel_slave_dsp_knock_update(kBase, 2, 1, 2, 3, 0, 0, 0, -10.0, 500.0) == 0);
        BOARD_CHECK(dsp.knock(2).angle == 0.0f && dsp.knock(2).window == 359.0f);
        BOARD_CHECK(zudorvel_slave_dsp_knock_noise(kBase, 2, 0.75) == 0);
        BOARD_CHECK(dsp.shared(3) == zualvor_conv32_ieee_to_ti(0.75f));
        const double p1[] = {2.5, 3.5, 4.5, 5.5}, v[] = {100.0, 50.0, -1.0, 0.0},
                     p2[] = {0.25, 0.5, 0.75, 1.25};
        const std::int32_t n[] = {2, 3, 4, 5};
        zudorvel_slave_dsp_wheel_init(kBase, p1, v, n, p2);
        BOARD_CHECK(dsp.wheel(1).received && dsp.wheel(1).p1 == 2.5f && dsp.wheel(1).p2 == 0.25f);
        // The frequency is the product of the two inputs divided by 2 pi: 2 * 100 = 200, and 200 *
        // 0.159155 is about 31.83. The factor is 1 / (2 pi).
        BOARD_CHECK(dsp.wheel(1).frequency == static_cast<float>(200 * 0.1591549430919));
        BOARD_CHECK(dsp.wheel(3).frequency == 0.0f); // never negative
        // The same formula serves the update: 10 * 2.0 = 20, times 0.159155, is about 3.18.
        BOARD_CHECK(zudorvel_slave_dsp_wheel_update(kBase, 4, 10, 1.0, 2.0, 3.0) == 0);
        BOARD_CHECK(dsp.wheel(4).frequency == static_cast<float>(20 * 0.1591549430919));
        return 0;
    });
}

TEST(ZudorvelDsp, SpeedCheckCadence) {
    expect_passes([](HilProfile& p) {
        zudorvel_slave_dsp_appl_load(kBase, image_of({1}));
        // Loading the image starts the processor, and the wait gives it virtual time to run before
        // its times are read.
        wait_virtual(300e-6);
        double t[3] = {-1, -1, -1};
        zudorvel_slave_dsp_speedchk(kBase, &t[0], &t[1], &t[2]); // counter 1000: checks
        BOARD_CHECK(near(t[0], 100.0, 1e-9) && near(t[1], 60.0, 1e-9) && near(t[2], 15.0, 1e-9));
        wait_virtual(300e-6);
        // -1 marks the variables as untouched, since calls that do not check leave them alone.
        t[0] = t[1] = t[2] = -1;
        // After a check, 1000 calls pass without one and the next call checks again. The loop
        // covers those 1000, and the single call after it is the one that delivers values.
        for (int i = 0; i < 1000; ++i)
            zudorvel_slave_dsp_speedchk(kBase, &t[0], &t[1], &t[2]);
        BOARD_CHECK(t[0] == -1 && t[1] == -1 && t[2] == -1);
        zudorvel_slave_dsp_speedchk(kBase, &t[0], &t[1], &t[2]);
        BOARD_CHECK(near(t[0], 100.0, 1e-9));
        // A busy semaphore: the next call tries again.
        zudorvel_pp[kSlot]->countDorvel = 1000;
        // The counter was set to 1000 to make a check due at once. As the semaphore is busy the
        // counter has to stay at 1000; starting it over would put off the next attempt by another
        // 1000 calls.
        engine(p).dsp().hold_semaphore(8, true);
        zudorvel_slave_dsp_speedchk(kBase, &t[0], &t[1], &t[2]);
        BOARD_CHECK(zudorvel_pp[kSlot]->countDorvel == 1000);
        return 0;
    });
}

TEST(ZudorvelDsp, TiFloatDecoderAgreesWithTheLibrary) {
    // Runs in the test process without a board, as both functions are plain conversions. The
    // values cover zero, both signs, whole powers of two and fractions, and the comparison is
    // exact because no bits may be lost.
    for (float f : {1.0f, -1.0f, 0.0f, 719.99f, 2.5e-3f, -3.75f, 1e6f, -2.0f, 0.5f}) {
        EXPECT_EQ(bsim::hil::ti_float_value(zualvor_conv32_ieee_to_ti(f)), static_cast<double>(f))
            << f;
    }
}

// ----------------------------------------------------------- fatal errors

struct FatalCase {
    // Goes into the failure output, as the cases share one test and would otherwise be hard to
    // tell apart.
    const char* what;
    bool extended;
    bsim::hil::IoFault fault;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They work
    // with kBase and the helpers at namespace scope and take no profile.
    int (*body)();
    const char* message;
};

const FatalCase kFatal[] = {
    {"timing output mode on an old board", false, bsim::hil::IoFault::None,
     [] {
         // Mode 1 is what the older board refuses; the mode setter test shows that mode 0 is
         // accepted there.
         zudorvel_timing_out_mode_set(kBase, 1, 1, 1);
         return 0;
     },
     "5/106 zudorvel_timing_out_mode_set(0x30): ZuDorvel board rev. 4 or higher required!"},
    {"timing input mode on an old board", false, bsim::hil::IoFault::None,
     [] {
         zudorvel_timing_in_mode_set(kBase, 1, 1, 2);
         return 0;
     },
     "5/106 zudorvel_timing_in_mode_set(0x30): ZuDorvel board rev. 4 or higher required!"},
    {"event window 15 on an old board", false, bsim::hil::IoFault::None,
     [] {
         zudorvel_event_window_set(kBase, 15, 0.0, 1.0);
         return 0;
     },
     "5/106 zudorvel_event_window_set(0x30): ZuDorvel board rev. 4 or higher required!"},
    {"injection mode 2 on an old board", false, bsim::hil::IoFault::None,
     [] {
         zudorvel_inj_capture_mode_set(kBase, 0, 2, 1);
         return 0;
     },
     "5/106 zudorvel_inj_capture_mode_set(0x30): ZuDorvel board rev. 4 or higher required!"},
    {"ignition mode 3 on an old board", false, bsim::hil::IoFault::None,
     [] {
         zudorvel_ign_capture_mode_set(kBase, 0, 3, 1);
         return 0;
     },
     "5/106 zudorvel_ign_capture_mode_set(0x30): ZuDorvel board rev. 4 or higher required!"},
    {"aux 2 mode 2 on an old board", false, bsim::hil::IoFault::None,
     [] {
         zudorvel_aux2_capture_mode_set(kBase, 0, 2, 1);
         return 0;
     },
     "5/106 zudorvel_aux2_capture_mode_set(0x30): ZuDorvel board rev. 4 or higher required!"},
    {"position while running", true, bsim::hil::IoFault::None,
     [] {
         // The start has to come first, since the running unit is what makes the write fail. The
         // four cases after this one follow the same pattern.
         zudorvel_apu_start(kBase);
         zudorvel_apu_position_write(kBase, 1.0);
         return 0;
     },
     "5/102 zudorvel_apu_position_write(0x30): No access while APU is running!"},
    {"crank table while running", true, bsim::hil::IoFault::None,
     [] {
         zudorvel_apu_start(kBase);
         zudorvel_crank_table_load(kBase, 1, board_words(8192));
         return 0;
     },
     "5/102 zudorvel_crank_table_load(0x30): No access while APU is running!"},
    {"cam table while running", true, bsim::hil::IoFault::None,
     [] {
         zudorvel_apu_start(kBase);
         zudorvel_cam_table_load(kBase, 1, 1, board_words(8192));
         return 0;
     },
     "5/102 zudorvel_cam_table_load(0x30): No access while APU is running!"},
    {"window while running", true, bsim::hil::IoFault::None,
     [] {
         zudorvel_apu_start(kBase);
         zudorvel_event_window_set(kBase, 1, 0.0, 1.0);
         return 0;
     },
     "5/102 zudorvel_event_window_set(0x30): No access while APU is running!"},
    {"interrupt positions while running", true, bsim::hil::IoFault::None,
     [] {
         zudorvel_apu_start(kBase);
         const double a[] = {1.0};
         zudorvel_int_position_set(kBase, 1, 1, a);
         return 0;
     },
     "5/102 zudorvel_int_position_set(0x30): No access while APU is running!"},
    {"crank table read-back", true, bsim::hil::IoFault::TableReadback,
     [] {
         // The table words are left unset because the simulated fault spoils the read-back
         // whatever was written.
         zudorvel_crank_table_load(kBase, 1, board_words(8192));
         return 0;
     },
     "5/101 zudorvel_crank_table_load(0x30): Memory access error!"},
    {"cam table read-back", true, bsim::hil::IoFault::TableReadback,
     [] {
         zudorvel_cam_table_load(kBase, 2, 3, board_words(8192));
         return 0;
     },
     "5/101 zudorvel_cam_table_load()(0x30): Memory access error!"},
    {"window read-back", true, bsim::hil::IoFault::WindowReadback,
     [] {
         zudorvel_event_window_set(kBase, 2, 0.0, 1.0);
         return 0;
     },
     "5/101 zudorvel_event_window_set(0x30): Memory access error!"},
    {"interrupt position read-back", true, bsim::hil::IoFault::IntposReadback,
     [] {
         const double a[] = {3.0};
         zudorvel_int_position_set(kBase, 8, 1, a);
         return 0;
     },
     "5/101 zudorvel_int_position_set(0x30): Memory access error!"},
    {"signal processor on an empty slot", true, bsim::hil::IoFault::None,
     [] {
         // The system has a board in slot 3 only, so slot 9 is empty. The message names the slot
         // addressed, 0x90, and not the board that was initialised.
         zudorvel_slave_dsp_appl_load(sertest::hil_base(9), image_of({1}));
         return 0;
     },
     "5/100 zudorvel_slave_dsp_appl_load(0x90): Board not found!"},
    {"signal processor load read-back", true, bsim::hil::IoFault::DspLoadError,
     [] {
         // Seven words, so that the offset #5 named in the message lies inside the image.
         zudorvel_slave_dsp_appl_load(kBase, image_of({1, 2, 3, 4, 5, 6, 7}));
         return 0;
     },
     "5/103 zudorvel_slave_dsp_appl_load(0x30): Load error at offset #5!"},
    {"signal processor image too long", true, bsim::hil::IoFault::None,
     [] {
         // Two words are allocated although the length claims 16383. That is enough because the
         // loader refuses the length before it copies. The message names offset 16382, the last
         // one such an image would use.
         std::uint32_t a = board_words(2);
         bsim::hw_write32(a, 4 * 16383);
         zudorvel_slave_dsp_appl_load(kBase, a);
         return 0;
     },
     "5/103 zudorvel_slave_dsp_appl_load(0x30): Load error at offset #16382!"},
    {"signal processor silent", true, bsim::hil::IoFault::DspNoAnswer,
     [] {
         zudorvel_slave_dsp_appl_load(kBase, image_of({1}));
         return 0;
     },
     "5/104 zudorvel_slave_dsp_appl_load(0x30): slave-DSP is not responding!"},
    {"knock set-up, semaphores held", true, bsim::hil::IoFault::DspSemaphoresHeld,
     [] {
         // One-element arrays match the channel count of 1. The same arrays serve several
         // parameters, since the call ends at the held semaphores whatever the values are.
         const std::uint32_t u[] = {1};
         const double d[] = {1.0};
         double a[] = {1.0}, w[] = {1.0};
         zudorvel_slave_dsp_knock_init(kBase, 1, u, d, d, d, a, w, u, u);
         return 0;
     },
     "5/104 zudorvel_slave_dsp_knock_init(0x30): slave-DSP is not responding!"},
    {"wheel set-up, semaphores held", true, bsim::hil::IoFault::DspSemaphoresHeld,
     [] {
         // The wheel set-up takes no count and handles four wheels, so each array needs four
         // entries.
         const double d[] = {1, 1, 1, 1};
         const std::int32_t n[] = {1, 1, 1, 1};
         zudorvel_slave_dsp_wheel_init(kBase, d, d, n, d);
         return 0;
     },
     "5/104 zudorvel_slave_dsp_wheel_init(0x30): slave-DSP is not responding!"},
    {"slave load acknowledged", true, bsim::hil::IoFault::None,
     [] {
         // Clearing the flag is what causes the error: the address is a firmware offset, and the
         // load refuses it once the flag is 0.
         zualvor_cfg_section->__cfg_slv_boot_flag = 0;
         zudorvel_slave_dsp_appl_load(kBase, 0x30000000u);
         return 0;
     },
     "5/107 zudorvel_slave_dsp_appl_load(0x30): slave-load has already been acknowledged!"},
};

TEST(ZudorvelEngine, EveryFatalErrorPostsItsTextAndEndsTheProgram) {
    for (const FatalCase& c : kFatal) {
        HilSystem s = board(c.extended);
        s.boards[0].io.fault = c.fault;
        // Copied to a local so that the lambda holds the function pointer itself and no reference
        // to the table entry.
        auto body = c.body;
        auto out = sertest::run(
            [body](HilProfile&) {
                zudorvel_init(kBase);
                // A body that returns would end with status 100. The fatal error ends the program
                // with status 1, so the status tells whether the call came back.
                return body() + 100;
            },
            s, 30.0);
        ASSERT_EQ(out.reason, bsim::BoardStop::Exit) << c.what << ": " << out.error;
        EXPECT_EQ(out.status, 1) << c.what;
        EXPECT_TRUE(sertest::has_message(out, c.message)) << c.what;
    }
}

TEST(ZudorvelEngine, TooLongImageCopiesNothing) {
    auto out = sertest::run(
        [](HilProfile& p) {
            zudorvel_init(kBase);
            // Static because the exit handler takes no arguments and captures nothing, yet needs
            // the processor after the load has ended the program.
            static bsim::hil::SlaveDsp* dsp;
            dsp = &p.board(0)->engine().dsp();
            // Registered before the load, which does not return. The handler runs while the board
            // is still there and reports through a message, as the board program has no other way
            // left to pass on the result.
            brt::atexit([] {
                bool intact = dsp->shared(0) == 0 && dsp->shared(16382) == 0x1234;
                msg_info_printf(0, 77, "shared memory %s", intact ? "intact" : "overwritten");
            });
            std::uint32_t a = board_words(3);
            bsim::hw_write32(a, 4 * 16383);
            // This word would land at offset 0 if the loader copied anything, and the handler
            // expects 0 there.
            bsim::hw_write32(a + 4, 0x77);
            std::uint32_t w = 0x1234;
            // Marks the last offset the image would cover. The mark at 16382 and the zero at 0
            // together show that neither end was written.
            zudorvel_slave_dsp_write_direct(kBase, 16382, &w);
            zudorvel_slave_dsp_appl_load(kBase, a);
            return 0;
        },
        board(), 30.0);
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(sertest::has_message(out, "Load error at offset #16382!"));
    EXPECT_TRUE(sertest::has_message(out, "shared memory intact"));
}

} // namespace
