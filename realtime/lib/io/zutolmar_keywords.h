// The keywords with which the ECU function-interface protocol's two sides
// find each other in a channel's dual-port memory: the ECU-side unit writes
// its keyword into words 0x00..0x07, the host answers with its own in words
// 0x10..0x17. Shared by the board library (zutolmar) and the simulated unit.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t ZUTOLMAR_ECU_KEYWORD[8] = {0x544F, 0x4C4D, 0x4152, 0x2D45,
                                                          0x4355, 0x2D4B, 0x5759, 0x0001};
inline constexpr std::uint16_t ZUTOLMAR_HOST_KEYWORD[8] = {0x544F, 0x4C4D, 0x4152, 0x2D48,
                                                           0x4F53, 0x542D, 0x4B57, 0x0001};
