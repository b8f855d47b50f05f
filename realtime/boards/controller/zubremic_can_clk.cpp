/*
 * Finds the M and N pair whose output lies closest to a wanted frequency, and shifts a chosen pair
 * into the chip by toggling bits of the board register. The search touches no hardware; its two
 * results are the arguments the write routine takes. Pin changes are read-modify-write accesses,
 * so the register's other bits keep the value just read.
 */
#include "zubremic_can_clk.h"

#include <cmath>

#include "hwaccess.h"

namespace {
constexpr float kReference = 14318180.0f;
constexpr std::uint16_t kData = 0x0004, kClock = 0x0020, kSelect = 0x0008, kLatch = 0x0010;

void pins(std::uint16_t set, std::uint16_t clear) {
    std::uint16_t v = bsim::hw_read16(ZUBREMIC_CAN_CLK_REG);
    bsim::hw_write16(ZUBREMIC_CAN_CLK_REG, static_cast<std::uint16_t>((v & ~clear) | set));
}
} // namespace

int zubremic_can_clock_calc(float* frequency_inout, std::uint8_t* m_out, std::uint8_t* n_out) {
    const float target = *frequency_inout;
    float best = 1.0e31f;
    *n_out = 255;
    for (int m = 3; m <= 127; ++m) {
        // N is M x reference / target, rounded by the added 0.5: for 20 MHz and M = 7 this is
        // 5.51, so N = 5 and f is about 20.045 MHz. The negated test below also drops infinity and
        // NaN before the cast to int.
        float exact = static_cast<float>(m) / target * kReference + 0.5f;
        // The chip's divider is at most 127: anything larger is out of range anyway.
        if (!(exact < 256.0f))
            continue;
        int n = static_cast<int>(exact);
        if (n <= 2 || n >= 128)
            continue;
        float f = kReference * static_cast<float>(m) / static_cast<float>(n);
        if (!(std::fabs(f - target) < std::fabs(best - target)))
            continue;
        if (!(8.0f * f > 50.0e6f) || !(f < 130.0e6f))
            continue;
        // The reference divided by N lies between 200 kHz and 5 MHz.
        double nd = n;
        if (!(nd * 200000.0 < 14318180.0) || !(nd * 5000000.0 > 14318180.0))
            continue;
        *m_out = static_cast<std::uint8_t>(m);
        *n_out = static_cast<std::uint8_t>(n);
        best = f;
    }
    // 255 can only be the start value, because an accepted N is below 128.
    if (*n_out == 255)
        return ZUBREMIC_CAN_CLK_NO_SETTING;
    *frequency_inout = best;
    return 0;
}

void zubremic_can_clock_write(std::uint8_t m, std::uint8_t n) {
    std::uint32_t word = (m & 0x7Fu) | ((n & 0x7Fu) << 7) | 0xF34000u;
    pins(0, kData | kClock);
    pins(kSelect, kLatch);
    bsim::eieio();
    for (int i = 0; i < 24; ++i) {
        if (word & 1u)
            pins(kData, 0);
        else
            pins(0, kData);
        pins(kClock, 0);
        pins(0, kClock);
        word >>= 1;
    }
    pins(kLatch, kSelect);
    bsim::eieio();
}
