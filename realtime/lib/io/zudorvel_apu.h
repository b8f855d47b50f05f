// HIL I/O board angle processing unit (APU): the crank position over one
// working cycle of 720 degrees (4 pi rad) in 8192 steps, its velocity, the
// crank and cam wave tables with their amplitudes and cam phases, and the
// angle-indexed event-window (16 channels) and interrupt-position (8
// channels) memories. Angles are radians within one cycle.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUDORVEL_APU_POS_REG = 0x200010;
inline constexpr std::uint32_t ZUDORVEL_APU_VEL_REG = 0x200014;
inline constexpr std::uint32_t ZUDORVEL_CAM_PHASE_REG = 0x200038;
inline constexpr std::uint32_t ZUDORVEL_CRANK_AMPL_REG = 0x200270; // cam k: + 4 x k
inline constexpr std::uint32_t ZUDORVEL_INTPOS_MEM = 0x000000;
inline constexpr std::uint32_t ZUDORVEL_WINDOW_MEM = 0x008000;  // channels 1..8
inline constexpr std::uint32_t ZUDORVEL_WINDOW2_MEM = 0x010000; // channels 9..16
inline constexpr std::uint32_t ZUDORVEL_WAVE_MEM = 0x040000;
inline constexpr std::uint32_t ZUDORVEL_APU_RUN = 0x8u;
inline constexpr std::uint32_t ZUDORVEL_APU_STEPS = 8192;

// Board address of the source data of the last table load (32-bit words,
// sample in the low byte).
extern std::uint32_t zudorvel_wavetbl_data;

void zudorvel_apu_position_write(std::uint32_t base, double angle);
void zudorvel_apu_position_read(std::uint32_t base, double* angle);
void zudorvel_apu_velocity_write(std::uint32_t base, double omega);
void zudorvel_apu_start(std::uint32_t base);
void zudorvel_apu_stop(std::uint32_t base);
void zudorvel_crank_table_load(std::uint32_t base, std::uint32_t table, std::uint32_t address);
void zudorvel_cam_table_load(std::uint32_t base, std::uint32_t cam, std::uint32_t table,
                             std::uint32_t address);
void zudorvel_crank_table_select(std::uint32_t base, std::uint32_t table);
void zudorvel_cam_table_select(std::uint32_t base, std::uint32_t cam, std::uint32_t table);
void zudorvel_crank_output_ampl_set(std::uint32_t base, double volts);
void zudorvel_cam_output_ampl_set(std::uint32_t base, std::uint32_t cam, double volts);
void zudorvel_cam_phase_write(std::uint32_t base, std::uint32_t cam, double angle);
void zudorvel_cam_phase_read(std::uint32_t base, std::uint32_t cam, double* angle);
void zudorvel_event_window_set(std::uint32_t base, std::uint32_t channel, double start_angle,
                               double end_angle);
void zudorvel_int_position_set(std::uint32_t base, std::uint32_t channel, std::uint32_t count,
                               const double angles[]);
