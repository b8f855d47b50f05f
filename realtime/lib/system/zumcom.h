// Master side of the command and reply channels between the processor board
// and a slave processor that shares a memory with it. Every access to the
// shared memory goes through the caller's accessors, so one module serves
// any dual-port memory and address scheme. Results are the zumcom_result
// codes; this module prints nothing and never ends the program.
#pragma once

#include <cstdint>

#include "zusint.h"

// The codes have fixed numbers and success is zero, so a caller can test a result as a plain
// condition. The enum is unscoped and converts to the int that the functions below return. The
// FIFO module does not use these codes: its semaphore calls return bare numbers of their own.
enum zumcom_result {
    ZUMCOM_OK = 0,
    ZUMCOM_MALLOC = 1,
    ZUMCOM_CHANNEL = 2,
    ZUMCOM_INDEX = 3,
    ZUMCOM_TX_OVERFLOW = 4,
    ZUMCOM_NO_DATA = 5,
    ZUMCOM_DATA_LOST = 6,
    ZUMCOM_NO_ACK = 7,
    ZUMCOM_SLAVE_MALLOC = 8,
    ZUMCOM_RX_OVERFLOW = 9,
    ZUMCOM_SLAVE_ACK = 10,
    ZUMCOM_SLAVE_UNKNOWN = 11,
    // The 13 in this name is not its value: the code is 12, and 13 belongs to ZUMCOM_REPLY_INDEX.
    ZUMCOM_SLAVE_13 = 12,
    ZUMCOM_REPLY_INDEX = 13,
    ZUMCOM_REPLY_LENGTH = 14,
};

// Records of this type are reached through cmdtbl_entry of the channel record, not passed to the
// functions below directly.
struct zumcom_cmdtbl_t {
    std::uint32_t rx_count;
    std::uint32_t data_in_count;
    std::uint32_t* data_in;
    std::uint32_t data_out_count;
};

// Keeps ring bases, sizes, the master's indices and the accessors with their target together, so
// code that holds a record can reach the shared memory without further arguments. The read index
// has an address field beside it; the write index has none, unlike in zumcom_fifo_header_t.
struct zumcom_cmdtbl_header_t {
    std::uint32_t master_write_ptr;
    std::uint32_t master_read_ptr;
    std::uint32_t master_read_ptr_addr;
    std::uint32_t slave_read_ptr_addr;
    std::uint32_t slave_error_addr;
    std::uint32_t slave_address_increment;
    std::uint32_t tx_buffer_base;
    std::uint32_t rx_buffer_base;
    std::uint32_t tx_buffer_size;
    std::uint32_t rx_buffer_size;
    std::int32_t target;
    dpm_write_fcn_t write_fcn;
    dpm_read_fcn_t read_fcn;
    std::uint32_t channel_count;
    std::uint32_t cmdtbl_size;
    std::uint32_t cmdtbl_entry_count;
    // A table of pointers, not of records, so an entry takes two steps to reach and a slot can be
    // null.
    zumcom_cmdtbl_t** cmdtbl_entry;
    std::uint32_t dpm_mask;
};

using zumcom_channels = zumcom_cmdtbl_header_t**;

void zumcom_vcm_register();
// The channel table comes back through channels_out, since the return value is taken by the result
// code. The accessors and target given here have no later parameter, so they cannot be changed
// call by call.
int zumcom_init(zumcom_channels* channels_out, std::uint32_t base, std::int32_t target,
                std::uint32_t channel_count, std::uint32_t buffer_size,
                std::uint32_t address_increment, std::uint32_t slave_address_increment,
                dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn);
// Takes a single record, as zumcom_vardata_update does, where the other channel calls take the
// table and a channel number.
std::uint32_t zumcom_buffer_space(zumcom_cmdtbl_header_t* record);
int zumcom_send(zumcom_channels channels, std::uint32_t channel, std::uint32_t command,
                std::uint32_t count, const std::uint32_t* words);
int zumcom_var_send(zumcom_channels channels, std::uint32_t channel, std::uint32_t command,
                    std::uint32_t count, const std::uint32_t* words);
// The index is signed here and passed by pointer, so it can carry a value in both directions; the
// execute and read calls take it unsigned.
int zumcom_register(zumcom_channels channels, std::uint32_t channel, std::int32_t* index_inout,
                    std::uint32_t slave_function, std::uint32_t data_in_count,
                    std::uint32_t data_out_count, std::uint32_t param_count,
                    const std::uint32_t* params);
int zumcom_execute(zumcom_channels channels, std::uint32_t channel, std::uint32_t index);
int zumcom_execute_data(zumcom_channels channels, std::uint32_t channel, std::uint32_t index,
                        const std::uint32_t* words);
// No capacity is passed, so the caller must know how many words the buffer needs.
int zumcom_data_read(zumcom_channels channels, std::uint32_t channel, std::uint32_t index,
                     std::uint32_t* buffer);
int zumcom_vardata_update(zumcom_cmdtbl_header_t* record);
int zumcom_data_read_varlen(zumcom_channels channels, std::uint32_t channel, std::uint32_t index,
                            std::uint32_t* buffer);
// Here max_words states the capacity of the buffer, and the index is an output instead of an
// argument.
int zumcom_get_entry_varlen(zumcom_channels channels, std::uint32_t channel,
                            std::uint32_t max_words, std::uint32_t* buffer,
                            std::uint32_t* index_out);
// Returns nothing itself; the error code arrives through result_out.
void zumcom_slave_error_read(zumcom_channels channels, std::uint32_t channel, int* result_out);
void zumcom_slave_error_clear(zumcom_channels channels, std::uint32_t channel);
int zumcom_slave_acknowledge_check(zumcom_channels channels, std::uint32_t channel);
#ifndef TESSAL_MCOM_NO_FW_VERSION
// Slave firmware versions in the version table (not in the prototyping
// unit's build).
int zumcom_fw_version_print(char* text, std::uint32_t version);
int zumcom_fw_register_vcm(std::uint32_t version, std::int32_t id, const char* name,
                           std::uint8_t mar, std::uint8_t mir, std::uint8_t mai, std::uint8_t spb,
                           std::uint16_t spn, std::uint16_t plv, std::uint32_t info1,
                           std::uint32_t info2);
int zumcom_user_fw_register_vcm(std::uint32_t version, std::int32_t id, const char* name,
                                std::uint8_t user_mar, std::uint8_t user_mir, std::uint8_t user_mai,
                                std::uint8_t mar, std::uint8_t mir, std::uint8_t mai,
                                std::uint8_t spb, std::uint16_t spn, std::uint16_t plv,
                                std::uint32_t info1, std::uint32_t info2);
#endif
