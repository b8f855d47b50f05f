#include "zudorvel_hw.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "cpu.h"
#include "runtime.h"
#include "zumsg.h"

namespace zudorvel_hw {

void fatal(std::int32_t number, const char* format, std::uint32_t base) {
    msg_error_printf(5, number, format, static_cast<unsigned long>(zudorvel_offset(base)));
    brt::exit(1);
}

void busy_wait(double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while ((zualvor_timebase_low_read() - start) * 4.0 * zualvor_bus_prd < seconds)
        bsim::poll();
}

std::uint32_t slave_firmware_address(std::uint32_t address) {
    // Only the slave-firmware window 0x3xxxxxxx: the uncached RAM alias
    // (0x2xxxxxxx) and the flash (0x18xxxxxx) have one of the two bits too.
    if ((address & 0x30000000u) != 0x30000000u)
        return address;
    return address + zualvor_cfg_section->__cfg_slvfw_start - 0x30000000u;
}

} // namespace zudorvel_hw
