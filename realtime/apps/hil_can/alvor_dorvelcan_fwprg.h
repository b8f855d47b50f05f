// The HIL-board CAN updater program: its main, exit handler, the identity of
// the firmware it installs and the words of its progress area (at 0x27FF2200
// in the configuration section).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t HILCAN_PROGRESS_STATE = 0;
inline constexpr std::uint32_t HILCAN_PROGRESS_STEP = 21;

// The firmware this program installs (version-control id 13057, 1.2.0).
inline constexpr std::uint32_t HILCAN_ZUFW_MAR = 1;
inline constexpr std::uint32_t HILCAN_ZUFW_MIR = 2;
inline constexpr std::uint32_t HILCAN_ZUFW_MAI = 0;
inline constexpr std::uint32_t HILCAN_ZUFW_SPB = 15;
inline constexpr std::uint32_t HILCAN_ZUFW_SPN = 0;
inline constexpr std::uint32_t HILCAN_ZUFW_PLV = 0;
inline constexpr std::uint32_t HILCAN_ZUFW_ORG = 1;
inline constexpr std::int32_t HILCAN_ZUFW_TAR = 13057;

// The board's base address and the burn count written (host-readable).
extern std::uint32_t base;
extern std::uint32_t PrgCount;

int hilcan_main();
void update_exit();
