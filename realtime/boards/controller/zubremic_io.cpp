/*
 * Reads the ADC converters, writes the DAC channels and the bit port, and measures the processor
 * temperature, all through memory-mapped registers. An analog input goes from multiplexer
 * selection through a start bit and a wait for the finished bit to a result scaled to -1.0 up to
 * just under 1.0. The lookup tables turn channel and converter numbers into status bits, addresses
 * and masks. Several functions share the control registers, so changes to part of a register are
 * made with interrupts masked. The waits and delays measured in time need the clock variables to
 * be set first.
 */
#include "zubremic_io.h"

#include "cpu.h"
#include "hwaccess.h"
#include "tessal_board.h"
#include "zubremic_cfg.h"
#include "zubremic_int.h"
#include "zumsg.h"

// Indexed by channel, with entry 0 unused: channels 1 to 16 share four converter bits in groups of
// four, and 17 to 20 have one each.
const std::uint32_t zubremic_adc_chan1[21] = {0, 1, 1, 1, 1, 2, 2,    2,    2,    4,   4,
                                              4, 4, 8, 8, 8, 8, 0x10, 0x20, 0x40, 0x80};
// Halfword index of the result. Each pair is swapped, since on the big-endian bus the odd
// converter lies in the low half of its 32-bit word.
const std::uint32_t zubremic_adc_addr[21] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 3, 3,
                                             3, 3, 2, 2, 2, 2, 5, 4, 7, 6};
// Channels 17 to 20 come from 12-bit converters, whose lowest four bits are cut off.
const std::uint32_t zubremic_adc_ch_msk[21] = {
    0,      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFF0, 0xFFF0, 0xFFF0, 0xFFF0};
const std::uint32_t zubremic_adc_convert[9] = {0, 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80};
const std::uint32_t zubremic_adc_conv_addr[9] = {0, 1, 0, 3, 2, 5, 4, 7, 6};
const std::uint32_t zubremic_adc_conv_msk[9] = {0,      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                0xFFF0, 0xFFF0, 0xFFF0, 0xFFF0};
// Indexed by the first converter of a pair; covers both halves of the 32-bit word.
const std::uint32_t zubremic_adc2_msk[9] = {0,          0xFFFFFFFF, 0xFFFFFFFF,
                                            0xFFFFFFFF, 0xFFFFFFFF, 0xFFF0FFF0,
                                            0xFFF0FFF0, 0xFFF0FFF0, 0xFFF0FFF0};
const std::uint32_t zubremic_dac_ind1[9] = {0, 1, 0, 3, 2, 5, 4, 7, 6};
const std::uint32_t zubremic_dac_ind2[9] = {0, 0, 0, 1, 1, 2, 2, 3, 3};
std::int16_t zubremic_ppc_temperature = 0;

namespace {

void w16(std::uint32_t addr, std::uint32_t v) {
    bsim::hw_write16(addr, static_cast<std::uint16_t>(v));
    bsim::eieio();
}
void w32(std::uint32_t addr, std::uint32_t v) {
    bsim::hw_write32(addr, v);
    bsim::eieio();
}

// Needs zubremic_decr_frq; at 25 MHz it waits 50 ticks. If now is 0xFFFFFFF0, the target wraps to
// 0x22, so the first loop waits for the time base to wrap before the second compares as usual.
void delay_2us() {
    std::uint32_t now = zubremic_timebase_low_read();
    std::uint32_t target = now + static_cast<std::uint32_t>(zubremic_decr_frq * 2e-6);
    if (target < now) { // wrapped: first the time base's own wrap
        while (zubremic_timebase_low_read() > target)
            bsim::poll();
    }
    while (zubremic_timebase_low_read() < target)
        bsim::poll();
}

// Returns once every requested bit reads 1. There is no time-out, so the converters concerned must
// have been started.
void wait_ready(std::uint32_t bits) {
    while ((bsim::hw_read16(ZUBREMIC_ADC_CTRL_REG) & bits) != bits)
        bsim::poll();
}

double scale(std::uint32_t raw) {
    // The factor is 1/32768 and the cast restores the sign: 0x4000 gives 0.5 and 0x8000 gives
    // -1.0.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw)) * 3.0517578125e-5;
}

} // namespace

