// The controller board's analog and digital I/O and its incremental
// encoders against the simulated converters, port, temperature sensor and
// encoder counters.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "bremic/bremic_boot.h"
#include "bremic/bremic_io.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "zubremic_cfg.h"
#include "zubremic_inc.h"
#include "zubremic_init.h"
#include "zubremic_io.h"
#include "zubremic_startup.h"
#include "zumsg.h"

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;
using bsim::bremic::IoBoard;

IoBoard* io() {
    return bsim::bremic::active_bremic_profile()->io();
}

// Runs a test body on the simulated board, with zubremic_init() called first so that the body
// finds the converters, port and encoder counters initialised. The body's return value comes back
// as the outcome's status: 42 means that it reached its end, and a smaller number names the check
// that failed. Values passed to report() come back in the outcome's words.
Outcome on_board(std::function<int()> body) {
    RunSpec spec;
    spec.time_limit = 30.0;
    spec.poll_step_cycles = 16;
    // The entry lambda captures nothing, so it reaches the body through this static. Each call
    // overwrites it, which means that a body must not call on_board() itself.
    static std::function<int()> g_body;
    g_body = std::move(body);
    return bremic_test::run(
        [] {
            zubremic_init();
            return g_body();
        },
        spec, zubremic_system_reset);
}

// Keeps the four select fields in the upper byte and drops the busy flags in the lower one, which
// would otherwise make the comparisons depend on whether a conversion is running.
std::uint16_t adcctrl() {
    return bsim::hw_read16(ZUBREMIC_ADC_CTRL_REG) & 0xFF00;
}

TEST(ZubremicIo, Multiplexers) {
    Outcome o = on_board([] {
        zubremic_adc_mux_all(1, 5, 9, 13); // all fields 0
        // Channel 6 is the second of the four channels 5 to 8 on converter 2, so its field takes
        // the value 1 at bits 10 and 11, which gives 0x0400.
        zubremic_adc_mux(6);
        if (adcctrl() != 0x0400)
            return 1; // seladc2 = 1
        // Channels 17 and 0 do not belong to a multiplexer, so both calls must leave the 0x0400
        // from before in place.
        zubremic_adc_mux(17);
        zubremic_adc_mux(0);
        if (adcctrl() != 0x0400)
            return 2;
        // The last channel of each group puts 3 into all four fields (0xFF00). In the next call a
        // 0 means "leave this field alone", so just the lowest field changes, from 3 to 1, and the
        // upper byte becomes 0xFD.
        zubremic_adc_mux_all(4, 8, 12, 16);
        zubremic_adc_mux_all(2, 0, 12, 0);
        // seladc1 = 1, seladc3 = 3, seladc2 and seladc4 kept at 3.
        report(0, adcctrl());
        return adcctrl() == 0xFD00 ? 42 : 3;
    });
    EXPECT_EQ(o.status, 42) << std::hex << o.words[0];
}

