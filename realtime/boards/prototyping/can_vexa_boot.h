// Running firmware on a CAN piggy-back module without touching its flash:
// a plain load-and-start of an image block into the dual-port memory, the
// boot of a firmware image into the module's RAM through the boot loader's
// chunk window, and the CAN driver's second start-up form for a module whose
// firmware already runs.
#pragma once

#include <cstdint>

// Boot mailbox (module byte addresses; the flash loader's words, other uses).
inline constexpr std::uint32_t CAN_VEXA_BOOT_WINDOW = 0x0400;
inline constexpr std::uint32_t CAN_VEXA_BOOT_CHUNK = 7136;
inline constexpr std::uint32_t CAN_VEXA_BOOT_REQUEST = 0x1FE0;
inline constexpr std::uint32_t CAN_VEXA_BOOT_STATUS = 0x1FE2;
inline constexpr std::uint32_t CAN_VEXA_BOOT_SEGMENT = 0x1FE4;
inline constexpr std::uint32_t CAN_VEXA_BOOT_ADDRESS = 0x1FE6;
inline constexpr std::uint32_t CAN_VEXA_BOOT_LENGTH_HIGH = 0x1FE8;
inline constexpr std::uint32_t CAN_VEXA_BOOT_LENGTH = 0x1FEA;

// The chunk segment the boot loader expects for a chunk's module address.
std::uint16_t can_vexa_boot_segment(std::uint32_t module_address_of_chunk);

void can_vexa_dp_boot(std::uint32_t A, std::uint32_t unused, const unsigned char* block);
std::uint32_t can_vexa_boot(std::uint32_t A, std::uint16_t line, const unsigned char* block);
int can_vexa_communication_init2(std::uint32_t A, int mode);
