// Peripheral-bus interrupt lines: gives each I/O board one of the bus's 8
// interrupt lines, programs the board's 8259A-compatible controller and
// dispatches: one common handler on the processor's vectors 3 to 10 reads
// the bus acknowledge register (slot x 8 + slave interrupt) and calls the
// handler installed for that vector. Boards are named by their register
// base (0x11000000 + slot x 0x40) or their memory window.
#pragma once

#include <cstdint>

using kelbint_handler = void (*)();

inline constexpr std::uint32_t KELBINT_ACK_REG = 0x1000000C;
inline constexpr std::uint32_t KELBINT_LINE_MASK = 0x3FC;

void kelbint_vcm_register();
int declare_kelb_int_line(std::uint32_t board, std::int32_t line);
int alloc_kelb_int_line(std::uint32_t board);
int free_kelb_int_line(std::uint32_t board);
int install_kelb_int_vector(std::uint32_t board, std::int32_t slave_int, kelbint_handler handler);
int deinstall_kelb_int_vector(std::uint32_t board, std::int32_t slave_int);
int init_kelb_int(std::uint32_t board, std::int32_t slave_int);
int deinit_kelb_int(std::uint32_t board, std::int32_t slave_int);
kelbint_handler kelbint_vector_get(std::uint32_t index);
void use_default_kelb_int_line();
// The common handler on processor vectors 3 to 10.
void c_int04();
void dummy_isr();
