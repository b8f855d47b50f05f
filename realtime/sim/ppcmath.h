// What the board's PowerPC does where C++ leaves the result open or where x86
// answers differently. Board code that relies on the processor's answer says
// so by calling these helpers instead of writing the bare operator.
#pragma once

#include <cmath>
#include <cstdint>

namespace bsim {

// slw/srw: a shift count of 32 to 63 gives 0 (only the low six bits count).
inline std::uint32_t ppc_slw(std::uint32_t v, std::uint32_t n) {
    n &= 63;
    return n >= 32 ? 0u : v << n;
}
inline std::uint32_t ppc_srw(std::uint32_t v, std::uint32_t n) {
    n &= 63;
    return n >= 32 ? 0u : v >> n;
}

// 32-bit integer arithmetic wraps on the board.
inline std::uint32_t ppc_add(std::uint32_t a, std::uint32_t b) {
    return a + b;
}
inline std::uint32_t ppc_sub(std::uint32_t a, std::uint32_t b) {
    return a - b;
}
inline std::int32_t ppc_add_signed(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t ppc_as_signed(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

// fctiwz: double to signed 32-bit word, truncating toward zero, saturating at
// the limits; NaN gives the most negative word.
inline std::int32_t ppc_double_to_i32(double d) {
    if (std::isnan(d))
        return INT32_MIN;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(d);
}

// Conversion of a double to an unsigned word as the board's compiler emits it:
// negative values and NaN give 0, values beyond the range give 0xFFFFFFFF.
inline std::uint32_t ppc_double_to_u32(double d) {
    if (std::isnan(d) || d <= 0.0)
        return 0;
    if (d >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(d);
}

// fctiw in round-to-nearest mode, saturating like the truncating form.
inline std::int32_t ppc_double_to_i32_nearest(double d) {
    if (std::isnan(d))
        return INT32_MIN;
    return ppc_double_to_i32(std::nearbyint(d));
}

// Sine and cosine for board programs, without the C library's: on 32-bit
// PowerPC glibc's sin and cos save and set the rounding mode with mffscrni
// unconditionally (an ISA 3.0 instruction that older cores decode as mffs),
// and qemu-ppc ends the program on it with an illegal-instruction signal.
// Range reduction to [-pi/2, pi/2] and the Taylor series to x^15 (error below
// 1e-11 for |x| up to 10^6).
inline double board_sin(double x) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kTwoPi = 2.0 * kPi;
    x -= kTwoPi * static_cast<double>(static_cast<std::int64_t>(x / kTwoPi));
    if (x > kPi)
        x -= kTwoPi;
    else if (x < -kPi)
        x += kTwoPi;
    if (x > kPi / 2)
        x = kPi - x;
    else if (x < -kPi / 2)
        x = -kPi - x;
    double x2 = x * x;
    double s = 1.0;
    for (int k = 15; k >= 3; k -= 2)
        s = 1.0 - x2 / (k * (k - 1)) * s;
    return x * s;
}
inline double board_cos(double x) {
    return board_sin(x + 3.14159265358979323846 / 2);
}

} // namespace bsim
