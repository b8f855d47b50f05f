// HIL I/O board slave signal processor: loading and starting its
// application, the 8 hardware semaphores guarding the 16384 shared words,
// word and block access, the knock and wheel-speed parameter blocks (TI
// 32-bit floats), the error word and the cycle-time check. Results: 0 done,
// 1 the signal processor holds the semaphore (nothing done).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUDORVEL_DSP_MEM = 0x180000;
inline constexpr std::uint32_t ZUDORVEL_DSP_SEM = 0x1C0000;
inline constexpr std::uint32_t ZUDORVEL_DSP_RUN = 0x10000000u; // mode register
inline constexpr std::uint32_t ZUDORVEL_DSP_SEM_FREE = 0x00010000u;
inline constexpr std::uint32_t ZUDORVEL_DSP_ERROR_WORD = 0x3FFE;
inline constexpr std::uint32_t ZUDORVEL_DSP_INT_WORD = 0x3FFF;
// Written into the error word before the start; the application never
// writes this value, so any other value shows that it runs.
inline constexpr std::uint32_t ZUDORVEL_DSP_START_SENTINEL = 0xA5C3E1F0u;
// Words an image may fill: the error and interrupt words stay the
// processor's.
inline constexpr std::uint32_t ZUDORVEL_DSP_IMAGE_MAX = 16382;

// Board address of the image of the last load.
extern std::uint32_t zudorvel_appl_ptr;

void zudorvel_slave_dsp_appl_load(std::uint32_t base, std::uint32_t address);
int zudorvel_slave_dsp_sem_req(std::uint32_t base, std::uint32_t n);
void zudorvel_slave_dsp_sem_rel(std::uint32_t base, std::uint32_t n);
int zudorvel_slave_dsp_read(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                            std::uint32_t* value);
int zudorvel_slave_dsp_write(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                             const std::uint32_t* value);
int zudorvel_slave_dsp_block_read(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                                  std::uint32_t count, std::uint32_t buffer[]);
int zudorvel_slave_dsp_block_write(std::uint32_t base, std::uint32_t n, std::uint32_t word,
                                   std::uint32_t count, const std::uint32_t buffer[]);
void zudorvel_slave_dsp_read_direct(std::uint32_t base, std::uint32_t word, std::uint32_t* value);
void zudorvel_slave_dsp_write_direct(std::uint32_t base, std::uint32_t word,
                                     const std::uint32_t* value);
void zudorvel_slave_dsp_block_read_di(std::uint32_t base, std::uint32_t word, std::uint32_t count,
                                      std::uint32_t buffer[]);
void zudorvel_slave_dsp_block_write_di(std::uint32_t base, std::uint32_t word, std::uint32_t count,
                                       const std::uint32_t buffer[]);
void zudorvel_slave_dsp_interrupt_set(std::uint32_t base, const std::uint32_t* value);
int zudorvel_slave_dsp_signal_enable(std::uint32_t base, std::uint32_t mask);
int zudorvel_slave_dsp_channel_enable(std::uint32_t base, std::uint32_t channel,
                                      std::uint32_t enable);
int zudorvel_slave_dsp_error(std::uint32_t base, std::uint32_t* value);
void zudorvel_slave_dsp_knock_init(std::uint32_t base, std::uint32_t count,
                                   const std::uint32_t p13[], const double p6[], const double p7[],
                                   const double p8[], double angles[], double windows[],
                                   const std::uint32_t kn_number[], const std::uint32_t kn_rate[]);
int zudorvel_slave_dsp_knock_update(std::uint32_t base, std::uint32_t channel, std::uint32_t p13,
                                    std::uint32_t kn_number, std::uint32_t kn_rate, double p6,
                                    double p7, double p8, double angle, double window);
int zudorvel_slave_dsp_knock_noise(std::uint32_t base, std::uint32_t channel, double level);
void zudorvel_slave_dsp_wheel_init(std::uint32_t base, const double p1[], const double v[],
                                   const std::int32_t n[], const double p2[]);
int zudorvel_slave_dsp_wheel_update(std::uint32_t base, std::uint32_t wheel, std::int32_t n,
                                    double p1, double v, double p2);
void zudorvel_slave_dsp_speedchk(std::uint32_t base, double* t1, double* t2, double* t3);
