// Initialisation and exit of a prototyping-unit program: `zucendra_init`
// (once, at the start of main) sets up the unit's registers and clocks, the
// library's modules in their unit build and the module tables; the exit
// handler `zucendra_exit` (registered with atexit) ends the application and
// then keeps serving the host and the system controller for ever.
#pragma once

#include <cstdint>

// The word the host compares in __cfg_kw_cmd_server_valid ("CMDS").
inline constexpr std::uint32_t ZUCENDRA_CMD_SERVER_VALID = 0x434D4453;
// Boot-firmware revision word and the lowest revision this library runs on (1.2).
inline constexpr std::uint32_t ZUCENDRA_BOOTFW_WORD_ADDR = 0x02FF0FC0;
inline constexpr std::uint32_t ZUCENDRA_BOOTFW_MIN = 0x0900;
// __cfg_MallocSecStart for the error message of a too old boot firmware.
inline constexpr std::uint32_t ZUCENDRA_OLD_BOOTFW_HEAP = 0x03001598;
// The value __cfg_comm_flag takes when the initialisation starts.
inline constexpr std::uint32_t ZUCENDRA_COMM_FLAG_INIT = 128;

void zucendra_init();
void zucendra_init_register();
[[noreturn]] void zucendra_exit();
