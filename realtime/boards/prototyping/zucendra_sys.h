// The prototyping unit's system controller: the 16-bit mailbox at
// 0x03800016 (command in the upper byte, data or answer in the lower), the
// library's direct transactions (temperatures, supply voltage, thresholds,
// watchdog, power hold, flash and I/O-module resets, status and version),
// the background service that keeps the measured values in the
// configuration section and triggers the watchdog, and the real-time clock
// with its battery-backed RAM.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUCENDRA_PIC_MAILBOX = 0x03800016;
inline constexpr std::uint32_t ZUCENDRA_RTC_ADDR_REG = 0x03800006;
inline constexpr std::uint32_t ZUCENDRA_RTC_DATA_REG = 0x0380000E;
// The value the controller's firmware expects with the watchdog unlock.
inline constexpr std::uint8_t ZUCENDRA_WDT_UNLOCK = 0xC5;

extern std::uint16_t pic_active;
extern std::uint16_t syscendra_wdt_enabled;

struct real_time_clock {
    std::uint16_t sec_100, sec, min, hour, date, month, year, day_of_week, week;
};

std::uint16_t zucendra_pic_access(std::uint16_t command_word);
void zucendra_reset_flash();
void zucendra_reset_io();
void zucendra_start_io();
void zucendra_power_hold_on();
void zucendra_power_hold_off();

double zucendra_read_temp_ppc();
double zucendra_read_temp_ppc_max();
double zucendra_read_temp_ppc_min();
std::int16_t zucendra_set_temp_ppc_min(double threshold);
double zucendra_read_temp_vosk();
double zucendra_read_temp_vosk_max();
double zucendra_read_temp_vosk_min();
std::int16_t zucendra_set_temp_vosk_min(double threshold);
double zucendra_read_supply_vol();
double zucendra_read_supply_vol_max();
double zucendra_read_supply_vol_min();
std::int16_t zucendra_set_supply_vol_min(double threshold);

void zucendra_enable_wdt(std::uint16_t timeout);
void zucendra_clear_wdt();
std::uint16_t zucendra_read_mcp_status();
std::uint16_t zucendra_read_hw_reset_status();
std::uint16_t zucendra_read_pic_version();

void zucendra_sys_service();
void zucendra_clr_sys_service();
std::uint32_t zucendra_get_mc_ext_int_status();
void zucendra_set_mc_ext_int_status(std::uint32_t status);
// The background service's state (0 to 7), for tests.
std::uint16_t zucendra_sys_service_state();

void zucendra_read_rtc(real_time_clock* out);
std::int16_t zucendra_rtc_ram_read(std::uint16_t offset, std::uint16_t count,
                                   std::uint8_t buffer[]);
std::int16_t zucendra_rtc_ram_write(std::uint16_t offset, std::uint16_t count,
                                    const std::uint8_t buffer[]);
