/*
 * Runs the board's pulse outputs and measuring inputs by converting between seconds or hertz and
 * prescaled counts of a 20 MHz clock. The two mode functions come first: they program a channel's
 * prescaler and mode and keep the prescaler code in the board record. The output and input
 * functions scale with that copy instead of reading the register, so record and hardware have to
 * stay in step. Channels count from 1.
 */
#include "zudorvel_tio.h"

#include "ppcmath.h"
#include "zudorvel.h"
#include "zudorvel_hw.h"

using namespace zudorvel_hw;

namespace {

constexpr double kTicksPerSecond = 2e7;

// The channel's 4-bit prescaler field := code, interrupts masked.
void prescaler_field_set(std::uint32_t base, std::uint32_t reg, std::uint32_t channel,
                         std::uint32_t code) {
    // The register holds the codes of several channels, so an interrupt that changes another one
    // must not fall between read and write. Channel 3 uses bits 8 to 11.
    tessal_interrupts_masked m;
    std::uint32_t shift = 4 * (channel - 1);
    std::uint32_t v = reg_read(base, reg);
    v = (v & ~bsim::ppc_slw(15u, shift)) | bsim::ppc_slw(code & 15u, shift);
    reg_write(base, reg, v);
}

// Mode 0 on a board without extended modes leaves the register untouched.
void extended_mode_set(std::uint32_t base, std::uint32_t bit, std::uint32_t mode,
                       std::uint32_t ext_board) {
    std::uint32_t v = reg_read(base, ZUDORVEL_EXTMODE_REG);
    if (mode != 0) {
        reg_write(base, ZUDORVEL_EXTMODE_REG, v | bit | 0x10000000u);
        return;
    }
    if (ext_board)
        reg_write(base, ZUDORVEL_EXTMODE_REG, (v & ~bit) | 0x10000000u);
}

void out_write(std::uint32_t base, std::uint32_t channel, std::uint32_t word) {
    tessal_interrupts_masked m;
    reg_write(base, ZUDORVEL_TOUT_REG + 4 * (channel - 1), word);
}

std::uint32_t in_read(std::uint32_t base, std::uint32_t channel) {
    tessal_interrupts_masked m;
    return reg_read(base, ZUDORVEL_TIN_REG + 4 * (channel - 1));
}

} // namespace

void zudorvel_timing_out_mode_set(std::uint32_t base, std::uint32_t channel,
                                  std::uint32_t prescaler, std::uint32_t mode) {
    zudorvel_parm_t* p = record(base);
    if (mode != 0 && !p->ext_mode)
        fatal(106,
              "zudorvel_timing_out_mode_set(0x%02lX): ZuDorvel board rev. 4 or higher required!",
              base);
    // The argument p is kept as p - 1, which serves as a shift count: p = 3 divides by 4.
    p->time_out_prscl[channel - 1] = prescaler - 1;
    p->time_out_mode[channel - 1] = mode;
    prescaler_field_set(base, ZUDORVEL_TOUT_PRSCL_REG, channel, prescaler - 1);
    extended_mode_set(base, bsim::ppc_slw(1u, 22 + channel - 1), mode, p->ext_mode);
}

void zudorvel_timing_in_mode_set(std::uint32_t base, std::uint32_t channel, std::uint32_t prescaler,
                                 std::uint32_t mode) {
    zudorvel_parm_t* p = record(base);
    if (mode != 0 && !p->ext_mode)
        fatal(106,
              "zudorvel_timing_in_mode_set(0x%02lX): ZuDorvel board rev. 4 or higher required!",
              base);
    p->time_in_prscl[channel - 1] = prescaler - 1;
    prescaler_field_set(base, ZUDORVEL_TIN_PRSCL_REG, channel, prescaler - 1);
    extended_mode_set(base, bsim::ppc_slw(1u, 14 + channel - 1), mode, p->ext_mode);
}

