// Where host tools find a board's configuration section, by the board type
// code of its description: the section's base and the word that carries the
// boot state during start-up.
#pragma once

#include <cstdint>

namespace bsim {

struct BoardTypeInfo {
    std::uint32_t type;
    const char* name;
    std::uint32_t cfg_base;        // board address of the configuration section
    const char* boot_state_symbol; // the section's boot-state word, by its map name
};

inline constexpr BoardTypeInfo kBoardTypes[] = {
    {10, "processor board", 0x27FF0000, "__cfg_bs_boot_state"},
    {9, "prototyping unit", 0x03000000, "__cfg_comm_flag"},
    {8, "controller board", 0x08000000, "__cfg_comm_flag"},
};

// Null for a type whose section the tools do not know.
inline const BoardTypeInfo* board_type_info(std::uint32_t type) {
    for (const BoardTypeInfo& t : kBoardTypes) {
        if (t.type == type)
            return &t;
    }
    return nullptr;
}

} // namespace bsim
