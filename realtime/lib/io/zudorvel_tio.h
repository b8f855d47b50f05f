// HIL I/O board timing outputs (6, PWM or frequency) and timing inputs (8,
// PWM period and duty or frequency), counted from the 20 MHz time base
// through per-channel prescalers 2^(p - 1), p = 1..16.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUDORVEL_TOUT_REG = 0x200100; // + 4 x (c - 1)
inline constexpr std::uint32_t ZUDORVEL_TIN_REG = 0x200140;  // + 4 x (c - 1)
inline constexpr std::uint32_t ZUDORVEL_TIN_PRSCL_REG = 0x200160;
inline constexpr std::uint32_t ZUDORVEL_TOUT_PRSCL_REG = 0x200164;
inline constexpr std::uint32_t ZUDORVEL_STATUS_REG = 0x200178;
inline constexpr std::uint32_t ZUDORVEL_TOUT_LOW = 0x80000000u;  // static low level
inline constexpr std::uint32_t ZUDORVEL_TOUT_HIGH = 0x40000000u; // static high level

void zudorvel_timing_out_mode_set(std::uint32_t base, std::uint32_t channel,
                                  std::uint32_t prescaler, std::uint32_t mode);
void zudorvel_timing_in_mode_set(std::uint32_t base, std::uint32_t channel, std::uint32_t prescaler,
                                 std::uint32_t mode);
void zudorvel_pwm_out(std::uint32_t base, std::uint32_t channel, double period, double duty);
void zudorvel_pwm_in(std::uint32_t base, std::uint32_t channel, double* period, double* duty);
void zudorvel_d2f(std::uint32_t base, std::uint32_t channel, double frequency);
void zudorvel_f2d(std::uint32_t base, std::uint32_t channel, double* frequency);
