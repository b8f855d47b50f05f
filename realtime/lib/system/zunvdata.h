// Non-volatile data sets: named data an application keeps in the flash's NVDA
// block across power cycles. At start-up each data set is read by name (the
// stored bytes, or the application's defaults); new values go into a RAM
// image, which is transferred to the flash once, with a CRC-32 checked at
// the next start. A damaged or unknown section is never overwritten: the
// application runs on defaults until the section is cleared.
//
// NVDA block: block header (96 bytes), section header (24 bytes: CRC over the
// dataset_size - 4 bytes after it, address of the first data set, dataset_size
// from the CRC to the end of the last data set, number of data sets, version
// 1.0.0/15), then the data sets: name (10 characters, blank padded), size
// (16 bits), 2 bytes padding, the data padded with zero bytes to 4.
//
// The HIL updater's build (TESSAL_HIL_UPDATER_BUILD) has no zunvdata_reinit.
#pragma once

#include <cstdint>

#include "zuvcm.h"

inline constexpr std::uint32_t ZUNVDATA_SECTION_OFFSET = 96;
inline constexpr std::uint32_t ZUNVDATA_HEADER_SIZE = 24;
inline constexpr std::uint32_t ZUNVDATA_SET_HEADER_SIZE = 12;
inline constexpr std::uint32_t ZUNVDATA_NAME_LENGTH = 10;

struct zunvdata_header_type {
    std::uint32_t CRC_value;
    std::uint32_t datasection_ptr;
    std::uint32_t dataset_size;
    std::uint16_t index_table_size;
    std::uint16_t reserved;
    vcm_version_type datastruct_version;
};

struct zunvdata_dataset_entry_header {
    char name[ZUNVDATA_NAME_LENGTH];
    std::uint16_t size;
    std::uint16_t reserved;
};

struct zunvdata_index_table {
    char name[ZUNVDATA_NAME_LENGTH + 1];
    std::uint32_t offset; // from the first data set
};

struct zunvdata_handle_type {
    std::uint32_t zunvdata_startaddress_ptr;
    std::uint16_t dataset_flag; // 0 no stored data, 1 valid, 2 unusable
    zunvdata_index_table* index_table_ptr;
    std::uint8_t* tempbuffer_ptr; // header and data sets, in flash byte order
    std::uint32_t new_dataset_size;
    std::uint32_t new_index_table_size;
    std::uint16_t write_status; // 0 nothing written, 1 writing, 2 transferred
    std::uint16_t init_done;
};

extern zunvdata_handle_type zunvdata_handle;

void zunvdata_vcm_register();
int zunvdata_init();
int zunvdata_read(const char* name, void* buffer, std::uint16_t size, const void* defaults);
void zunvdata_write(const char* name, const void* data, std::uint16_t size);
void zunvdata_flashtransfer();
#ifndef TESSAL_HIL_UPDATER_BUILD
int zunvdata_reinit();
#endif
