/*
 * Talks to the system controller through its one-word mailbox in two ways. Direct calls go through
 * zucendra_pic_access, which blocks until the answer is read and the mailbox is idle again.
 * zucendra_sys_service instead takes one step per call: even states post a request, odd states
 * collect its answer, and measured values go to the configuration section as raw counts.
 * pic_active marks a background request that is still open; the direct path doesn't look at it, so
 * zucendra_clr_sys_service has to finish that request first.
 */
#include "zucendra_sys.h"

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "zucendra_board_if.h"
#include "zucendra_cfg.h"
#include "zuflrec_unit.h"

std::uint16_t pic_active = 0;
std::uint16_t syscendra_wdt_enabled = 0;

namespace {
std::uint16_t g_state = 0;

// Returned instead of a converted value when a limit reads as the end of its 8-bit range: 255 for
// a maximum, 0 for a minimum.
constexpr double kFloatMax = 3.4028234663852886e38;
constexpr double kFloatMinNormal = 1.1754943508222875e-38;

std::uint16_t mailbox() {
    return bsim::hw_read16(ZUCENDRA_PIC_MAILBOX);
}
bool busy() {
    return (mailbox() & 0xFF00) != 0;
}

double temperature(std::uint16_t raw) {
    return raw * 0.7366 - 67.86;
}
double voltage(std::uint16_t raw) {
    return raw * 0.32227;
}

// A negative input wraps high: -3.5 becomes -3, then 65533, which the 255 limit in set_min
// rejects.
std::uint16_t raw_threshold(double value) {
    // truncated toward zero, then taken as an unsigned 16-bit value
    return static_cast<std::uint16_t>(bsim::ppc_double_to_i32(value));
}

// Returns 1 without touching the controller when the raw value exceeds one byte or isn't below the
// configured maximum, also in raw counts. A temperature of 40 gives 40 * 1.357 + 92.08 = 146.36,
// cut to 146, and command 0x33 then sends 0x3392.
std::int16_t set_min(std::uint8_t command, double raw_value, std::uint32_t maximum) {
    std::uint16_t raw = raw_threshold(raw_value);
    if (raw > 255 || raw >= maximum)
        return 1;
    zucendra_pic_access(static_cast<std::uint16_t>(command << 8 | raw));
    return 0;
}

// eieio keeps the address store ahead of the data access that follows, which would otherwise risk
// reaching the register selected before.
void rtc_select(std::uint8_t reg) {
    bsim::hw_write16(ZUCENDRA_RTC_ADDR_REG, reg);
    bsim::eieio();
}

// The RAM is registers 0x50 to 0x5F: offset 10 with count 6 ends exactly at 0x60 and passes, count
// 7 returns 3.
std::int16_t rtc_ram_check(std::uint16_t offset, std::uint16_t count) {
    if (offset > 15)
        return 2;
    if (0x50u + offset + count > 0x60u)
        return 3;
    return 0;
}

// Posts a request when the mailbox is idle.
void request(std::uint16_t word, std::uint16_t next) {
    // The state stays as it is when the mailbox is taken, so the next service call tries the same
    // request again.
    if (busy())
        return;
    zucendra_mc_interrupts_masked masked; // one step of the service
    bsim::hw_write16(ZUCENDRA_PIC_MAILBOX, word);
    pic_active = 1;
    g_state = next;
}

// Takes an answer once the controller shows the command; returns it.
bool collect(std::uint8_t command, std::uint16_t next, std::uint16_t* answer) {
    std::uint16_t m = mailbox();
    if ((m >> 8) != command)
        return false;
    zucendra_mc_interrupts_masked masked;
    bsim::hw_write16(ZUCENDRA_PIC_MAILBOX, 0);
    pic_active = 0;
    g_state = next;
    *answer = m & 0xFF;
    return true;
}
} // namespace

