#include "zubremic_can_prgsvc.h"

#include "bigendian.h"
#include "boardmem.h"
#include "cpu.h"
#include "hostsvc.h"
#include "hwaccess.h"
#include "mastserv.h"
#include "runtime.h"
#include "zubremic_can_clk.h"
#include "zubremic_cfg.h"
#include "zubremic_int.h"
#include "zumsg.h"

const unsigned char* zubremic_can_prgsvc_loader_block = nullptr;

namespace {
std::uint32_t wait_start = 0;

std::uint16_t mb(std::uint32_t offset) {
    return bsim::hw_read16(ZUBREMIC_SLVMC_DPM + offset);
}
void mb_set(std::uint32_t offset, std::uint16_t v) {
    bsim::hw_write16(ZUBREMIC_SLVMC_DPM + offset, v);
    bsim::eieio();
}
std::uint16_t swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
}
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void serve_host() {
    master_cmd_server();
    std::uint32_t hs = zubremic_cfg_section->__cfg_HostService_Struct;
    if (hs != 0)
        *bsim::board_ptr<bsim::be_u32>(hs) |= 1u; // service group 0 available
    hsvc_service_interpreter(0, nullptr);
}

// Waits until the mailbox word reads the value, at most the given seconds on
// the time base; the host is served on every pass when asked.
bool wait_word(std::uint32_t offset, std::uint16_t value, double seconds, bool serve) {
    wait_start = zubremic_timebase_low_read();
    std::uint32_t limit = static_cast<std::uint32_t>(seconds / zubremic_decr_prd);
    while (mb(offset) != value) {
        if (zubremic_timebase_low_read() - wait_start > limit)
            return false;
        if (serve)
            serve_host();
        bsim::poll();
    }
    return true;
}
} // namespace

int zubremic_can_prgsvc_flashsvc_start() {
    const unsigned char* block = zubremic_can_prgsvc_loader_block;
    float f = 20000000.0f;
    std::uint8_t m = 0, n = 0;
    zubremic_can_clock_calc(&f, &m, &n);
    zubremic_can_clock_write(m, n);
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) | 0x0004u);
    bsim::eieio();
    for (std::uint32_t off = 0; off < 0x1FF0; off += 2)
        mb_set(off, 0);
    if (block != nullptr) {
        std::uint32_t length = be32(block);
        const unsigned char* image = block + 4;
        std::uint32_t shoff = be32(image + 32);
        std::uint16_t shentsize = be16(image + 46);
        for (std::uint64_t h = std::uint64_t{shoff} + shentsize; h + 40 <= length; h += 40) {
            const unsigned char* sh = image + h;
            if (be32(sh + 4) != 1)
                continue;
            std::uint32_t addr = be32(sh + 12), offset = be32(sh + 16), size = be32(sh + 20);
            if (std::uint64_t{addr} + size >= ZUBREMIC_CAN_LOADER_LIMIT) {
                msg_error_set(2047, 65535, "CAN flashloader is too large");
                brt::exit(1);
            }
            for (std::uint32_t i = 0; i < size; i += 2) {
                // Bytes beyond the image read as 0 (an odd size copies one byte more).
                std::uint32_t a = offset + i, b = offset + i + 1;
                std::uint16_t w = static_cast<std::uint16_t>((a < length ? image[a] : 0) << 8 |
                                                             (b < length ? image[b] : 0));
                mb_set((addr + i) & ~1u, swap16(w));
            }
        }
    }
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) & ~0x1000u);
    bsim::eieio();
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) & ~0x0004u);
    bsim::eieio();
    if (!wait_word(ZUBREMIC_CAN_MB_COMMAND, 0x1111, 2.0, false))
        return 1;
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 0);
    return 0;
}

int zubremic_can_prgsvc_flash_trigger() {
    if (!wait_word(ZUBREMIC_CAN_MB_TRIGGER, 0x1111, 2.0, false))
        return 2;
    mb_set(ZUBREMIC_CAN_MB_TRIGGER, 1);
    if (!wait_word(ZUBREMIC_CAN_MB_TRIGGER, 0, 2.0, false))
        return 2;
    return 0;
}

int zubremic_can_prgsvc_flash_erase() {
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 1);
    for (std::uint16_t stage = 1; stage <= 3; ++stage) {
        if (!wait_word(ZUBREMIC_CAN_MB_STAGE, stage, 15.0, true))
            return 3;
        zubremic_can_prgsvc_flash_trigger();
    }
    return wait_word(ZUBREMIC_CAN_MB_COMMAND, 0, 15.0, true) ? 0 : 3;
}

int zubremic_can_prgsvc_flash_write(std::uint16_t count, std::uint32_t address) {
    mb_set(ZUBREMIC_CAN_MB_ADDR_LOW, static_cast<std::uint16_t>(address));
    mb_set(ZUBREMIC_CAN_MB_ADDR_HIGH, static_cast<std::uint16_t>(address >> 16));
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 2);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 1, 2.0, false))
        return 4;
    mb_set(ZUBREMIC_CAN_MB_COUNT, count);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 2, 2.0, false))
        return 4;
    zubremic_can_prgsvc_flash_trigger();
    return wait_word(ZUBREMIC_CAN_MB_COMMAND, 0, 2.0, false) ? 0 : 4;
}

int zubremic_can_prgsvc_flash_read(std::uint32_t address, std::uint16_t* value_out) {
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 3);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 1, 2.0, false))
        return 5;
    mb_set(ZUBREMIC_CAN_MB_ADDR_LOW, static_cast<std::uint16_t>(address));
    mb_set(ZUBREMIC_CAN_MB_ADDR_HIGH, static_cast<std::uint16_t>(address >> 16));
    mb_set(ZUBREMIC_CAN_MB_COUNT, 2);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 2, 2.0, false))
        return 5;
    zubremic_can_prgsvc_flash_trigger();
    if (!wait_word(ZUBREMIC_CAN_MB_COMMAND, 0, 2.0, false))
        return 5;
    *value_out = mb(ZUBREMIC_CAN_MB_DATA);
    return 0;
}

int zubremic_can_prgsvc_get_version(std::uint32_t address, std::uint16_t* value_out) {
    return zubremic_can_prgsvc_flash_read(address, value_out);
}