void zubremic_adc_start(std::uint32_t mask) {
    // The cut to eight bits keeps a mask from reaching bit 0x100 of the same register, which
    // strobes the DACs.
    w16(ZUBREMIC_START_REG, mask & 0xFF);
}

void zubremic_adc_delayed_start(std::uint32_t mask) {
    delay_2us();
    zubremic_adc_start(mask);
}

void zubremic_adc_mux(std::uint32_t c) {
    if (c < 1 || c > 16)
        return;
    // Position within the group of four: channel 7 belongs to converter 2 and gets selection 2.
    const std::uint16_t sel = static_cast<std::uint16_t>((c - 1) % 4);
    // The selections of four converters share one register, so an interrupt between read and write
    // could lose another one's change.
    tessal_interrupts_masked lock;
    zubremic_adcctrl_reg r;
    r._adcctrl_reg = bsim::hw_read16(ZUBREMIC_ADC_CTRL_REG);
    switch ((c - 1) / 4) {
    case 0:
        r._adcctrl_bit.seladc1 = sel & 3;
        break;
    case 1:
        r._adcctrl_bit.seladc2 = sel & 3;
        break;
    case 2:
        r._adcctrl_bit.seladc3 = sel & 3;
        break;
    default:
        r._adcctrl_bit.seladc4 = sel & 3;
        break;
    }
    w16(ZUBREMIC_ADC_CTRL_REG, r._adcctrl_reg);
}

void zubremic_adc_mux_all(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const std::uint32_t args[4] = {a, b, c, d};
    tessal_interrupts_masked lock;
    std::uint32_t v = bsim::hw_read16(ZUBREMIC_ADC_CTRL_REG);
    for (std::uint32_t g = 0; g < 4; ++g) {
        // A 0 leaves that converter's selection as it is.
        if (args[g] == 0)
            continue;
        std::uint32_t shift = 8 + 2 * g;
        // Channel 11 as third argument gives (11 - 9) % 4 = 2, placed at bits 12 and 13.
        std::uint32_t field = (args[g] - (4 * g + 1)) % 4;
        v = (v & ~(3u << shift)) | (field << shift);
    }
    w16(ZUBREMIC_ADC_CTRL_REG, v);
}

// Does not switch the multiplexer: channels 1 to 4 read the same result register, so the wanted
// one must have been selected before the start. Channel 17 waits for bit 0x10 and reads halfword
// 5.
double zubremic_adc_read_ch(std::uint32_t c) {
    if (c < 1 || c > 20)
        return 0.0;
    wait_ready(zubremic_adc_chan1[c]);
    return scale(bsim::hw_read16(ZUBREMIC_ADC_BASE + 2 * zubremic_adc_addr[c]) &
                 zubremic_adc_ch_msk[c]);
}

double zubremic_adc_read_conv(std::uint32_t n) {
    if (n < 1 || n > 8)
        return 0.0;
    wait_ready(zubremic_adc_convert[n]);
    return scale(bsim::hw_read16(ZUBREMIC_ADC_BASE + 2 * zubremic_adc_conv_addr[n]) &
                 zubremic_adc_conv_msk[n]);
}

// Takes an odd converter number and reads it together with the next one in a single 32-bit access.
// A wrong number sets the outputs to 0.0, and either pointer may be null.
void zubremic_adc_read2(std::uint32_t n, double* first, double* second) {
    if (n < 1 || n > 7 || n % 2 == 0) {
        if (first != nullptr)
            *first = 0.0;
        if (second != nullptr)
            *second = 0.0;
        return;
    }
    wait_ready(zubremic_adc_convert[n] | zubremic_adc_convert[n + 1]);
    std::uint32_t v = bsim::hw_read32(ZUBREMIC_ADC_BASE + 2 * (n - 1)) & zubremic_adc2_msk[n];
    if (first != nullptr)
        *first = scale(v & 0xFFFF);
    if (second != nullptr)
        *second = scale(v >> 16);
}

