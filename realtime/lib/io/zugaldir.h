// LIN interface board library: the board's slave processor (held in reset,
// released, booted from its flash or from the dual-port memory) through the
// control register, the identification register, the 128 KB dual-port
// memory (32768 words of 32 bits at the board address), the board's
// indirect bus access, the board initialisation with the slave firmware's
// version check and version-control entries, and the PLL parameters of the
// board's UART clock. Every operation takes the board's memory-window
// address 0x08000000 + slot x 0x800000; messages name the board by its bus
// address, slot x 16.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUGALDIR_BOARD_ID = 0xED03;
inline constexpr std::uint32_t ZUGALDIR_DPM_WORDS = 32768;
inline constexpr std::uint32_t ZUGALDIR_VERSION_MARKER = 0xAAAA;
// Control register bits.
inline constexpr std::uint32_t ZUGALDIR_CTRL_RUN = 0x08;
inline constexpr std::uint32_t ZUGALDIR_CTRL_NO_IOERR_RESET = 0x10;
inline constexpr std::uint32_t ZUGALDIR_CTRL_HOLD_TRANSCEIVER = 0x20;
inline constexpr std::uint32_t ZUGALDIR_CTRL_BOOT_DPM = 0x40;

struct zugaldir_parm_t {
    std::uint32_t quartz_frequency; // Hz
};
extern zugaldir_parm_t* zugaldir_pp[16];

// Slot, bus address (slot x 16) and register block of a board address.
inline std::uint32_t zugaldir_slot(std::uint32_t address) {
    return (address & 0x07800000u) >> 23;
}
inline std::uint32_t zugaldir_bus_address(std::uint32_t address) {
    return (address & 0x07800000u) >> 19;
}
inline std::uint32_t zugaldir_registers(std::uint32_t address) {
    return 0x11000000u + zugaldir_slot(address) * 0x40u;
}

void zugaldir_init(std::uint32_t address);

void zugaldir_reset(std::uint32_t address);
void zugaldir_run(std::uint32_t address);
void zugaldir_reset_on_ioerr_enable(std::uint32_t address);
void zugaldir_reset_on_ioerr_disable(std::uint32_t address);
void zugaldir_hold_transceiver_on_reset_enable(std::uint32_t address);
void zugaldir_hold_transceiver_on_reset_disable(std::uint32_t address);
void zugaldir_boot_from_dpmem(std::uint32_t address);
void zugaldir_boot_from_flash(std::uint32_t address);
void zugaldir_intsel_set(std::uint32_t address, std::uint32_t selection);

std::uint16_t zugaldir_boardid_get(std::uint32_t address);
std::uint8_t zugaldir_pcbversion_get(std::uint32_t address);
std::uint8_t zugaldir_subversion_get(std::uint32_t address);
void zugaldir_kelbplusplus_enable(std::uint32_t address);
void zugaldir_kelbplusplus_disable(std::uint32_t address);

void zugaldir_dpmem_write(std::uint32_t address, std::uint32_t index, std::uint32_t value);
std::uint32_t zugaldir_dpmem_read(std::uint32_t address, std::uint32_t index);
void zugaldir_mcom_write(std::uint32_t address, std::uint32_t offset, std::uint32_t index,
                         std::uint32_t value);
std::uint32_t zugaldir_mcom_read(std::uint32_t address, std::uint32_t offset, std::uint32_t index);
std::uint32_t zugaldir_firmware_version_get(std::uint32_t address);
void zugaldir_firmware_version_reset(std::uint32_t address);
std::uint32_t zugaldir_firmware_burncount_get(std::uint32_t address);
void zugaldir_dpmem_interrupt_trigger(std::uint32_t address, std::uint32_t value);
std::uint32_t zugaldir_dpmem_interrupt_clear(std::uint32_t address);

void zugaldir_kelb_bus_write(std::uint32_t address, std::uint32_t bus_address, std::uint32_t value);
std::uint32_t zugaldir_kelb_bus_read(std::uint32_t address, std::uint32_t bus_address);

std::uint32_t zugaldir_firmware_version_read(std::uint32_t address);
void zugaldir_vcm_register(std::uint32_t address, std::uint32_t version, std::uint32_t burn_count);
std::uint32_t zugaldir_uart_quartz_frequency_get(std::uint32_t address);
std::uint16_t zugaldir_pll_calc(std::uint32_t address, float desired, float* achieved,
                                std::uint8_t* multiplier, std::uint8_t* divider);
