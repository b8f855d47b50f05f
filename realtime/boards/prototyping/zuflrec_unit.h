// The prototyping unit's flight recorder: a real-time application registers
// variables by name and data type and hands the recorder 32-bit values; the
// recorder packs them into 8-byte entries with time stamps, collects 16
// entries in one of two RAM buffers and writes a full buffer as one
// 128-byte group into the unit's recorder flash, where the host reads them
// after a run, also after a power failure. Linear mode stops when the area
// is full; ring mode erases the oldest blocks ahead of the write position
// (the system controller's background service runs the erase service).
//
// Flash area 0x02200000 to 0x02F80000 (54 blocks of 256 KB, big-endian):
// the 128-byte configuration header at 0x02200000, the variable table of 256
// slots of 264 bytes behind it, the data groups from the first byte behind
// the table (linear) or from 0x02240000 (ring). Entries (T = (time-base
// lower word >> 7) AND 0xFFFFFF):
//   variable value   value, index << 24 | T                  (index 1..250)
//   time-base epoch  upper word, 0xFE000000 (0xFE800000 with lower bit 31)
//   clock stamp      sec_100 | sec << 8 | min << 16 | hour << 24,
//                    date | month << 8 | year << 16 | 0xFD000000
//   data lost        entries lost so far, 0xFC000000 + T
//   unused           0xFFFFFFFF, 0xFFFFFFFF
// A group that starts an erase block begins with the clock stamp of the
// initialisation and an epoch entry, so every block reads on its own.
//
// The flash side (zuflrec_unit_flash.cpp) talks to the four interleaved
// 16-bit flash lanes directly and never waits longer than 1 ms on a device.
#pragma once

#include <cstdint>

#include "zucendra_int.h"
#include "zucendra_sys.h"

inline constexpr std::uint32_t ZUFLREC_KEY_WORD = 0x486C5263; // "HlRc"
inline constexpr std::uint32_t ZUFLREC_FLASH_START = 0x02200000;
inline constexpr std::uint32_t ZUFLREC_FLASH_END = 0x02F80000;
inline constexpr std::uint32_t ZUFLREC_BLOCK = 0x40000;
inline constexpr std::uint32_t ZUFLREC_BLOCK_MASK = 0x02FC0000;
inline constexpr std::uint32_t ZUFLREC_LAST_BLOCK = 0x02F40000;
inline constexpr std::uint32_t ZUFLREC_TABLE = 0x02200080;
inline constexpr std::uint32_t ZUFLREC_SLOT_BYTES = 264;
inline constexpr std::uint32_t ZUFLREC_SLOTS = 256;
inline constexpr std::uint32_t ZUFLREC_MAX_VARIABLES = 250;
inline constexpr std::uint32_t ZUFLREC_LINEAR_START = ZUFLREC_TABLE + 0x10800;
inline constexpr std::uint32_t ZUFLREC_RING_START = 0x02240000;
inline constexpr std::uint32_t ZUFLREC_MODE_WORD = 0x0220001C;
inline constexpr std::uint32_t ZUFLREC_GROUP = 128;
inline constexpr std::uint32_t ZUFLREC_ENTRIES = 16;

// Entry kinds (upper byte of varindex_time).
inline constexpr std::uint32_t ZUFLREC_EPOCH = 0xFE000000;
inline constexpr std::uint32_t ZUFLREC_EPOCH_HIGH = 0xFE800000;
inline constexpr std::uint32_t ZUFLREC_CLOCK = 0xFD000000;
inline constexpr std::uint32_t ZUFLREC_DATA_LOST = 0xFC000000;

// Results of the flash side.
enum zuflrec_result : std::int16_t {
    ZUFLREC_OK = 0,
    ZUFLREC_FULL = 1,
    ZUFLREC_TABLE_FULL = 3,
    ZUFLREC_REGISTERED = 4,
    ZUFLREC_OUTSIDE = 5,
    ZUFLREC_TIMEOUT = 6,
    ZUFLREC_REACHED_ERASE = 7,
    ZUFLREC_WRITE_BUSY = 9,
};