// The high count goes into the upper half-word, the low count into the lower. With code 0, 1 ms at
// duty 0.25 gives 20000 ticks, 5000 high and 15000 low. Nothing is clamped, so duty must lie in
// 0..1 and the prescaler must let both counts fit in 16 bits.
void zudorvel_pwm_out(std::uint32_t base, std::uint32_t channel, double period, double duty) {
    zudorvel_parm_t* p = record(base);
    tessal_interrupts_masked m;
    std::uint32_t count = bsim::ppc_srw(bsim::ppc_double_to_u32(period * kTicksPerSecond),
                                        p->time_out_prscl[channel - 1]);
    std::uint32_t high = bsim::ppc_double_to_u32(count * duty);
    reg_write(base, ZUDORVEL_TOUT_REG + 4 * (channel - 1), (high << 16) | (count - high));
}

void zudorvel_pwm_in(std::uint32_t base, std::uint32_t channel, double* period, double* duty) {
    zudorvel_parm_t* p = record(base);
    std::uint32_t w = in_read(base, channel);
    // Without extended mode each count has 14 bits, and the two bits above it are masked off.
    std::uint32_t high = p->ext_mode ? w >> 16 : (w & 0x3FFF0000u) >> 16;
    std::uint32_t low = p->ext_mode ? w & 0xFFFFu : w & 0x3FFFu;
    if (high + low == 0) {
        // An idle input measured nothing: no division by zero.
        *period = 0.0;
        *duty = 0.0;
        return;
    }
    *duty = static_cast<double>(high) / (high + low);
    *period = bsim::ppc_slw(high + low, p->time_in_prscl[channel - 1]) / kTicksPerSecond;
}

void zudorvel_f2d(std::uint32_t base, std::uint32_t channel, double* frequency) {
    zudorvel_parm_t* p = record(base);
    std::uint32_t w = in_read(base, channel);
    // The count is 21 bits wide. A count of 2000 with code 1 is 4000 ticks, or 5000 Hz.
    std::uint32_t ticks = bsim::ppc_slw(w & 0x1FFFFFu, p->time_in_prscl[channel - 1]);
    // Bits 24..31: nothing valid measured; a zero count is no period either.
    if ((w & 0xFF000000u) != 0 || ticks == 0) {
        *frequency = 0.0;
        return;
    }
    *frequency = kTicksPerSecond / ticks;
}

void zudorvel_d2f(std::uint32_t base, std::uint32_t channel, double frequency) {
    zudorvel_parm_t* p = record(base);
    std::uint32_t c = channel - 1;
    std::uint32_t s = p->time_out_prscl[c] + 1;
    // 0.0262144 s is 2^19 ticks, so the test asks whether half a period fits in 20 bits of
    // prescaled counts. With code 0 that holds above about 9.54 Hz; frequency 0 gives infinity and
    // falls through to the static modes.
    if (0.5 / frequency < static_cast<double>(bsim::ppc_slw(1u, s)) * 0.0262144) {
        // At 1000 Hz and code 0, 20000 >> 1 gives a half period of 10000, and 20000 is written.
        std::uint32_t half =
            bsim::ppc_srw(bsim::ppc_double_to_u32(kTicksPerSecond / frequency), s) & 0xFFFFFu;
        out_write(base, channel, half * 2);
        return;
    }
    switch (p->time_out_mode[c]) {
    case 1:
        out_write(base, channel, ZUDORVEL_TOUT_LOW);
        return;
    case 2:
        out_write(base, channel, ZUDORVEL_TOUT_HIGH);
        return;
    case 3: {
        // Mode 3 holds the level shown by status bit 8 + c, read before the static word is
        // written.
        bool high = reg_read(base, ZUDORVEL_STATUS_REG) & bsim::ppc_slw(1u, 8 + c);
        out_write(base, channel, high ? ZUDORVEL_TOUT_HIGH : ZUDORVEL_TOUT_LOW);
        prescaler_field_set(base, ZUDORVEL_TOUT_PRSCL_REG, channel, p->time_out_prscl[c]);
        return;
    }
    default:
        return; // mode 0: the output keeps its last setting
    }
}
