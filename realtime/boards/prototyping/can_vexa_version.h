// The CAN module's firmware version as the start-up (can_vexa_init.h)
// reports and checks it.
#pragma once

#include <cstdint>

// Firmware information read at start-up: version word, user firmware major,
// minor and sub number, custom part number (module byte addresses 16 to 24).
struct can_vexa_fw_info {
    std::uint32_t version;
    std::uint32_t user_major, user_minor, user_sub;
    std::uint32_t part_number;
};

// Info message 401 of submodule 16 naming the module ("CAN_Vexo%d_M%d") and
// its firmware; the message module's result.
int can_vexa_print_version(std::uint32_t module_address, const can_vexa_fw_info* info);
// 0, or 109 when the firmware is older than 1.2.
int can_vexa_check_version(std::uint32_t version);