std::uint16_t zucendra_pic_access(std::uint16_t command_word) {
    std::uint16_t command = command_word & 0xFF00;
    bsim::hw_write16(ZUCENDRA_PIC_MAILBOX, command_word);
    // The answer counts once the upper byte shows the command; after the zero is written, the
    // second wait lets the next transaction start on an idle mailbox.
    while ((mailbox() & 0xFF00) != command)
        bsim::poll();
    std::uint16_t answer = mailbox() & 0xFF;
    bsim::hw_write16(ZUCENDRA_PIC_MAILBOX, 0);
    while (busy())
        bsim::poll();
    return answer;
}

void zucendra_reset_flash() {
    zucendra_pic_access(0x1000);
}
void zucendra_reset_io() {
    zucendra_pic_access(0x1400);
}
void zucendra_start_io() {
    zucendra_pic_access(0x1500);
}
void zucendra_power_hold_on() {
    zucendra_pic_access(0x1800);
}
void zucendra_power_hold_off() {
    if (pic_active)
        zucendra_sys_service();
    while (busy())
        bsim::poll();
    zucendra_pic_access(0x1900);
}

double zucendra_read_temp_ppc() {
    return temperature(zucendra_pic_access(0x3000));
}
double zucendra_read_temp_ppc_max() {
    std::uint16_t raw = zucendra_pic_access(0x3200);
    return raw == 255 ? kFloatMax : temperature(raw);
}
double zucendra_read_temp_ppc_min() {
    std::uint16_t raw = zucendra_pic_access(0x3400);
    return raw == 0 ? kFloatMinNormal : temperature(raw);
}
std::int16_t zucendra_set_temp_ppc_min(double threshold) {
    return set_min(0x33, threshold * 1.357 + 92.08, zucendra_cfg_section->__cfg_ppc_temp_max);
}

double zucendra_read_temp_vosk() {
    return temperature(zucendra_pic_access(0x2000));
}
double zucendra_read_temp_vosk_max() {
    std::uint16_t raw = zucendra_pic_access(0x2200);
    return raw == 255 ? kFloatMax : temperature(raw);
}
double zucendra_read_temp_vosk_min() {
    std::uint16_t raw = zucendra_pic_access(0x2400);
    return raw == 0 ? kFloatMinNormal : temperature(raw);
}
std::int16_t zucendra_set_temp_vosk_min(double threshold) {
    return set_min(0x23, threshold * 1.357 + 92.08, zucendra_cfg_section->__cfg_board_temp_max);
}

double zucendra_read_supply_vol() {
    return voltage(zucendra_pic_access(0x4000));
}
double zucendra_read_supply_vol_max() {
    std::uint16_t raw = zucendra_pic_access(0x4200);
    return raw == 255 ? kFloatMax : voltage(raw);
}
double zucendra_read_supply_vol_min() {
    std::uint16_t raw = zucendra_pic_access(0x4400);
    return raw == 0 ? kFloatMinNormal : voltage(raw);
}
std::int16_t zucendra_set_supply_vol_min(double threshold) {
    return set_min(0x43, threshold * 3.103, zucendra_cfg_section->__cfg_vol_max);
}

// The unlock goes out before the timeout, of which the low byte is sent. Setting the flag makes
// state 6 of the service trigger the watchdog from then on.
void zucendra_enable_wdt(std::uint16_t timeout) {
    zucendra_pic_access(0x5300 | ZUCENDRA_WDT_UNLOCK);
    zucendra_pic_access(static_cast<std::uint16_t>(0x5C00 | (timeout & 0xFF)));
    syscendra_wdt_enabled = 1;
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
}

void zucendra_clear_wdt() {
    zucendra_pic_access(0x5A00);
}
std::uint16_t zucendra_read_mcp_status() {
    return zucendra_pic_access(0x6100);
}
std::uint16_t zucendra_read_hw_reset_status() {
    return zucendra_pic_access(0x7100);
}
std::uint16_t zucendra_read_pic_version() {
    return zucendra_pic_access(0xF000);
}

std::uint32_t zucendra_get_mc_ext_int_status() {
    return bsim::mfmsr() & 0x9000u;
}

void zucendra_mask_mc_ext_interrupts() {
    bsim::mtmsr(bsim::mfmsr() & ~0x9000u);
}

