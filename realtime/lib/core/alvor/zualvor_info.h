// Board information from the configuration section, the processor's junction
// temperature through its thermal assist unit, and the conversion between
// IEEE single floats and the 32-bit float format of the TI signal processor
// on the HIL I/O board.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUALVOR_FLASH_START = 0x18000000;

void zualvor_info_board_version_get(std::uint32_t* version, std::uint32_t* revision,
                                    std::uint32_t* subversion);
void zualvor_info_memory_get(std::uint32_t* mem_size, std::uint32_t* mem_local_start,
                             std::uint32_t* mem_global_start, std::uint32_t* flash_size,
                             std::uint32_t* flash_start);
void zualvor_info_clocks_get(std::uint32_t* cpu_clock, std::uint32_t* bus_clock);
std::int8_t zualvor_info_cpu_temperature_get();
// Measures the junction temperature and leaves it in __cfg_cpu_temp.
void zualvor_cpu_temperature();
float zualvor_conv32_ti_to_ieee(std::uint32_t ti);
std::uint32_t zualvor_conv32_ieee_to_ti(float value);
