// Register access shared by the HIL I/O board library's modules: 32-bit
// board registers with an ordering barrier after every write, interrupt
// masking around float conversions, fatal errors and the board record.
#pragma once

#include <cstdint>

#include "alvor/zualvor_int.h"
#include "hwaccess.h"
#include "tessal_board.h"
#include "zudorvel.h"

namespace zudorvel_hw {

inline std::uint32_t reg_read(std::uint32_t base, std::uint32_t offset) {
    return bsim::hw_read32(base + offset);
}

inline void reg_write(std::uint32_t base, std::uint32_t offset, std::uint32_t value) {
    bsim::hw_write32(base + offset, value);
    bsim::eieio();
}

inline zudorvel_parm_t* record(std::uint32_t base) {
    return zudorvel_pp[zudorvel_slot(base)];
}

// Posts a fatal message (submodule 5) with the board offset and ends the
// program; format takes the offset as its one argument.
[[noreturn]] void fatal(std::int32_t number, const char* format, std::uint32_t base);

// Busy wait on the processor time base.
void busy_wait(double seconds);

// An address of a table or image: a slave-firmware offset (both bits 28 and
// 29 set) becomes its place in the loaded slave firmware, anything else is a
// board address as it stands.
std::uint32_t slave_firmware_address(std::uint32_t address);

} // namespace zudorvel_hw
