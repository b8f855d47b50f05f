// Chip driver of the processor board's program flash at 0x18000000: two
// 16-bit Intel-compatible NOR devices side by side, so every command and
// status carries the same byte in both 16-bit halves. Erase, word and
// buffered programming with verification, lock bits, status and identifier
// reads, erase suspend and resume, the application information area in the
// flash's last 512 bytes, and running an operation from the RAM area at
// 0x27FF8000 for programs that execute from the flash themselves.
//
// Results: 0 success, 2 outside the flash, 3 not a multiple of 4, 5 not
// allowed from RAM, 6 too long for the RAM area, 7 block locked, 10 time-out,
// 16 verification failed or a device reported an erase, program or VPP error.
// Waits time themselves on the processor's time base, so they end also before
// the time-stamp module is started.
#pragma once

#include <cstdint>

#include "alvor/zualvor_cfg.h"

inline constexpr std::uint32_t FLASHALVOR_BASE = 0x18000000;
inline constexpr std::uint32_t FLASHALVOR_INFO_AREA_SIZE = 0x200;
inline constexpr std::uint32_t FLASHALVOR_RAM_AREA = 0x27FF8000;
inline constexpr std::uint32_t FLASHALVOR_RAM_AREA_CACHED = 0x07FF8000;
inline constexpr std::uint32_t FLASHALVOR_RAM_AREA_WORDS = 8192;
// Where the driver's operations lie in the code section.
inline constexpr std::uint32_t FLASHALVOR_CODE_BASE = 0x00010000;
inline constexpr std::uint32_t PPC_BLR = 0x4E800020;

// Marker values of the multiprocessing option area's valid words: see
// alvor/zualvor_cfg.h (ZUALVOR_MP_OPT_*).

enum : int {
    FLASHALVOR_OK = 0,
    FLASHALVOR_RANGE = 2,
    FLASHALVOR_ALIGN = 3,
    FLASHALVOR_NOT_IN_RAM = 5,
    FLASHALVOR_TOO_LONG = 6,
    FLASHALVOR_LOCKED = 7,
    FLASHALVOR_TIMEOUT = 10,
    FLASHALVOR_VERIFY = 16,
};

// The 312-byte application information record, as 78 words in the flash.
struct appl_info_section_type {
    std::uint32_t hostmem_start;
    std::uint32_t hostmem_size;
    std::uint32_t program_end;
    std::uint32_t stacksize;
    std::uint32_t slvfw_start;
    std::uint32_t heap_start;
    std::uint16_t appl_name[128];
    std::uint16_t appl_date[8];
    std::uint32_t mp_opt_size;
    std::uint32_t mp_opt_host_reserved;
    std::uint32_t mp_opt_host_valid_word;
    std::uint32_t mp_opt_address;
};
inline constexpr std::uint32_t FLASHALVOR_APPL_INFO_WORDS = 78;
void flashalvor_appl_info_to_words(const appl_info_section_type& info,
                                   std::uint32_t words[FLASHALVOR_APPL_INFO_WORDS]);
void flashalvor_appl_info_from_words(const std::uint32_t words[FLASHALVOR_APPL_INFO_WORDS],
                                     appl_info_section_type* info);
// The record from the configuration section (heap start: the runtime heap's).
void flashalvor_appl_info_get(appl_info_section_type* info);
bool flashalvor_mp_options_valid();

// Block holding an address (for any block size).
std::uint32_t flashalvor_block_address(std::uint32_t address);

int flashalvor_clear(std::uint32_t address, std::uint32_t length);
int flashalvor_write32(std::uint32_t address, std::uint32_t value);
int flashalvor_block_write32(std::uint32_t address, std::uint32_t count, const std::uint32_t* data);
int flashalvor_aligned_block_write32(std::uint32_t address, const std::uint32_t* data);
int flashalvor_read32(std::uint32_t address, std::uint32_t* value);
int flashalvor_block_read32(std::uint32_t address, std::uint32_t count, std::uint32_t* data);
int flashalvor_status_read(std::uint32_t address, std::uint32_t* status);
// Clears the error bits of both devices' status registers.
int flashalvor_status_clear(std::uint32_t address);
int flashalvor_query_block_status_read(std::uint32_t address, std::uint32_t* value);
int flashalvor_block_lock_status_get(std::uint32_t address, std::uint32_t* locked);
int flashalvor_block_lock(std::uint32_t address);
int flashalvor_all_blocks_unlock();
int flashalvor_single_block_clear(std::uint32_t address);
int flashalvor_single_block_clear_suspend(std::uint32_t address);
int flashalvor_single_block_clear_resume(std::uint32_t address);
int flashalvor_reset();
std::uint32_t flashalvor_last_appl_size_get();
int flashalvor_appl_info_write();

// Runs flashalvor_clear, _write32, _block_write32, _block_lock,
// _all_blocks_unlock or _query_block_status_read from the RAM area with the
// arguments a, b, c (addresses, counts, values, and pointers for data and
// results); any other operation gives 5.
int flashalvor_function_execute_in_ram(const void* operation, std::uintptr_t a, std::uintptr_t b,
                                       std::uintptr_t c);
// First word of an operation's code in the code section (0 for others).
std::uint32_t flashalvor_code_address(const void* operation);
