// The controller board's incremental encoder interfaces: channels 1..5
// digital quadrature inputs with 24-bit counters, channels 6 and 7 the two
// counters (32-bit and 16-bit) of one analog sine/cosine interface with
// interpolation. Positions are in encoder lines (4 counts; channel 7 adds
// 256 fine steps per line). Channel numbers outside 1..7 and subdivisions
// outside 0..11 are rejected without effect (reads give 0).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUBREMIC_INC_DIG_BASE = 0x10E00000;
inline constexpr std::uint32_t ZUBREMIC_HANINC_BASE = 0x10C00000;
inline constexpr std::uint32_t ZUBREMIC_HANINC_CTRL = 0x10C00002;
inline constexpr std::uint32_t ZUBREMIC_HANINC_FINE = 0x10C00004;
inline constexpr std::uint32_t ZUBREMIC_HANINC_LOW = 0x10C00006;
inline constexpr std::uint32_t ZUBREMIC_HANINC_HIGH = 0x10C00008;
inline constexpr std::uint32_t ZUBREMIC_HANINC_C16 = 0x10C0001A;
inline constexpr std::uint32_t ZUBREMIC_HANINC_RESET = 0x10C0001E;

struct zubremic_inc_count {
    std::uint32_t low; // fine count (channel 7) or 0
    std::int32_t high; // counter
};

extern const std::uint32_t zubremic_inc_iir[8];
extern const std::uint32_t zubremic_inc_chan[8];
extern const std::uint32_t zubremic_inc_dig_offs[8];
extern const std::uint32_t zubremic_inc_setup_rst[8];
extern const std::uint32_t zubremic_inc_subdiv_countmsk[12];
extern const std::uint32_t zubremic_inc_subdiv_finecountmsk[12];
extern std::uint32_t zubremic_inc_ch6_mode, zubremic_inc_ch7_mode;
extern std::int32_t zubremic_inc_counter[8];
extern std::uint32_t zubremic_inc_rstonidx[8];
extern std::uint32_t zubremic_rstonidx_flag[8];
extern std::int32_t zubremic_ch6ch7_latch[2];
extern std::uint32_t zubremic_fine_count, zubremic_fine_count_offs;
extern std::uint32_t hanning_reset;

void zubremic_inc_init(std::uint32_t channel, std::uint32_t mode);
void zubremic_inc_set_idxmode(std::uint32_t channel, std::uint32_t mode);
void zubremic_inc_reset(std::uint32_t channel);
double zubremic_inc_position_read(std::uint32_t channel, std::uint32_t subdiv);
double zubremic_inc_delta_position_read(std::uint32_t channel, std::uint32_t subdiv);
void zubremic_inc_position_write(std::uint32_t channel, std::uint32_t subdiv, double position);
zubremic_inc_count zubremic_inc_counter_read(std::uint32_t channel);
zubremic_inc_count zubremic_inc_counter_rd(std::uint32_t channel);
void zubremic_inc_counter_clear(std::uint32_t channel);
void zubremic_inc_counter_write(std::uint32_t channel, std::int32_t value);
void zubremic_inc_ch6ch7_write_latch(std::uint32_t channel, std::int32_t value);
int zubremic_inc_index_read(std::uint32_t channel, std::uint32_t arm);
void zubremic_inc_reset_enable(std::uint32_t channel);