// ORs bits in, so it can enable but not disable: pass the status taken before masking. isync makes
// the new MSR hold for the instructions that follow.
void zucendra_set_mc_ext_int_status(std::uint32_t status) {
    bsim::sync();
    bsim::mtmsr(bsim::mfmsr() | status);
    bsim::isync();
}

std::uint16_t zucendra_sys_service_state() {
    return g_state;
}

void zucendra_sys_service() {
    if (zuflrec_global_init == 1)
        zuflrec_erase_service();
    cendra_cfg_section_type* cfg = zucendra_cfg_section;
    std::uint16_t answer = 0;
    switch (g_state) {
    case 0:
        request(0x3000, 1);
        return;
    case 1:
        if (collect(0x30, 2, &answer))
            cfg->__cfg_ppc_temp = answer;
        return;
    case 2:
        request(0x2000, 3);
        return;
    case 3:
        if (collect(0x20, 4, &answer))
            cfg->__cfg_board_temp = answer;
        return;
    case 4:
        request(0x4000, 5);
        return;
    case 5:
        if (collect(0x40, 6, &answer))
            cfg->__cfg_vol = answer;
        return;
    case 6:
        // Without the watchdog a round is six calls, states 1 to 6, because this step posts the
        // first temperature request itself; with it, the round is eight.
        if (!syscendra_wdt_enabled) {
            request(0x3000, 1); // the step of state 0, at once
            return;
        }
        request(0x5A00, 7);
        return;
    case 7:
        collect(0x5A, 0, &answer);
        return;
    default:
        g_state = 0;
        return;
    }
}

void zucendra_clr_sys_service() {
    if (!pic_active)
        return;
    // Steps the service until the open answer has been collected, so its value is still stored and
    // the background round goes on from the next state.
    while (busy()) {
        zucendra_sys_service();
        if (busy())
            bsim::poll();
    }
}

void zucendra_read_rtc(real_time_clock* out) {
    for (std::uint8_t r : {0, 1, 2}) {
        rtc_select(r);
        bsim::hw_write16(ZUCENDRA_RTC_DATA_REG, 0);
    }
    rtc_select(0xF1);
    (void)bsim::hw_read16(ZUCENDRA_RTC_DATA_REG);
    std::uint16_t* fields[] = {&out->sec_100, &out->sec,  &out->min,         &out->hour, &out->date,
                               &out->month,   &out->year, &out->day_of_week, &out->week};
    for (std::uint8_t i = 0; i < 9; ++i) {
        rtc_select(static_cast<std::uint8_t>(0x20 + i));
        // BCD to binary: 0x59 gives 9 + 5 * 10 = 59. The pointer order matches the registers, so
        // the month comes from 0x25.
        std::uint16_t v = bsim::hw_read16(ZUCENDRA_RTC_DATA_REG) & 0xFF;
        *fields[i] = static_cast<std::uint16_t>((v & 15) + (v >> 4) * 10);
    }
}

std::int16_t zucendra_rtc_ram_read(std::uint16_t offset, std::uint16_t count,
                                   std::uint8_t buffer[]) {
    if (std::int16_t r = rtc_ram_check(offset, count))
        return r;
    for (std::uint16_t i = 0; i < count; ++i) {
        rtc_select(static_cast<std::uint8_t>(0x50 + offset + i));
        buffer[i] = static_cast<std::uint8_t>(bsim::hw_read16(ZUCENDRA_RTC_DATA_REG));
    }
    return 0;
}

std::int16_t zucendra_rtc_ram_write(std::uint16_t offset, std::uint16_t count,
                                    const std::uint8_t buffer[]) {
    if (std::int16_t r = rtc_ram_check(offset, count))
        return r;
    for (std::uint16_t i = 0; i < count; ++i) {
        rtc_select(static_cast<std::uint8_t>(0x50 + offset + i));
        bsim::hw_write16(ZUCENDRA_RTC_DATA_REG, buffer[i]);
    }
    return 0;
}
