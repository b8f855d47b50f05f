// The processor board's flight recorder: a real-time application records
// chosen variables with time stamps into the flash (recorder slot 4), so the
// data survive a power loss and the host can read them later. Its
// configuration header and variable table live in the HEAD block at
// +0x28000; the data stream (pairs of 32-bit words) goes through the data
// area of zuflash_area.h and the flash service.
//
// Records (t = time since initialisation, tt = (t.micro >> 7) AND 0xFFFFFF):
//   sample        value, index << 24 | tt                       (index 1..250)
//   clock         clock low, (clock high AND 0xFFFFFF) | 0xFB000000
//   data lost     lost words / 2 + 1, tt | 0xFC000000
//   time segment  t.macro, 0xFE000000 or 0xFE800000 (micro's top bit)
//   block start   clock low, clock high, segment macro, segment micro >> 8 | 0xFE000000
#pragma once

#include <cstdint>

#include "zuflash_area.h"
#include "zuts.h"

inline constexpr std::uint32_t ZUFLREC_KEY = 0x486C5263; // "HlRc"
inline constexpr std::uint32_t ZUFLREC_HEADER_OFFSET = 0x28000;
inline constexpr std::uint32_t ZUFLREC_TABLE_OFFSET = 0x28080;
inline constexpr std::uint32_t ZUFLREC_MAX_VARIABLES = 250;
inline constexpr std::uint32_t ZUFLREC_TABLE_ENTRIES = 251;
inline constexpr std::uint32_t ZUFLREC_NAME_LENGTH = 121;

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
    std::uint32_t board_type;
    std::uint32_t flash_struct_version;
    std::uint16_t filler[44];
};
static_assert(sizeof(zuflrec_config_header) == 128);

struct zuflrec_init_table {
    std::uint32_t DataNumber; // 0 in a used entry
    std::uint16_t VarIndex_DataTypeId;
    char VarName[122];
};
static_assert(sizeof(zuflrec_init_table) == 128);

// Set by zuflrec_start: a host reset then flushes the buffered data.
extern std::uint32_t ZuFlRecInitDone;
extern zuflash_state_handle zuflrec_area;
// The clock pair the recorder copies into its records ({0, 0xFD000000} until
// the program's own line-18 handler keeps it current).
extern std::uint32_t zuflrec_clock[2];

void zuflrec_vcm_register();
void zuflrec_initialize(std::uint32_t mode, std::uint32_t blocks);
int zuflrec_add_variable(const char* name, std::uint32_t type, std::uint32_t* index_out);
void zuflrec_start();
int zuflrec_write_int32(std::uint32_t index, std::int32_t value);
int zuflrec_write_float32(std::uint32_t index, double value);
int zuflrec_write(zuflash_state_handle* area, std::uint32_t index, const void* value);

// The time tag of a record at elapsed time t.
std::uint32_t zuflrec_time_tag(const ts_timestamp_type& t);
// Forgets the recorder's state: a fresh board run in the same process.
void zuflrec_reset_state();
