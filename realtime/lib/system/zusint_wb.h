// Word sub-interrupts: the master (receiver) side of a scheme in which a
// slave that shares memory with the processor board raises up to N
// sub-interrupts through one hardware interrupt, by marking one word per
// sub-interrupt in a block of the shared memory; plus the alive handshake of
// the two processors. The shared memory is reached only through the
// caller's accessors, by word address and index.
//
// Block at word address B: B + 3 master alive counter, B + 4 slave alive
// counter, B + 5 master still-alive flag, B + 6 slave still-alive flag,
// B + 30 + n sub-interrupt word n (4 idle, 7 requested by the slave, 6 taken
// by the master, 0 handled).
//
// Build setting: ZUSINT_WB_ALIVE_STEP2=0 leaves out the running check of the
// alive handshake (the HIL-board CAN updater's build).
#pragma once

#include <cstdint>

#ifndef ZUSINT_WB_ALIVE_STEP2
#define ZUSINT_WB_ALIVE_STEP2 1
#endif

inline constexpr std::uint32_t ZUSINT_WB_IDLE = 4;
inline constexpr std::uint32_t ZUSINT_WB_REQUESTED = 7;
inline constexpr std::uint32_t ZUSINT_WB_TAKEN = 6;
inline constexpr std::uint32_t ZUSINT_WB_HANDLED = 0;

using zusint_wb_write_fcn_t = void (*)(std::int32_t target, std::uint32_t address,
                                       std::uint32_t index, std::uint32_t value);
using zusint_wb_read_fcn_t = std::uint32_t (*)(std::int32_t target, std::uint32_t address,
                                               std::uint32_t index);
using zusint_wb_read_block_fcn_t = void (*)(std::int32_t target, std::uint32_t address,
                                            std::uint32_t count, std::uint16_t* buffer);

struct zusint_wb_type {
    std::int32_t target;
    std::uint32_t nr_sint;
    std::uint32_t dpm_block_addr;
    std::uint32_t sint_block_addr;
    std::uint32_t alive_read_addr;
    std::uint32_t alive_write_addr;
    std::uint32_t foreign_still_alive_addr;
    std::uint32_t own_still_alive_addr;
    std::uint32_t alive_read_value;
    std::uint32_t foreign_alive_flag;
    std::uint32_t operate_addr;
    std::uint32_t decode_position;
    std::uint32_t* state;
    std::uint32_t* enable_flags;
    std::uint16_t* block_buffer;
    zusint_wb_write_fcn_t write_fcn;
    zusint_wb_read_fcn_t read_fcn;
    zusint_wb_read_block_fcn_t read_block_fcn;
};

zusint_wb_type* zusint_wb_define_receiver(std::int32_t target, std::uint32_t nr_sint,
                                          std::uint32_t block_addr, std::uint32_t operate_addr,
                                          zusint_wb_write_fcn_t write_fcn,
                                          zusint_wb_read_fcn_t read_fcn,
                                          zusint_wb_read_block_fcn_t read_block_fcn);
void zusint_wb_acknowledge(zusint_wb_type* r);
int zusint_wb_decode(zusint_wb_type* r);
void zusint_wb_end_of_sint_set(zusint_wb_type* r, std::uint32_t n);
void zusint_wb_subint_enable(zusint_wb_type* r, std::uint32_t n);
void zusint_wb_subint_disable(zusint_wb_type* r, std::uint32_t n);
std::uint32_t zusint_wb_subint_reset(zusint_wb_type* r, std::uint32_t n);
void zusint_wb_startup(zusint_wb_type* r);
void zusint_wb_alive(zusint_wb_type* r);
void zusint_wb_suspend(zusint_wb_type* r);