void zubremic_adc_read_all(double* o1, double* o2, double* o3, double* o4, double* o5, double* o6,
                           double* o7, double* o8) {
    // Converters 5 to 8 are collected first, then 1 to 4. Unlike in zubremic_adc_read2, all eight
    // pointers must be valid.
    wait_ready(0xF0);
    std::uint32_t a = bsim::hw_read32(ZUBREMIC_ADC_BASE + 8) & 0xFFF0FFF0;
    std::uint32_t b = bsim::hw_read32(ZUBREMIC_ADC_BASE + 12) & 0xFFF0FFF0;
    *o5 = scale(a & 0xFFFF);
    *o6 = scale(a >> 16);
    *o7 = scale(b & 0xFFFF);
    *o8 = scale(b >> 16);
    wait_ready(0x0F);
    std::uint32_t c = bsim::hw_read32(ZUBREMIC_ADC_BASE);
    std::uint32_t d = bsim::hw_read32(ZUBREMIC_ADC_BASE + 4);
    *o1 = scale(c & 0xFFFF);
    *o2 = scale(c >> 16);
    *o3 = scale(d & 0xFFFF);
    *o4 = scale(d >> 16);
}

void zubremic_adc_read_mux(const std::uint32_t* channels, std::uint32_t count, double* values) {
    if (channels == nullptr || values == nullptr || count == 0)
        return;
    const std::uint32_t c0 = channels[0];
    if (c0 < 1 || c0 > 16)
        return;
    const std::uint32_t group = (c0 - 1) / 4;
    // The whole list is checked before any register is touched, so a rejected list leaves values
    // unchanged. One converter is required because a single start bit and result register serve
    // every step.
    for (std::uint32_t i = 0; i < count; ++i)
        if (channels[i] < 1 || channels[i] > 16 || (channels[i] - 1) / 4 != group)
            return; // every channel must belong to the first one's converter
    const std::uint32_t start = zubremic_adc_chan1[c0];
    zubremic_adc_mux(c0);
    delay_2us();
    zubremic_adc_start(start);
    for (std::uint32_t i = 1; i < count; ++i) {
        // The next channel is selected while the previous one converts, so its input settles
        // meanwhile and the 2 us delay is needed just once. For channels 2, 4, 1: select 4, read
        // 2, start, select 1, read 4, start, and read 1 after the loop.
        zubremic_adc_mux(channels[i]);
        values[i - 1] = zubremic_adc_read_ch(channels[i - 1]);
        zubremic_adc_start(start);
    }
    values[count - 1] = zubremic_adc_read_ch(channels[count - 1]);
}

std::uint16_t zubremic_dac_code(double v) {
    // Written as a negated comparison because each comparison with NaN is false.
    if (!(v >= -1.0))
        v = -1.0; // NaN too
    // The limit is 32767/32768; 1.0 itself would give 32768 and turn into code 0, the negative
    // end.
    if (v > 0.999969482422)
        v = 0.999969482422;
    auto n = static_cast<std::int32_t>(v * 32768.0);
    // Flipping the top bit makes offset code: -1.0 becomes 0, 0.0 becomes 0x8000 and the upper
    // limit 0xFFFF.
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(n) & 0xFFFF) ^ 0x8000);
}

void zubremic_dac_init(std::uint32_t mode) {
    tessal_interrupts_masked lock;
    // Releases the reset that zubremic_dac_reset sets; afterwards each channel is loaded with
    // 0x8000, the code of 0.0.
    w16(ZUBREMIC_IO_CTRL_REG, bsim::hw_read16(ZUBREMIC_IO_CTRL_REG) & ~1u);
    for (std::uint32_t k = 0; k < 4; ++k)
        w32(ZUBREMIC_DAC_BASE + 4 * k, 0x80008000);
    std::uint32_t m = bsim::hw_read16(ZUBREMIC_IO_MODE_REG);
    w16(ZUBREMIC_IO_MODE_REG, (m & ~0x80u) | ((mode & 1) << 7));
}

void zubremic_dac_write(std::uint32_t c, double v) {
    if (c < 1 || c > 8)
        return;
    w16(ZUBREMIC_DAC_BASE + 2 * zubremic_dac_ind1[c], zubremic_dac_code(v));
}

// Either channel of a pair selects the same word: 3 and 4 both address word 1. The first value
// goes to the odd channel in the low half, the second to the even one.
void zubremic_dac_write2(std::uint32_t c, double a, double b) {
    if (c < 1 || c > 8)
        return;
    w32(ZUBREMIC_DAC_BASE + 4 * zubremic_dac_ind2[c],
        zubremic_dac_code(a) | std::uint32_t{zubremic_dac_code(b)} << 16);
}

void zubremic_dac_strobe() {
    w16(ZUBREMIC_START_REG, 0x100);
}

