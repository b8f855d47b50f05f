// Timer half of the processor board's board interface: the 64-bit time base,
// the decrementer (the application's periodic interrupt) and timers A and B,
// with the clock constants the board initialisation derives from the bus
// clock. Library-wide, seconds = time-base ticks x 4 x bus period.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUALVOR_TMR_CTRL_REG = 0x10000018;
inline constexpr std::uint32_t ZUALVOR_TMRA_COUNT_REG = 0x1000001C;
inline constexpr std::uint32_t ZUALVOR_TMRA_PERIOD_REG = 0x10000020;
inline constexpr std::uint32_t ZUALVOR_TMRB_COUNT_REG = 0x10000024;
inline constexpr std::uint32_t ZUALVOR_TMRB_COMPARE_REG = 0x10000028;
inline constexpr std::uint32_t ZUALVOR_TMR_CTRL_TMRA_RUN = 0x40;
inline constexpr std::uint32_t ZUALVOR_TMR_CTRL_TMRB_RUN = 0x80;
inline constexpr std::uint32_t ZUALVOR_TMR_CTRL_TMRB_PRESCALER = 0x700;

extern double zualvor_bus_clck;
extern double zualvor_bus_prd;
extern double zualvor_tmra_frq;
extern double zualvor_tmra_prd;
extern double zualvor_decr_frq;
extern double zualvor_decr_prd;
extern double zualvor_tmrb_frq;
extern double zualvor_tmrb_prd;
extern const double zualvor_tmrb_frq_mltply[8];
extern double zualvor_timerB_sampling_period;
extern std::uint32_t zualvor_dec_period_reg;

// The board initialisation's first step: the clock constants from the bus
// clock in the configuration section.
void zualvor_clock_constants_init(std::uint32_t bus_clock_hz);

std::uint32_t zualvor_timebase_low_read();
std::uint32_t* zualvor_timebase_read(std::uint32_t pair[2]);
double zualvor_timebase_fltread();
void zualvor_decrementer_set(std::uint32_t count);
void zualvor_decrementer_period_set(double seconds);
void zualvor_decrementer_read(double* seconds);
void zualvor_timerA_period_set(double seconds);
void zualvor_timerA_period_reload(double seconds);
void zualvor_timerA_read(double* seconds);
void zualvor_timerA_start();
void zualvor_timerA_stop();
void zualvor_timerB_init(std::uint32_t prescaler);
void zualvor_timerB_compare_set(double seconds);
void zualvor_timerB_compare_set_periodically(double seconds);
void zualvor_timerB_read(double* seconds);
void zualvor_timerB_start();
void zualvor_timerB_stop();
