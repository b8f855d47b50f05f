// The controller board's CAN oscillator clock synthesizer: a serially
// programmed clock chip with a 14.31818 MHz reference whose 24-bit program
// word is M (bits 0 to 6), N (bits 7 to 13) and 0x3CD (bits 14 to 23); the
// output is 14318180 x M / N Hz. It is clocked in through bits of the 16-bit
// board register at 0x10000042 (0x0004 data, 0x0020 clock, 0x0008 select,
// 0x0010 latch). The CAN loader start and the CAN driver use it.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUBREMIC_CAN_CLK_REG = 0x10000042;
inline constexpr int ZUBREMIC_CAN_CLK_NO_SETTING = 201;

// The setting nearest the target in *frequency_inout (which then receives
// the achieved frequency): 0, or 201 when no setting is possible (the target
// is left as it was).
int zubremic_can_clock_calc(float* frequency_inout, std::uint8_t* m_out, std::uint8_t* n_out);
// Programs the clock chip with M and N.
void zubremic_can_clock_write(std::uint8_t m, std::uint8_t n);