// The reset bit stays set until zubremic_dac_init clears it.
void zubremic_dac_reset() {
    tessal_interrupts_masked lock;
    w16(ZUBREMIC_IO_CTRL_REG, bsim::hw_read16(ZUBREMIC_IO_CTRL_REG) | 1u);
}

void zubremic_bit_io_init(std::uint32_t d) {
    {
        // This register also holds the slaves' reset bits and the DAC reset, so just the four
        // direction bits may change. The port write below replaces the whole register and needs no
        // lock.
        tessal_interrupts_masked lock;
        std::uint32_t v = bsim::hw_read16(ZUBREMIC_IO_CTRL_REG);
        w16(ZUBREMIC_IO_CTRL_REG, (v & ~0x0F00u) | ((d & 0xF) << 8));
    }
    w32(ZUBREMIC_BITIO_REG, 0);
}

void zubremic_bit_io_write(std::uint32_t v) {
    w32(ZUBREMIC_BITIO_REG, v);
}

void zubremic_bit_io_set(std::uint32_t m) {
    // Masked so that a handler changing other port bits between the read and the write does not
    // have its change undone.
    tessal_interrupts_masked lock;
    w32(ZUBREMIC_BITIO_REG, bsim::hw_read32(ZUBREMIC_BITIO_REG) | m);
}

void zubremic_bit_io_clear(std::uint32_t m) {
    tessal_interrupts_masked lock;
    w32(ZUBREMIC_BITIO_REG, bsim::hw_read32(ZUBREMIC_BITIO_REG) & ~m);
}

std::uint32_t zubremic_bit_io_read() {
    return bsim::hw_read32(ZUBREMIC_BITIO_REG);
}

namespace {

// Next step of the non-blocking measurement: 0 starts it, 1 and 2 wait for the first and second
// phase. zubremic_cpu_temperature does not use it.
int g_temp_state = 0;

bool phase_done() {
    return (bsim::hw_read16(ZUBREMIC_TEMP_REG) & 0xC0) == 0xC0;
}

void store_temperature() {
    // The upper byte is a signed number of degrees: 0x19 gives 25 and 0xF6 gives -10.
    auto t = static_cast<std::int8_t>(bsim::hw_read16(ZUBREMIC_TEMP_REG) >> 8);
    zubremic_ppc_temperature = t;
    if (zubremic_cfg_section != nullptr)
        zubremic_cfg_section->__cfg_cpu_temp = static_cast<std::int32_t>(t);
}

// Waits at most 1 s for a phase.
bool wait_phase() {
    std::uint32_t start = zubremic_timebase_low_read();
    while (!phase_done()) {
        if ((zubremic_timebase_low_read() - start) * zubremic_decr_prd > 1.0)
            return false;
        bsim::poll();
    }
    return true;
}

} // namespace

// Call repeatedly until it returns 0; each call does at most one step and does not wait. The
// output is written just on that last call and may be null. There is no time-out here, so an
// unfinished phase keeps returning its own number.
int zubremic_cpu_temp_read(int* temperature) {
    switch (g_temp_state) {
    case 0:
        w16(ZUBREMIC_TEMP_REG, 0xAA0E);
        g_temp_state = 1;
        return 1;
    case 1:
        if (!phase_done())
            return 1;
        w16(ZUBREMIC_TEMP_REG, 0x002E);
        g_temp_state = 2;
        return 2;
    case 2:
        if (!phase_done())
            return 2;
        store_temperature();
        if (temperature != nullptr)
            *temperature = zubremic_ppc_temperature;
        g_temp_state = 0;
        return 0;
    default:
        return 3;
    }
}

// Each phase has its own limit of 1 s, so a call can block for about 2 s.
int zubremic_cpu_temperature() {
    w16(ZUBREMIC_TEMP_REG, 0xAA0E);
    // A sensor that does not finish a phase within 1 s gives no temperature:
    // the caller gets a value no sensor reads rather than the last one as if
    // it were new, and the stored temperature stays as it was.
    if (wait_phase()) {
        w16(ZUBREMIC_TEMP_REG, 0x002E);
        if (wait_phase()) {
            store_temperature();
            return zubremic_ppc_temperature;
        }
    }
    msg_error_set(5, 0, "zubremic_cpu_temperature: Temperature sensor not ready.");
    return ZUBREMIC_CPU_TEMP_FAILED;
}
