// Interrupt half of the processor board's board interface: masking and
// restoring external interrupts around critical sections, the interrupt
// controller's mask and flag registers, and the vector table.
#pragma once

#include <cstdint>

using tessal_int_status_t = std::uint32_t;
using zualvor_int_handler = void (*)();

inline constexpr std::uint32_t ZUALVOR_INT_FLAG_REG = 0x10000004;
inline constexpr std::uint32_t ZUALVOR_INT_MASK_REG = 0x10000008;
// The line being served is read at 0x10000010 (its number in the top five
// bits), not at 0x1000000C: that word is the acknowledge register of the
// peripheral-bus lines 3 to 10, which the interrupt entry writes for them
// instead of the flag register.
inline constexpr std::uint32_t ZUALVOR_INT_ACK_REG = 0x1000000C;
inline constexpr std::uint32_t ZUALVOR_INT_ID_REG = 0x10000010;
inline constexpr std::uint32_t ZUALVOR_VECTOR_COUNT = 20;

// Handler and save word per source (0 decrementer, 1 to 19 controller lines),
// reached through ptVecTable and ptSaveRegTable by the interrupt entry.
extern zualvor_int_handler VecTable[ZUALVOR_VECTOR_COUNT];
extern std::uint32_t SaveRegTable[ZUALVOR_VECTOR_COUNT];
extern zualvor_int_handler* ptVecTable;
extern std::uint32_t* ptSaveRegTable;

extern std::uint32_t zualvor_interrupt_mask;
extern std::uint32_t ZUALVOR_Dec_Int_Enable_Flag;

tessal_int_status_t zualvor_get_interrupt_status();
void zualvor_set_interrupt_status(tessal_int_status_t status);
void zualvor_enable_hardware_int(std::uint32_t line);
void zualvor_disable_hardware_int(std::uint32_t line);
void zualvor_enable_hardware_int_bm(std::uint32_t mask);
void zualvor_disable_hardware_int_bm(std::uint32_t mask);
zualvor_int_handler zualvor_set_interrupt_vector(std::uint32_t number, zualvor_int_handler handler,
                                                 std::int32_t save);
zualvor_int_handler zualvor_get_interrupt_vector(std::uint32_t number);
void zualvor_reset_interrupt_flag(std::uint32_t line);
std::int32_t zualvor_get_interrupt_flag(std::uint32_t line);
void zualvor_reset_interrupt_flag_bm(std::uint32_t mask);
std::int32_t zualvor_get_interrupt_flag_bm(std::uint32_t mask);