// The bit-field view of the ADC control register names the same bits on the
// little-endian and the big-endian build: each word sets exactly one field.
TEST(ZubremicIo, ControlRegisterFieldsSitOnTheirBits) {
    // The select fields take two bits each from bit 8 upwards, the busy flags one bit each from
    // bit 0. In the last row 0xE5 is 11 10 01 01 in binary, read from seladc4 down to seladc1 as
    // 3, 2, 1, 1, and 0xA5 sets the flags of converters 1, 3, 6 and 8.
    struct Case {
        std::uint16_t word;
        std::uint32_t sel[4];  // seladc1..4
        std::uint32_t busy[8]; // busyadc1..8
    } cases[] = {
        {0x0100, {1, 0, 0, 0}, {}},
        {0x0200, {2, 0, 0, 0}, {}},
        {0x0C00, {0, 3, 0, 0}, {}},
        {0x2000, {0, 0, 2, 0}, {}},
        {0x4000, {0, 0, 0, 1}, {}},
        {0x0001, {}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {0x0002, {}, {0, 1, 0, 0, 0, 0, 0, 0}},
        {0x0010, {}, {0, 0, 0, 0, 1, 0, 0, 0}},
        {0x0080, {}, {0, 0, 0, 0, 0, 0, 0, 1}},
        {0xE5A5, {1, 1, 2, 3}, {1, 0, 1, 0, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        zubremic_adcctrl_reg r;
        r._adcctrl_reg = c.word;
        const auto& b = r._adcctrl_bit;
        const std::uint32_t sel[4] = {b.seladc1, b.seladc2, b.seladc3, b.seladc4};
        const std::uint32_t busy[8] = {b.busyadc1, b.busyadc2, b.busyadc3, b.busyadc4,
                                       b.busyadc5, b.busyadc6, b.busyadc7, b.busyadc8};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sel[i], c.sel[i]) << std::hex << c.word << ": seladc" << i + 1;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(busy[i], c.busy[i]) << std::hex << c.word << ": busyadc" << i + 1;
        // And back: the fields written one by one give the word.
        zubremic_adcctrl_reg w;
        // The fields are written one at a time into the same storage, so the word needs a defined
        // value before the first of these writes.
        w._adcctrl_reg = 0;
        // The masks match the field widths, two bits for a select field and one for a busy flag,
        // so they leave every value in the table unchanged.
        w._adcctrl_bit.seladc1 = c.sel[0] & 3;
        w._adcctrl_bit.seladc2 = c.sel[1] & 3;
        w._adcctrl_bit.seladc3 = c.sel[2] & 3;
        w._adcctrl_bit.seladc4 = c.sel[3] & 3;
        w._adcctrl_bit.busyadc1 = c.busy[0] & 1;
        w._adcctrl_bit.busyadc2 = c.busy[1] & 1;
        w._adcctrl_bit.busyadc3 = c.busy[2] & 1;
        w._adcctrl_bit.busyadc4 = c.busy[3] & 1;
        w._adcctrl_bit.busyadc5 = c.busy[4] & 1;
        w._adcctrl_bit.busyadc6 = c.busy[5] & 1;
        w._adcctrl_bit.busyadc7 = c.busy[6] & 1;
        w._adcctrl_bit.busyadc8 = c.busy[7] & 1;
        EXPECT_EQ(w._adcctrl_reg, c.word) << std::hex << c.word;
    }
}

TEST(ZubremicIo, ReadingAndScaling) {
    // A raw value is scaled by 2^-15, so 0x8000 gives -1.0 and 0x4000 gives 0.5. Channels 17 to 20
    // have 12-bit converters that lose the low four bits: 0x7FFF is read as 0x7FF0, and 0xFFFF
    // (-1) as 0xFFF0, which is -16.
    struct Case {
        std::uint32_t channel;
        std::int16_t raw;
        double want;
    } cases[] = {
        {1, static_cast<std::int16_t>(0x8000), -1.0},
        {1, 0x7FFF, 0.999969482421875},
        {17, 0x7FFF, 0x7FF0 * 3.0517578125e-5},
        {20, static_cast<std::int16_t>(0xFFFF), -16 * 3.0517578125e-5},
        {7, 0x4000, 0.5},
    };
    for (const Case& c : cases) {
        // Static so that the body can use the case without capturing it. The assignment below
        // refreshes it on every pass, because a static's initialiser would run just once.
        static Case g;
        g = c;
        Outcome o = on_board([] {
            io()->set_adc(g.channel, g.raw);
            // Channels 1 to 16 share four converters and must be selected first; 17 to 20 have a
            // converter each and need no selection.
            if (g.channel <= 16)
                zubremic_adc_mux(g.channel);
            // The table turns the channel number into the start mask of its converter, one bit per
            // converter.
            zubremic_adc_delayed_start(zubremic_adc_chan1[g.channel]);
            double v = zubremic_adc_read_ch(g.channel);
            // Exact comparison is sound here: multiplying a 16-bit integer by a power of two does
            // not round in a double.
            return v == g.want ? 42 : 1;
        });
        EXPECT_EQ(o.status, 42) << c.channel;
    }
    Outcome o = on_board([] {
        // Every channel gets its own value, so a swapped result shows up. Multiples of 0x100 have
        // their low four bits clear and therefore survive the 12-bit converters unchanged.
        for (std::uint32_t ch : {1u, 5u, 9u, 13u, 17u, 18u, 19u, 20u})
            io()->set_adc(ch, static_cast<std::int16_t>(ch * 0x100));
        zubremic_adc_mux_all(1, 5, 9, 13);
        zubremic_adc_start(0xFF);
        double v[8];
        zubremic_adc_read_all(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
        const std::uint32_t chans[8] = {1, 5, 9, 13, 17, 18, 19, 20};
        // The status 10 + i tells which of the eight results was wrong.
        for (int i = 0; i < 8; ++i)
            if (v[i] != chans[i] * 0x100 * 3.0517578125e-5)
                return 10 + i;
        // Bits 2 and 3 start converters 3 and 4 and leave the others with their earlier results.
        zubremic_adc_start(0x0C);
        double a = 0, b = 0;
        zubremic_adc_read2(3, &a, &b); // converters 3 and 4: channels 9 and 13
        if (a != 9 * 0x100 * 3.0517578125e-5 || b != 13 * 0x100 * 3.0517578125e-5)
            return 2;
        // Converter 5 was not part of the second start, so this reads the result that the start of
        // all eight left for channel 17.
        if (zubremic_adc_read_conv(5) != 17 * 0x100 * 3.0517578125e-5)
            return 3;
        // Arguments outside the ranges: 0.0, nothing touched.
        zubremic_adc_read2(2, &a, &b);
        // The variables a and b held the results of channels 9 and 13, so finding 0.0 in them
        // shows that the refused pair read overwrites its outputs. Channel 21 and converter 9 lie
        // just past the end of their ranges.
        if (zubremic_adc_read_ch(0) != 0.0 || zubremic_adc_read_ch(21) != 0.0 ||
            zubremic_adc_read_conv(9) != 0.0 || a != 0.0 || b != 0.0)
            return 4;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicIo, MultiplexedScanKeepsItsSpacing) {
    Outcome o = on_board([] {
        for (std::uint32_t ch = 5; ch <= 8; ++ch)
            io()->set_adc(ch, static_cast<std::int16_t>(ch * 1000));
        // The event log may already hold entries from before the scan; remembering its length lets
        // the checks below start at the scan's first event.
        std::size_t first = io()->adc_events().size();
        // All four channels belong to converter 2. The order is deliberately not ascending, so the
        // results must follow the request and not the channel number.
        const std::uint32_t chans[4] = {8, 5, 7, 6};
        double v[4];
        zubremic_adc_read_mux(chans, 4, v);
        for (int i = 0; i < 4; ++i)
            if (v[i] != chans[i] * 1000 * 3.0517578125e-5)
                return 1 + i;
        // Switch, 2 us, start; then each switch before the running conversion
        // is read and the next start follows the read.
        const auto& e = io()->adc_events();
        std::vector<IoBoard::Event> ev(e.begin() + static_cast<long>(first), e.end());
        // Four channels give four pairs of events, a multiplexer switch at each even index and a
        // conversion start at the odd index after it.
        if (ev.size() < 8 || ev[0].start || !ev[1].start || ev[1].channel != 8)
            return 10;
        // Event times are in bus cycles, 66 to the microsecond, so the allowed gap of 2.0 to 2.5
        // us is 132 to 165 cycles.
        double gap = (ev[1].at - ev[0].at) / 66.0; // us at 66 MHz
        report(0, static_cast<std::uint32_t>(gap * 1000));
        if (gap < 2.0 || gap > 2.5)
            return 11;
        // Here i is the switch and i + 1 its start, so i / 2 is the position in the request: i = 2
        // belongs to chans[1], channel 5.
        for (std::size_t i = 2; i + 1 < ev.size(); i += 2) {
            if (ev[i].start || !ev[i + 1].start || ev[i + 1].channel != chans[i / 2])
                return 12;
            // This compares one start with the previous start, not with the switch between them,
            // because the switch may come while the earlier conversion is still running.
            if (ev[i + 1].at - ev[i - 1].at < 66)
                return 13; // the read waited for the conversion (1 us)
        }
        const std::uint32_t mixed[2] = {5, 9};
        // A scaled reading lies between -1.0 and 1.0, so 7.0 can remain only if the refused scan
        // wrote nothing.
        v[0] = v[1] = 7.0;
        zubremic_adc_read_mux(mixed, 2, v); // another converter's channel: refused
        return v[0] == 7.0 && v[1] == 7.0 ? 42 : 14;
    });
    EXPECT_EQ(o.status, 42) << o.words[0];
}

TEST(ZubremicIo, DacCodingStrobeResetAndLoop) {
    // The code is the value times 32768 plus 0x8000, limited to 16 bits: 0.5 gives 0x4000 + 0x8000
    // = 0xC000, and -1.0 gives 0. Values beyond the range stop at its ends, and NaN must yield
    // 0x0000.
    struct Case {
        double value;
        std::uint16_t code;
    } cases[] = {
        {2.0, 0xFFFF}, {0.999969482422, 0xFFFF}, {0.0, 0x8000}, {-1.0, 0x0000}, {-5.0, 0x0000},
        {0.5, 0xC000}, {-0.5, 0x4000},           {NAN, 0x0000}};
    for (const Case& c : cases)
        EXPECT_EQ(zubremic_dac_code(c.value), c.code) << c.value;
    Outcome o = on_board([] {
        zubremic_dac_init(0); // immediate update
        zubremic_dac_write(1, 2.0);
        zubremic_dac_write(2, -1.0);
        // The register index counts half-words and the output index counts channels. Channels sit
        // in pairs with the odd one in the low half, so channel 1 is register 1 and channel 2 is
        // register 0.
        if (io()->dac_register(1) != 0xFFFF || io()->dac_register(0) != 0x0000 ||
            io()->dac_output(1) != 0xFFFF)
            return 1;
        zubremic_dac_write2(3, 0.5, -0.5); // channel 3 low half (register 3), 4 high half
        if (io()->dac_register(3) != 0xC000 || io()->dac_register(2) != 0x4000)
            return 2;
        zubremic_dac_write(9, 0.5); // refused
        zubremic_dac_init(1);       // update on the strobe, all outputs 0.0
        if (io()->dac_output(1) != 0x8000 || !(bsim::hw_read16(ZUBREMIC_IO_MODE_REG) & 0x80))
            return 3;
        // In strobe mode a write stops at the register. The output must stay at 0x8000 until the
        // strobe, then become 0x2000 + 0x8000 = 0xA000 for 0.25.
        zubremic_dac_write(5, 0.25);
        if (io()->dac_output(5) != 0x8000)
            return 4;
        zubremic_dac_strobe();
        if (io()->dac_output(5) != 0xA000)
            return 5;
        // The reset has to act on the outputs directly, with no strobe after it.
        zubremic_dac_reset();
        if (io()->dac_output(5) != 0x8000)
            return 6;
        zubremic_dac_init(1);
        // DAC 6 looped to ADC channel 18 (a 12-bit converter).
        io()->loop_dac(6, 18);
        // The value -0.375 is -12288 steps, or 0xD000, whose low four bits are zero. The 12-bit
        // converter therefore returns it without loss and the comparison below can be exact.
        zubremic_dac_write(6, -0.375);
        zubremic_dac_strobe();
        zubremic_adc_start(zubremic_adc_chan1[18]);
        double v = zubremic_adc_read_ch(18);
        report(0, static_cast<std::uint32_t>(v * 1e6));
        return v == -0.375 ? 42 : 7;
    });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicIo, BitIo) {
    Outcome o = on_board([] {
        io()->set_inputs(0xAABBCCDD);
        zubremic_bit_io_init(0x5); // bytes 0 and 2 drive
        if ((bsim::hw_read16(ZUBREMIC_IO_CTRL_REG) & 0x0F00) != 0x0500 || io()->port_latch() != 0)
            return 1;
        // The read mixes both sources: bytes 0 and 2 (0x44, 0x22) come from the latch because they
        // drive, bytes 1 and 3 (0xCC, 0xAA) from the inputs.
        zubremic_bit_io_write(0x11223344);
        if (zubremic_bit_io_read() != 0xAA22CC44)
            return 2;
        // Setting works on the value read, 0xAA22CC44, and leaves 0xAAFFCCF4 in the latch;
        // clearing bit 2 then gives 0xAAFFCCF0. The 0x11 and 0x33 written earlier to the input
        // bytes are replaced by the input levels on the way.
        zubremic_bit_io_set(0x00FF00F0);
        zubremic_bit_io_clear(0x00000004);
        report(0, io()->port_latch());
        // Set and clear write back what the port reads (inputs included).
        return io()->port_latch() == 0xAAFFCCF0 ? 42 : 3;
    });
    EXPECT_EQ(o.status, 42) << std::hex << o.words[0];
}

TEST(ZubremicIo, Temperature) {
    Outcome o = on_board([] {
        io()->set_temperature(-7);
        // A value the sensor is not set to, so that -7 in the end must come from the measurement.
        int t = 99;
        int r = zubremic_cpu_temp_read(&t);
        int ones = 0, twos = 0;
        // The read does not block: it returns 1, then 2, while the measurement passes through its
        // two phases, and 0 once the temperature is stored. Polling lets simulated time go on
        // between the calls; without it the loop would depend on the call itself to advance the
        // clock.
        while (r == 1) {
            ++ones;
            bsim::poll();
            r = zubremic_cpu_temp_read(&t);
        }
        while (r == 2) {
            ++twos;
            bsim::poll();
            r = zubremic_cpu_temp_read(&t);
        }
        // At least two passes in each phase are required, which shows that the call returns to its
        // caller in the middle of a phase.
        if (ones < 2 || twos < 2 || r != 0 || t != -7 || zubremic_ppc_temperature != -7)
            return 1;
        if (zubremic_cpu_temp_read(&t) != 1) // a new measurement
            return 2;
        // The call above has already begun a measurement when the sensor changes to 55. The
        // blocking function must still deliver the new temperature, and store it in the
        // configuration section as well.
        io()->set_temperature(55);
        if (zubremic_cpu_temperature() != 55 || zubremic_cfg_section->__cfg_cpu_temp != 55)
            return 3;
        // A sensor that never finishes: the measurement gives up after 1 s,
        // says so and keeps the last temperature stored.
        io()->set_temperature_stuck(true);
        // Taken before the failing call, so that exactly one new message can be demanded after it.
        const std::uint32_t messages = msg_descriptor->msg_counter;
        std::uint64_t before = bsim::bus_cycles();
        if (zubremic_cpu_temperature() != ZUBREMIC_CPU_TEMP_FAILED)
            return 4;
        if (msg_descriptor->msg_counter != messages + 1 || zubremic_ppc_temperature != 55 ||
            zubremic_cfg_section->__cfg_cpu_temp != 55)
            return 6;
        double s = static_cast<double>(bsim::bus_cycles() - before) / 66e6;
        report(0, static_cast<std::uint32_t>(s * 1000));
        return s >= 1.0 && s < 1.2 ? 42 : 5;
    });
    EXPECT_EQ(o.status, 42) << o.words[0];
}

// ---- encoders

TEST(ZubremicInc, DigitalPositions) {
    // Four counts make one line. Subdivision 0 keeps single counts, 7 rounds down to half lines
    // and 8 to whole lines: 7 counts are 1.75 lines and give 1.5 at subdivision 7, while 6 counts
    // give 1.0 at 8.
    struct Case {
        const char* what;
        std::int32_t counts;
        std::uint32_t subdiv;
        double want;
    } cases[] = {
        {"4 counts", 4, 0, 1.0},      {"-4 counts", -4, 0, -1.0},   {"6 counts", 6, 0, 1.5},
        {"6 counts at 8", 6, 8, 1.0}, {"7 counts at 7", 7, 7, 1.5},
    };
    for (const Case& c : cases) {
        static Case g;
        g = c;
        Outcome o = on_board([] {
            io()->move_digital(3, g.counts);
            double p = zubremic_inc_position_read(3, g.subdiv);
            report(0, static_cast<std::uint32_t>(p * 1000));
            return p == g.want ? 42 : 1;
        });
        EXPECT_EQ(o.status, 42) << c.what << " " << static_cast<std::int32_t>(o.words[0]);
    }
    Outcome o = on_board([] {
        // The counter has 24 bits, so this large forward move ends at the pattern of -4 and must
        // be read with its sign, as -1.0 lines.
        io()->move_digital(1, 0xFFFFFC);
        if (zubremic_inc_position_read(1, 0) != -1.0 || zubremic_inc_counter_read(1).high != -4)
            return 1;
        // Writing the counter also moves the reference for deltas: the next delta is the 4 counts
        // since the write, 1.0, and not the full 14. Each delta read moves the reference again, so
        // a second one returns 0.
        zubremic_inc_counter_write(1, 10);
        io()->move_digital(1, 4);
        if (zubremic_inc_delta_position_read(1, 0) != 1.0 || zubremic_inc_delta_position_read(1, 0))
            return 2;
        // Across the 24-bit counter's wrap.
        zubremic_inc_counter_write(2, 0x7FFFFE);
        // The result is dropped; the call leaves the reference at 0x7FFFFE. Eight counts on, the
        // counter stands at 0x800006, a negative number in 24 bits, yet the difference must still
        // be 2.0 lines.
        zubremic_inc_delta_position_read(2, 0);
        io()->move_digital(2, 8);
        if (zubremic_inc_delta_position_read(2, 0) != 2.0)
            return 3;
        zubremic_inc_position_write(4, 0, -2.5);
        if (io()->digital_count(4) != -10 || zubremic_inc_position_read(4, 0) != -2.5)
            return 4;
        zubremic_inc_counter_clear(4);
        if (io()->digital_count(4) != 0)
            return 5;
        // A position beyond the word saturates as the board converts it: the
        // counter takes the low 24 bits of 0x7FFFFFFF counts.
        zubremic_inc_position_write(4, 0, 1e12);
        // The low 24 bits are 0xFFFFFF, which the signed counter shows as -1.
        if (io()->digital_count(4) != -1)
            return 7;
        // Rejected arguments.
        zubremic_inc_counter_clear(8);
        if (zubremic_inc_position_read(0, 0) != 0.0 || zubremic_inc_position_read(1, 12) != 0.0 ||
            zubremic_inc_delta_position_read(9, 0) != 0.0)
            return 6;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicInc, IndexAndResetOnIndex) {
    Outcome o = on_board([] {
        zubremic_inc_set_idxmode(2, 1);
        if (!(bsim::hw_read16(ZUBREMIC_IO_MODE_REG) & 0x8000))
            return 1;
        // The delta reference is set to 40 on purpose. If the index reset did not move it to 0 as
        // well, the 12 counts after the pulse would be reported as (12 - 40) / 4 = -7.0 lines
        // instead of 3.0.
        zubremic_inc_counter_write(2, 40);
        zubremic_inc_delta_position_read(2, 0);
        io()->move_digital(2, 8);
        io()->index_pulse(2);
        if (io()->digital_count(2) != 0)
            return 2; // the counter was reset by the index
        io()->move_digital(2, 12);
        // Relative to 0 after the index.
        if (zubremic_inc_delta_position_read(2, 0) != 3.0)
            return 3;
        if (zubremic_inc_index_read(2, 1) != 1 || zubremic_inc_index_read(2, 1) != 0)
            return 4; // once per pulse
        if (zubremic_inc_index_read(5, 0) != 0)
            return 5;
        io()->index_pulse(5);
        // The register bit is tested first, and || keeps that order, so reading the index through
        // the module cannot have changed it beforehand.
        if ((bsim::hw_read32(0x10000020) & (1u << 19)) == 0 || zubremic_inc_index_read(5, 0) != 1)
            return 6;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicInc, AnalogInterfaceModes) {
    // Channels 6 and 7 share one interface, so initialising either sets the mode of both and the
    // last call decides. Mode 3 on channel 6 leaves channel 7 in mode 1, and mode 0 on either
    // returns both to 0.
    struct Case {
        const char* what;
        std::uint32_t steps[3][2]; // (channel, mode), channel 0 ends
        std::uint32_t ch6, ch7;
    } cases[] = {
        {"init(6, 1)", {{6, 1}, {0, 0}}, 1, 1},
        {"init(6, 3)", {{6, 3}, {0, 0}}, 3, 1},
        {"init(6, 3), init(7, 0)", {{6, 3}, {7, 0}, {0, 0}}, 0, 0},
        {"init(6, 0), init(7, 1)", {{6, 0}, {7, 1}, {0, 0}}, 1, 1},
        {"init(8, 1) changes nothing", {{8, 1}, {0, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        static Case g;
        g = c;
        Outcome o = on_board([] {
            for (auto& s : g.steps) {
                // No case uses more than two of the three steps, so the loop meets a channel 0
                // before the table ends.
                if (s[0] == 0)
                    break;
                zubremic_inc_init(s[0], s[1]);
            }
            report(0, zubremic_inc_ch6_mode);
            report(1, zubremic_inc_ch7_mode);
            return 42;
        });
        EXPECT_EQ(o.status, 42) << c.what;
        EXPECT_EQ(o.words[0], c.ch6) << c.what;
        EXPECT_EQ(o.words[1], c.ch7) << c.what;
    }
}

TEST(ZubremicInc, AnalogCountersFineCountAndIndex) {
    Outcome o = on_board([] {
        // Channel 6 in the 32-bit counter as 24 bits, channel 7 in the 16-bit one.
        zubremic_inc_init(6, 3);
        // Both channels count the same analog encoder, so one move of -8 counts appears as -2.0
        // lines on each.
        io()->move_analog(-8, 0);
        if (zubremic_inc_position_read(6, 0) != -2.0 || zubremic_inc_position_read(7, 0) != -2.0)
            return 1;
        // The raw reads differ by counter width: channel 6 gives 24 bits without sign, channel 7
        // gives 16, and zubremic_inc_counter_rd() extends the sign to -8.
        if (zubremic_inc_counter_read(6).high != 0x00FFFFF8 ||
            zubremic_inc_counter_rd(6).high != -8 || zubremic_inc_counter_read(7).high != 0xFFF8)
            return 2;
        // Channel 7's fine count: 1 count (quadrature) and 16 fine steps.
        zubremic_inc_counter_write(7, 0);
        io()->move_analog(1, 16);
        // The delta read is made for its side effect alone: moving the delta reference must not
        // shift the absolute position read next.
        zubremic_inc_delta_position_read(7, 0);
        double p = zubremic_inc_position_read(7, 0);
        report(0, static_cast<std::uint32_t>(p * 256));
        // One count is a quarter of a line, 64/256, and the 16 fine steps add 16/256, which makes
        // 80/256.
        if (p != 80.0 / 256.0)
            return 3; // (1 << 6 | 16) / 256
        if (zubremic_inc_position_read(7, 8) != 0.0)
            return 4; // no fine steps at subdivision 8
        // Reset on the index: channel 7 counts in the 16-bit counter.
        zubremic_inc_set_idxmode(7, 1);
        if ((io()->analog_control() & 0xF000) != 0xA000)
            return 5;
        io()->move_analog(100, 0);
        // The pulse must clear the 16-bit counter of channel 7 and leave the 32-bit counter of
        // channel 6 running.
        io()->index_pulse(7);
        if (io()->count16() != 0 || io()->count32() == 0)
            return 6;
        if (zubremic_inc_index_read(7, 1) != 1 || zubremic_rstonidx_flag[7] != 1)
            return 7;
        // Writes load the counters; a delta after a write counts from it.
        zubremic_inc_counter_write(6, 1000);
        if (io()->count32() != 1000)
            return 8;
        io()->move_analog(40, 0);
        if (zubremic_inc_delta_position_read(6, 0) != 10.0)
            return 9;
        zubremic_inc_ch6ch7_write_latch(6, 77);
        if (io()->count32() == 77 || zubremic_ch6ch7_latch[0] != 77)
            return 10; // a preset only, not loaded
        // Resetting channel 6 also clears the 16-bit counter that channel 7 uses, since the whole
        // interface returns to mode 0.
        zubremic_inc_reset(6);
        if (zubremic_inc_ch6_mode != 0 || io()->count32() != 0 || io()->count16() != 0)
            return 11;
        return 42;
    });
    EXPECT_EQ(o.status, 42) << o.words[0];
}

// Channel 7's fine position counts from the fine count of the last write,
// on both sides of it: a fine count below that offset is a negative fraction
// of a line, never a wrap (positions and deltas in 1/256 lines).
TEST(ZubremicInc, ChannelSevenFinePositionsAroundTheWrittenOffset) {
    // The expected value is counts * 64 + fine - offset, in 1/256 lines. One line forward to fine
    // count 30 from offset 40 gives 256 + 30 - 40 = 246; one count back to 50 gives -64 + 50 - 40
    // = -54. Subdivision 7 rounds down to multiples of 128, so -10 becomes -128.
    struct Case {
        const char* what;
        std::uint32_t mode; // zubremic_inc_init(7, mode): 0 the 32-bit, 1 the 16-bit counter
        std::uint32_t offset;
        std::int32_t counts;
        std::uint32_t fine, subdiv;
        std::int32_t position; // both the position and the delta since the write
    } cases[] = {
        {"ten fine steps back", 0, 40, 0, 30, 0, -10},
        {"one line forward, landing below the offset", 0, 40, 4, 30, 0, 246},
        {"forward within the line, below the offset", 0, 40, 0, 63, 0, 23},
        {"one count forward, above the offset", 0, 40, 1, 0, 0, 24},
        {"one count back, above the offset", 0, 40, -1, 50, 0, -54},
        {"one count back in the 16-bit counter", 1, 40, -1, 50, 0, -54},
        {"offset 0, one line and 16 fine steps", 0, 0, 4, 16, 0, 272},
        {"offset 63, back to fine count 0", 0, 63, 0, 0, 0, -63},
        {"half lines: ten steps back round down", 0, 40, 0, 30, 7, -128},
        {"whole lines only", 0, 40, 8, 40, 8, 512},
    };
    for (const Case& c : cases) {
        static Case g;
        g = c;
        Outcome o = on_board([] {
            zubremic_inc_init(7, g.mode);
            io()->move_analog(0, g.offset);
            // Writing position 0.0 while the fine count stands at the offset makes that fine count
            // the zero point, and sets the delta reference too.
            zubremic_inc_position_write(7, g.subdiv, 0.0);
            // The counts are a relative move, but the fine value is the new absolute fine count,
            // which is why going from 40 to 30 means ten steps back.
            io()->move_analog(g.counts, g.fine);
            const double delta = zubremic_inc_delta_position_read(7, g.subdiv);
            const double position = zubremic_inc_position_read(7, g.subdiv);
            // A report word has 32 bits, so the position travels as the bit pattern of a float,
            // which keeps its sign and fraction. Small multiples of 1/256 are exact in a float, so
            // the comparisons below need no tolerance.
            report(0, std::bit_cast<std::uint32_t>(static_cast<float>(position)));
            report(1, std::bit_cast<std::uint32_t>(static_cast<float>(delta)));
            return 42;
        });
        EXPECT_EQ(o.status, 42) << c.what;
        const float want = static_cast<float>(c.position) / 256.0f;
        EXPECT_EQ(std::bit_cast<float>(o.words[0]), want) << c.what << ": position";
        EXPECT_EQ(std::bit_cast<float>(o.words[1]), want) << c.what << ": delta";
    }
}

} // namespace
