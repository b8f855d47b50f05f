#include "zualvor_int.h"

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "tessal_board.h"

std::uint32_t zualvor_interrupt_mask = 0xFFFFFFFF;
std::uint32_t ZUALVOR_Dec_Int_Enable_Flag = 0;

namespace {
// The mask register is write-only for this module: every change goes to the
// copy first and the copy is written out, so the register is never read back.
const std::uint32_t zualvor_mask_reg = ZUALVOR_INT_MASK_REG;

void write_mask_copy() {
    bsim::hw_write32(zualvor_mask_reg, zualvor_interrupt_mask);
    bsim::eieio();
}

// Lines 1 to 32 map to bit line-1; as on the processor only the low six bits
// of the shift count matter, so lines 33 to 64 select no bit at all.
std::uint32_t line_bit(std::uint32_t line) {
    return bsim::ppc_slw(1u, line - 1u);
}
} // namespace

tessal_int_status_t zualvor_get_interrupt_status() {
    return bsim::mfmsr() & bsim::MSR_EE;
}

void zualvor_set_interrupt_status(tessal_int_status_t status) {
    bsim::mtmsr((bsim::mfmsr() & ~bsim::MSR_EE) | (status & bsim::MSR_EE));
}

void zualvor_enable_hardware_int(std::uint32_t line) {
    if (line == 0) {
        ZUALVOR_Dec_Int_Enable_Flag = 1;
        return;
    }
    tessal_interrupts_masked masked;
    zualvor_interrupt_mask &= ~line_bit(line);
    write_mask_copy();
}

void zualvor_disable_hardware_int(std::uint32_t line) {
    if (line == 0) {
        ZUALVOR_Dec_Int_Enable_Flag = 0;
        return;
    }
    tessal_interrupts_masked masked;
    zualvor_interrupt_mask |= line_bit(line);
    write_mask_copy();
}

void zualvor_enable_hardware_int_bm(std::uint32_t mask) {
    if (mask == 0) {
        ZUALVOR_Dec_Int_Enable_Flag = 1;
        return;
    }
    tessal_interrupts_masked masked;
    zualvor_interrupt_mask &= ~mask;
    write_mask_copy();
}

void zualvor_disable_hardware_int_bm(std::uint32_t mask) {
    if (mask == 0) {
        ZUALVOR_Dec_Int_Enable_Flag = 0;
        return;
    }
    tessal_interrupts_masked masked;
    zualvor_interrupt_mask |= mask;
    write_mask_copy();
}

zualvor_int_handler zualvor_set_interrupt_vector(std::uint32_t number, zualvor_int_handler handler,
                                                 std::int32_t save) {
    if (number >= ZUALVOR_VECTOR_COUNT)
        return nullptr;
    zualvor_int_handler previous = ptVecTable[number];
    ptVecTable[number] = handler;
    ptSaveRegTable[number] = static_cast<std::uint32_t>(save);
    return previous;
}

zualvor_int_handler zualvor_get_interrupt_vector(std::uint32_t number) {
    if (number >= ZUALVOR_VECTOR_COUNT)
        return nullptr;
    return ptVecTable[number];
}

void zualvor_reset_interrupt_flag(std::uint32_t line) {
    if (line == 0)
        return;
    bsim::hw_write32(ZUALVOR_INT_FLAG_REG, line_bit(line));
    bsim::eieio();
}

std::int32_t zualvor_get_interrupt_flag(std::uint32_t line) {
    if (line == 0)
        return 0;
    return (bsim::hw_read32(ZUALVOR_INT_FLAG_REG) & line_bit(line)) != 0 ? 1 : 0;
}

void zualvor_reset_interrupt_flag_bm(std::uint32_t mask) {
    bsim::hw_write32(ZUALVOR_INT_FLAG_REG, mask);
    bsim::eieio();
}

std::int32_t zualvor_get_interrupt_flag_bm(std::uint32_t mask) {
    return (bsim::hw_read32(ZUALVOR_INT_FLAG_REG) & mask) != 0 ? 1 : 0;
}
