// Flash administration of the processor board: the flash as equal blocks,
// each starting with a 96-byte header that names its use, and multi-block
// areas as doubly linked chains of blocks (applications burnt for the board's
// switch positions, their parameter sets, the flight recorder's header and
// data areas, the non-volatile data area and a custom area). The start-up
// scan rebuilds the handle from the flash after any reset and repairs what an
// interrupted erase or chain set-up left. Every stored header is read as
// input: walks are bounded and stop at anything that is not a block start.
//
// The HIL updater's build (TESSAL_HIL_UPDATER_BUILD) has no custom area.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUFLASH_MAX_BLOCKS = 512;
inline constexpr std::uint32_t ZUFLASH_HEADER_SIZE = 96;
inline constexpr std::uint32_t ZUFLASH_HEADER_WORDS = 24;
inline constexpr std::uint32_t ZUFLASH_STRUCT_VERSION = 0x00010100;
inline constexpr std::uint32_t ZUFLASH_UNKNOWN = 0xFFFFFFFF;
inline constexpr std::uint32_t ZUFLASH_APPL_HEADER_SIZE = 408;
inline constexpr std::uint32_t ZUFLASH_APPL_HEADER_WORDS = 102;
inline constexpr std::uint32_t ZUFLASH_RECORDER_SLOTS = 5;
inline constexpr std::uint32_t ZUFLASH_RECORDER_SLOT_SIZE = 0x8000;
inline constexpr std::uint32_t ZUFLASH_RECORDER_KEY = 0x486C5263; // "HlRc"
inline constexpr std::uint32_t ZUFLASH_SWITCH_REGISTER = 0x10000034;

// Block usage tags, first character in the most significant byte.
inline constexpr std::uint32_t ZUFLASH_APPL = 0x4150504C;
inline constexpr std::uint32_t ZUFLASH_PARA = 0x50415241;
inline constexpr std::uint32_t ZUFLASH_HEAD = 0x48454144;
inline constexpr std::uint32_t ZUFLASH_DATA = 0x44415441;
inline constexpr std::uint32_t ZUFLASH_NVDA = 0x4E564441;
inline constexpr std::uint32_t ZUFLASH_CUST = 0x43555354;

struct zuflash_block_header {
    std::uint32_t usage;
    std::uint32_t appl_switch_assignment;
    std::uint32_t para_switch_assignment;
    std::uint32_t chain_number;
    std::uint32_t chain_length;
    std::uint32_t previous_block;
    std::uint32_t next_block;
    std::uint32_t flash_block_header_size;
    std::uint32_t flash_struct_version;
    std::uint32_t reserved[15];
};
static_assert(sizeof(zuflash_block_header) == ZUFLASH_HEADER_SIZE);
inline constexpr std::uint32_t ZUFLASH_NEXT_BLOCK_OFFSET = 24;

struct zuflash_application {
    std::uint32_t appl_start_block;
    std::uint32_t number_of_para_sets;
    std::uint32_t para_start_block[4];
};

struct zuflash_handle_type {
    std::uint32_t number_of_blocks;
    std::uint32_t number_of_free_blocks;
    std::uint32_t number_of_applications;
    std::uint32_t number_of_flight_recs;
    std::uint32_t usable_block_size;
    std::uint32_t block[ZUFLASH_MAX_BLOCKS];
    zuflash_application application[4];
    std::uint32_t flight_rec_start_block;
    std::uint32_t flight_rec_start_data[ZUFLASH_RECORDER_SLOTS];
    std::uint32_t nvdata_start_block;
    std::uint32_t custom_start_block;
};

// Allocation error codes in __cfg_zuflash_error_state.
enum : std::uint32_t {
    ZUFLASH_ERR_APPL_SWITCH = 1,
    ZUFLASH_ERR_PARA_SWITCH = 2,
    ZUFLASH_ERR_NO_APPL = 3,
    ZUFLASH_ERR_PARA_USED = 4,
    ZUFLASH_ERR_APPL_USED = 5,
    ZUFLASH_ERR_FLREC_EXISTS = 6,
    ZUFLASH_ERR_USAGE = 7,
    ZUFLASH_ERR_NO_SPACE = 8,
    ZUFLASH_ERR_TIMEOUT = 10,
    ZUFLASH_ERR_NO_HEAD = 11,
    ZUFLASH_ERR_QUEUES = 12,
    ZUFLASH_ERR_STATES = 15,
    ZUFLASH_ERR_VERIFY = 16,
    ZUFLASH_ERR_FLREC_MEMORY = 17,
};

// The flash as the start-up scan found it (zualvor_init fills it); kept
// current by the flash modules.
extern zuflash_handle_type zualvor_flash_handle;

void zuflash_vcm_register();
int zuflash_handle_get(zuflash_handle_type* handle);
std::uint32_t zuflash_chain_malloc(zuflash_handle_type* handle, std::uint32_t size,
                                   std::uint32_t usage, std::uint32_t appl_switch,
                                   std::uint32_t para_switch);
void zuflash_chain_free(zuflash_handle_type* handle, std::uint32_t address);
void zuflash_application_free(zuflash_handle_type* handle, std::uint32_t appl_switch);
void zuflash_para_free(zuflash_handle_type* handle, std::uint32_t appl_switch,
                       std::uint32_t para_switch);
void zuflash_flight_rec_free(zuflash_handle_type* handle, std::uint32_t slot);
void zuflash_nvdata_free(zuflash_handle_type* handle);
#ifndef TESSAL_HIL_UPDATER_BUILD
void zuflash_custom_free(zuflash_handle_type* handle);
#endif
int zuflash_block_status_get(std::uint32_t address);
void zuflash_application_burn(zuflash_handle_type* handle, std::uint32_t appl_switch);
int zuflash_application_load(zuflash_handle_type* handle, std::uint32_t appl_switch);
std::uint32_t zuflash_switch_position_get();
std::uint32_t zuflash_appl_switch_position_get();
std::uint32_t zuflash_para_switch_position_get();
int zuflash_block_write32(std::uint32_t address, std::uint32_t count, const std::uint32_t* data);
int zuflash_block_read32(std::uint32_t address, std::uint32_t count, std::uint32_t* data);
void zuflash_nvdata_clear(zuflash_handle_type* handle);
std::uint32_t zuflash_crc_generation(std::uint32_t start, std::uint32_t length);
#ifndef TESSAL_HIL_UPDATER_BUILD
std::uint32_t zuflash_crc_swop_generation(std::uint32_t start, std::uint32_t length);
#endif
void zuflash_error_handler();
