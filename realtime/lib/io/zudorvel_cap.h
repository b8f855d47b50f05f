// HIL I/O board injection and ignition capture: the board writes one event
// word per pulse edge of the ECU's 8 injection and 8 ignition-side channels
// (6 ignition, 2 auxiliary) into two hardware FIFOs; the library drains them
// into software copies and offers per channel a per-cycle view (begins and
// ends of up to 8 pulses of the last completed cycle) and an edge stream (a
// 32-entry ring of edges), plus the channels' status inputs.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUDORVEL_CAPCFG_REG = 0x200034;
// Event word: bit 31 empty, bits 13..30 angle or duration, bits 0..2 channel.
inline constexpr std::uint32_t ZUDORVEL_CF_EMPTY = 0x80000000u;
inline constexpr std::uint32_t ZUDORVEL_CF_EDGE3 = 0x8u;     // stored beyond the per-cycle limit
inline constexpr std::uint32_t ZUDORVEL_CF_CYCLE = 0x10u;    // a new cycle starts
inline constexpr std::uint32_t ZUDORVEL_CF_BEGIN = 0x20u;    // pulse begin (clear: end)
inline constexpr double ZUDORVEL_CF_DEGREES = 0.00274658203; // degrees per angle count

void zudorvel_inj_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                   std::uint32_t count);
void zudorvel_ign_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                   std::uint32_t count);
void zudorvel_aux1_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                    std::uint32_t count);
void zudorvel_aux2_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                    std::uint32_t count);
void zudorvel_icf_read(std::uint32_t base);
void zudorvel_fcf_read(std::uint32_t base);
void zudorvel_ignition_capture_read(std::uint32_t base, std::uint32_t channel, std::uint32_t* count,
                                    double begins[], double ends[]);
void zudorvel_injection_capture_read(std::uint32_t base, std::uint32_t channel,
                                     std::uint32_t* count, double begins[], double ends[]);
int zudorvel_ignition_fifo_read(std::uint32_t base, std::uint32_t channel, std::uint32_t max,
                                std::uint32_t kinds[], double values[], std::uint32_t* count);
int zudorvel_injection_fifo_read(std::uint32_t base, std::uint32_t channel, std::uint32_t max,
                                 std::uint32_t kinds[], double values[], std::uint32_t* count);
void zudorvel_ignition_status_read(std::uint32_t base, const std::uint32_t channels[],
                                   std::uint32_t n, std::uint32_t states[]);
void zudorvel_injection_status_read(std::uint32_t base, const std::uint32_t channels[],
                                    std::uint32_t n, std::uint32_t states[]);
