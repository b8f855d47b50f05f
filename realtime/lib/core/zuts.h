// Time-stamping module: one time base for stamps that board modules store,
// compare, subtract and convert to seconds, with its parameters published for
// the host. Mode 0 takes stamps from the processor's 64-bit time base; modes
// 1 and 2 (multiprocessor networks) from the board's time-stamp counters, so
// stamps of all processors agree.
#pragma once

#include <cstdint>

#include "bigendian.h"

struct ts_timestamp_type {
    std::uint32_t mat; // macro ticks
    std::uint32_t mit; // micro ticks
};

// Host parameter record, 40 bytes, memory block of version-control entry 4368.
struct ts_host_parameter_type {
    bsim::be_u32 mode;
    bsim::be_u32 mit_per_mat;
    bsim::be_f64 mat_period;
    bsim::be_f64 mit_period;
    bsim::be_f64 host_period;
    bsim::be_u32 host_ticks;
    bsim::be_u32 reserved;
};
static_assert(sizeof(ts_host_parameter_type) == 40);

inline constexpr std::int32_t TS_VCM_ID = 4368;
inline constexpr std::uint32_t TS_RELOAD_REG = 0x10000038;
inline constexpr std::uint32_t TS_MICRO_REG = 0x10000040;
inline constexpr std::uint32_t TS_MACRO_REG = 0x10000044;
inline constexpr std::uint32_t TS_CTRL_RUN = 0x10000;
inline constexpr std::uint32_t TS_CTRL_MODE1 = 0x2000;

// Running total of the time base's lower word at every mode-0 reset.
extern std::uint64_t tic_absolute_count;

void ts_init(int mode, double period);
void ts_reset();
void ts_sync();
void ts_timestamp_read(ts_timestamp_type* out);
#ifndef TESSAL_TS_NO_READ_FAST
void ts_timestamp_read_fast(ts_timestamp_type* out);
#endif
double ts_time_read();
double ts_time_calculate(const ts_timestamp_type* stamp);
void ts_timestamp_calculate(ts_timestamp_type* out, double seconds);
double ts_timestamp_interval(const ts_timestamp_type* a, const ts_timestamp_type* b);
int ts_timestamp_compare(const ts_timestamp_type* a, const ts_timestamp_type* b, int op);
#ifndef TESSAL_TS_NO_ADD
void ts_timestamp_add(const ts_timestamp_type* a, const ts_timestamp_type* b,
                      ts_timestamp_type* out);
#endif
void ts_timestamp_offset(const ts_timestamp_type* base, const ts_timestamp_type* from,
                         const ts_timestamp_type* to, ts_timestamp_type* out);
void ts_time_offset(double seconds, const ts_timestamp_type* from, const ts_timestamp_type* to,
                    ts_timestamp_type* out);

// The module's parameters, for tests and the host record.
std::uint32_t ts_mit_per_mat_get();
