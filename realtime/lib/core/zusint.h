// Sub-interrupts: many logical interrupts over one hardware interrupt line
// between two processors that share a memory (typically a dual-port memory).
// Each sub-interrupt is one bit in a row of request words that the sender
// writes and in a row of acknowledge words that the receiver writes; a
// request is pending while the two bits differ (toggle handshake), so no
// side ever clears a word of the other.
//
// The shared words are reached through two access functions of the caller,
// so one module serves 8-, 16- and 32-bit memories on any bus; null access
// functions mean direct access through the board's hardware accessors, word
// i of a row at address + i * (width / 8) in accesses of the word's width
// (bytes for widths up to 8). A sender whose interrupt address is one of its
// request words is recognised by that same address rule.
// On one processor the sender functions and the receiver functions of one
// record must not interleave (run them on one level or mask interrupts).
#pragma once

#include <cstdint>

using dpm_write_fcn_t = void (*)(std::int32_t target, std::uint32_t address, std::uint32_t index,
                                 std::uint32_t value);
using dpm_read_fcn_t = std::uint32_t (*)(std::int32_t target, std::uint32_t address,
                                         std::uint32_t index);

// Answer of zusint_interrupt for a sub-interrupt number the sender lacks.
inline constexpr std::uint32_t ZUSINT_INVALID = 0xFFFFFFFFu;

struct zusint_sender_type {
    std::uint32_t nr_sint;
    std::uint32_t sint_addr;   // request words
    std::uint32_t ack_addr;    // acknowledge words
    std::uint32_t sender_addr; // its write raises the receiver's interrupt
    std::uint32_t nr_words;
    std::uint32_t* request; // local copy of the request words
    std::int32_t target;
    std::uint32_t sint_mem_width; // sub-interrupts per word, a power of two
    dpm_write_fcn_t write_fcn;
    dpm_read_fcn_t read_fcn;
    std::uint32_t sint_mem_shift;
};

struct zusint_receiver_type {
    std::uint32_t nr_sint;
    std::uint32_t sint_addr;
    std::uint32_t ack_addr;
    std::uint32_t receiver_addr; // its read clears the hardware interrupt
    std::uint32_t nr_words;
    std::uint32_t* acknowledge; // local copy of the acknowledge words
    std::uint32_t* state;       // pending sub-interrupts
    std::int32_t target;
    std::uint32_t sint_mem_width;
    std::uint32_t state_position; // next sub-interrupt zusint_decode examines
    dpm_write_fcn_t write_fcn;
    dpm_read_fcn_t read_fcn;
    std::uint32_t sint_mem_shift;
    std::uint32_t* enable_flags;
};

zusint_sender_type* zusint_define_int_sender_fcn(std::uint32_t nr_sint, std::uint32_t sint_addr,
                                                 std::uint32_t ack_addr, std::uint32_t sender_addr,
                                                 std::int32_t target, std::uint32_t width,
                                                 dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn,
                                                 std::uint32_t keep);
std::uint32_t zusint_interrupt(zusint_sender_type* sender, std::uint32_t n);
zusint_receiver_type* zusint_define_int_receiver_fcn(std::uint32_t nr_sint, std::uint32_t sint_addr,
                                                     std::uint32_t ack_addr,
                                                     std::uint32_t receiver_addr,
                                                     std::int32_t target, std::uint32_t width,
                                                     dpm_write_fcn_t write_fcn,
                                                     dpm_read_fcn_t read_fcn, std::uint32_t keep);
void zusint_acknowledge(zusint_receiver_type* receiver);
int zusint_decode(zusint_receiver_type* receiver);
void zusint_subint_enable(zusint_receiver_type* receiver, std::uint32_t n);
void zusint_subint_disable(zusint_receiver_type* receiver, std::uint32_t n);
void zusint_subint_reset(zusint_receiver_type* receiver, std::uint32_t n);