struct zuflrec_config_header {
    std::uint32_t key_word;
    std::uint32_t init_table_ptr;
    std::uint32_t data_start_ptr;
    std::uint32_t dummy0_ptr;
    std::uint32_t dummy1_ptr;
    std::uint16_t version;
    std::uint16_t revision;
    std::uint16_t sub_version;
    std::uint16_t dummy0;
    std::uint32_t mode;
    std::uint16_t filler[48];
};
static_assert(sizeof(zuflrec_config_header) == 128, "the recorder's header");

struct zuflrec_init_table {
    std::uint32_t DataNumber;
    std::uint16_t VarIndex_DataTypeId; // index in the lower byte, data type in the upper
    char VarName[256];
    std::uint8_t padding[2];
};
static_assert(sizeof(zuflrec_init_table) == ZUFLREC_SLOT_BYTES, "a variable table slot");

struct zuflrec_data_struct {
    std::uint32_t data;
    std::uint32_t varindex_time;
};

// RAM state.
extern zuflrec_config_header ZuFlRecConfigHeader;
extern zuflrec_init_table ZuFlRecInitTable[ZUFLREC_SLOTS];
extern zuflrec_data_struct ZuFlRecDataTemp[2][ZUFLREC_ENTRIES];
extern std::uint16_t zuflrec_buffer_nb, zuflrec_buffer_pos;
extern std::uint32_t zuflrec_next_data, zuflrec_base, zuflrec_erase_base;
extern UInt64 zuflrec_last_tb_stamp;
extern zuflrec_data_struct ZuFlRecRtcStamp;
extern real_time_clock ZuFlRedRtc;
extern std::uint16_t zuflrec_global_init;
extern std::uint16_t zuflrec_flash_full_flag;
extern std::uint16_t zuflrec_buffer_overrun, zuflrec_data_lost_cnt;
extern std::uint16_t zuflrec_int_flags, zuflrec_global_exit_flag;
// Flash state, bit i = lane i.
extern std::uint16_t zuflrec_write_data_flag, zuflrec_erase_buffer_flag;
extern std::uint16_t zuflrec_erase_suspend_flag, zuflrec_erase_resume_flag;

void zuflrec_vcm_register();
void zuflrec_init(std::uint16_t mode);
std::int16_t zuflrec_add_variable(const char* name, std::uint16_t data_type,
                                  std::uint16_t* index_out);
std::int16_t zuflrec_write(std::uint16_t index, const std::uint32_t* value);
std::int16_t zuflrec_write_int32(std::uint16_t index, std::uint32_t value);
std::int16_t zuflrec_write_float32(std::uint16_t index, double value);
// The stop handler (hardware line 4, and the host reset): flushes what is
// buffered and halts; only records the request while a flush or the erase
// service runs.
void zuflrec_exit();

// Flash side.
std::int16_t zuflrec_write_flash_block(std::uint32_t address, std::uint32_t* count_inout,
                                       const std::uint16_t* data);
std::int16_t zuflrec_write_flash(std::uint32_t address, std::uint32_t count,
                                 const std::uint16_t* data);
std::int16_t zuflrec_write_temp_buffer();
std::int16_t zuflrec_erase_flash_block(std::uint32_t address);
void zuflrec_erase_status_check();
void zuflrec_block_borders_set();
std::int16_t zuflrec_erase_check();
void zuflrec_erase_service();
void zuflrec_set_timebase(std::uint32_t lower, std::uint32_t upper);

// Shared between the two halves of the recorder (not for applications).
namespace zuflrec_detail {
bool initialised();
std::uint32_t data_start();
bool ring_mode();
// Fills buffer b with unused entries.
void clear_buffer(std::uint16_t b);
// The buffer being filled becomes the other one, at position 0, with the
// block-start entries when the group it will fill starts an erase block.
void switch_buffers();
// Suspends the erase on busy lanes and notes finished ones (the flush's
// step before a group write): 0 or 6.
std::int16_t suspend_busy_lanes();
// Resumes every suspended lane: 0 or 6.
std::int16_t resume_suspended_lanes();
// Waits for lane i (command address at block base + 2i) to show ready: 0 or 6.
std::int16_t lane_wait_ready(std::uint32_t block_base, int lane);
std::uint16_t lane_status(std::uint32_t block_base, int lane);
void lane_command(std::uint32_t block_base, int lane, std::uint16_t command);
} // namespace zuflrec_detail
