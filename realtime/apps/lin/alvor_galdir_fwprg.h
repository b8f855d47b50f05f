// alvor_galdir_fwprg: the LIN slave programmer. The host's update tool
// starts it and names the LIN interface board through the handshake words;
// the program holds the board's slave processor, boots it on the flash
// programmer it copies into the dual-port memory, feeds it the LIN firmware
// and the BIOS in verified chunks through the programmer's communication
// block, reports 2 (or 256 on any failure) and serves the host for ever.
#pragma once

#include <cstddef>
#include <cstdint>

// The images the program carries (big-endian 32-bit words).
extern const unsigned char zugaldir_loader_array[32768];
extern const unsigned char zugaldir_fw_array[25539 * 4];
extern const unsigned char zugaldir_bios_array[131072];

// The BIOS image load_bios programs (the embedded one unless a test
// replaces it; 131072 bytes).
extern const unsigned char* galdir_bios_image;

// The flash programmer's program number, once it is ready.
extern std::uint32_t PrgNumber;

inline constexpr std::uint32_t GALDIR_CHUNK = 0x6000;
inline constexpr std::uint32_t GALDIR_BLOCK = 0x7FF0; // the communication block (words)

int galdir_main();
void init_zugaldir(std::uint32_t address);
void load_flash_programmer(std::uint32_t address);
void start_flash_programmer(std::uint32_t address);
void load_firmware(std::uint32_t address);
void load_bios(std::uint32_t address);
void stop_flash_programmer(std::uint32_t address);
void mscmd_hssvc_update();
[[noreturn]] void FlashErrorInfo(std::uint32_t address);
void update_exit();
