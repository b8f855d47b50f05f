// Flash programming of the controller board's CAN slave (the slave
// microcontroller): a small flash loader placed into the slave's 8 KB
// dual-port memory is started and driven through its mailbox there (erase
// the whole flash, write 2048-byte blocks, read back word by word and
// compare). The loader and the firmware travel as image blocks: a 32-bit
// big-endian length and an ELF32 big-endian relocatable image whose
// program-data sections are loaded at their slave addresses.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUBREMIC_CAN_MB_COMMAND = 0x0BD0;
inline constexpr std::uint32_t ZUBREMIC_CAN_MB_COUNT = 0x0BD2;
inline constexpr std::uint32_t ZUBREMIC_CAN_MB_ADDR_LOW = 0x0BD4;
inline constexpr std::uint32_t ZUBREMIC_CAN_MB_ADDR_HIGH = 0x0BD6;
inline constexpr std::uint32_t ZUBREMIC_CAN_MB_STAGE = 0x0BD8;
inline constexpr std::uint32_t ZUBREMIC_CAN_MB_TRIGGER = 0x0BDE;
inline constexpr std::uint32_t ZUBREMIC_CAN_MB_DATA = 0x0C00;
inline constexpr std::uint32_t ZUBREMIC_CAN_FLASH_BYTES = 0x80000;
inline constexpr std::uint32_t ZUBREMIC_CAN_LOADER_LIMIT = 0x800;

// The loader's image block (the update program points it at its
// `ldc164_prg` block of `SlvFwSection`).
extern const unsigned char* zubremic_can_prgsvc_loader_block;

int zubremic_can_prgsvc_flashsvc_start();
int zubremic_can_prgsvc_flash_trigger();
int zubremic_can_prgsvc_flash_erase();
int zubremic_can_prgsvc_flash_write(std::uint16_t count, std::uint32_t address);
int zubremic_can_prgsvc_flash_read(std::uint32_t address, std::uint16_t* value_out);
int zubremic_can_prgsvc_get_version(std::uint32_t address, std::uint16_t* value_out);
// An image block the slave's flash cannot hold: refused before anything is
// erased, with its own message.
inline constexpr int ZUBREMIC_CAN_IMAGE_REFUSED = 7;
// No memory for the image buffer: refused before anything is erased, with
// its own message.
inline constexpr int ZUBREMIC_CAN_NO_IMAGE_BUFFER = 8;
// Programs the firmware of an image block with the burn counter at
// counter_address: 0, 3, 4, 5, 6 (a word read back differs),
// ZUBREMIC_CAN_IMAGE_REFUSED or ZUBREMIC_CAN_NO_IMAGE_BUFFER (both with the
// slave's flash untouched).
int zubremic_can_prgsvc_flash_fwwrite(const unsigned char* block, std::uint32_t counter,
                                      std::uint32_t counter_address);
// Copies the program-data sections of an image block into the 512 KB buffer
// (262144 words) at their slave addresses; false, with nothing copied, when a
// section lies outside the flash image.
bool zubremic_can_prgsvc_flash_fwcopy(std::uint16_t* buffer, const unsigned char* block);
// The slave's whole dual-port memory (4096 words), for diagnosis.
void zubremic_can_prgsvc_copy_dpmem(std::uint16_t* buffer);

// The update's progress word (0x08200000) and its codes 1 to 9.
inline constexpr std::uint32_t ZUBREMIC_CAN_PROGRESS_ADDR = 0x08200000;
void zubremic_can_progress_set(std::uint32_t code);
