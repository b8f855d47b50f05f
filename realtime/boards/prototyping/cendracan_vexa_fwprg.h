// cendracan_vexa_fwprg: the prototyping unit's program that replaces the
// flash firmware of one CAN piggy-back module (class 64, type 1). The host's
// update tool names the module through the firmware-update handshake
// (hwm_fw_dest_addr = (slot << 21) + 0x16000006); the program starts the
// module's flash loader, programs the firmware block it carries
// (ffwcanvexa), raises the burn counter kept in the module's flash,
// rewrites the module's firmware entry (12548) in the version table, reports
// 2 (or 256 on any failure) in hwm_fw_appl_state and serves the host for
// ever.
#pragma once

#include <cstdint>

// The firmware identity the program writes (and the map's _zufw_* symbols).
inline constexpr std::int32_t CENDRACAN_ZUFW_TAR = 12548;
inline constexpr std::uint32_t CENDRACAN_ZUFW_MAR = 1, CENDRACAN_ZUFW_MIR = 3,
                               CENDRACAN_ZUFW_MAI = 2;
inline constexpr std::uint32_t CENDRACAN_ZUFW_SPB = 15, CENDRACAN_ZUFW_SPN = 0,
                               CENDRACAN_ZUFW_PLV = 0;
inline constexpr std::uint32_t CENDRACAN_ZUFW_ORG = 1;

int cendracan_main();
[[noreturn]] void myexit();
// Publishes the _zufw_* symbols of the program's map.
void cendracan_publish_identity();
