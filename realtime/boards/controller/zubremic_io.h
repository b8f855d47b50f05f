// The controller board's analog and digital I/O on the processor's local
// bus: 20 ADC channels on eight converters (1..4 16-bit behind 4:1
// multiplexers, 5..8 12-bit), eight DAC channels in offset coding, the
// 32-bit bit I/O port and the processor's temperature sensor. Arguments
// outside the valid ranges are rejected without effect (reads give 0.0).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUBREMIC_IO_CTRL_REG = 0x10000040;
inline constexpr std::uint32_t ZUBREMIC_TEMP_REG = 0x10000044;
inline constexpr std::uint32_t ZUBREMIC_START_REG = 0x10000080;
inline constexpr std::uint32_t ZUBREMIC_ADC_CTRL_REG = 0x10000084;
inline constexpr std::uint32_t ZUBREMIC_INC_RESET_REG = 0x10000086;
inline constexpr std::uint32_t ZUBREMIC_IO_MODE_REG = 0x10000088;
inline constexpr std::uint32_t ZUBREMIC_ADC_BASE = 0x10800000;
inline constexpr std::uint32_t ZUBREMIC_DAC_BASE = 0x10A00000;
inline constexpr std::uint32_t ZUBREMIC_BITIO_REG = 0x11200000;

// The ADC control register: multiplexer selections of converters 4..1 in
// bits 15..8, the finished bits of converters 8..1 in bits 7..0. The
// compiler allocates bit fields from the top bit on the big-endian build and
// from bit 0 on the little-endian one, so each build declares the fields in
// its own order and both put them on the same bits of `_adcctrl_reg`.
union zubremic_adcctrl_reg {
    std::uint16_t _adcctrl_reg;
    struct {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        std::uint16_t seladc4 : 2, seladc3 : 2, seladc2 : 2, seladc1 : 2, busyadc8 : 1,
            busyadc7 : 1, busyadc6 : 1, busyadc5 : 1, busyadc4 : 1, busyadc3 : 1, busyadc2 : 1,
            busyadc1 : 1;
#else
        std::uint16_t busyadc1 : 1, busyadc2 : 1, busyadc3 : 1, busyadc4 : 1, busyadc5 : 1,
            busyadc6 : 1, busyadc7 : 1, busyadc8 : 1, seladc1 : 2, seladc2 : 2, seladc3 : 2,
            seladc4 : 2;
#endif
    } _adcctrl_bit;
};
static_assert(sizeof(zubremic_adcctrl_reg) == 2);

extern const std::uint32_t zubremic_adc_chan1[21];
extern const std::uint32_t zubremic_adc_addr[21];
extern const std::uint32_t zubremic_adc_ch_msk[21];
extern const std::uint32_t zubremic_adc_convert[9];
extern const std::uint32_t zubremic_adc_conv_addr[9];
extern const std::uint32_t zubremic_adc_conv_msk[9];
extern const std::uint32_t zubremic_adc2_msk[9];
extern const std::uint32_t zubremic_dac_ind1[9];
extern const std::uint32_t zubremic_dac_ind2[9];
extern std::int16_t zubremic_ppc_temperature;

void zubremic_adc_start(std::uint32_t mask);
void zubremic_adc_delayed_start(std::uint32_t mask);
void zubremic_adc_mux(std::uint32_t channel);
void zubremic_adc_mux_all(std::uint32_t ch_a, std::uint32_t ch_b, std::uint32_t ch_c,
                          std::uint32_t ch_d);
double zubremic_adc_read_ch(std::uint32_t channel);
double zubremic_adc_read_conv(std::uint32_t converter);
void zubremic_adc_read2(std::uint32_t converter, double* first, double* second);
void zubremic_adc_read_all(double* out1, double* out2, double* out3, double* out4, double* out5,
                           double* out6, double* out7, double* out8);
void zubremic_adc_read_mux(const std::uint32_t* channels, std::uint32_t count, double* values);

void zubremic_dac_init(std::uint32_t mode);
void zubremic_dac_write(std::uint32_t channel, double value);
void zubremic_dac_write2(std::uint32_t channel, double value_odd, double value_even);
void zubremic_dac_reset();
void zubremic_dac_strobe();
// The 16-bit offset code of a DAC value.
std::uint16_t zubremic_dac_code(double value);

void zubremic_bit_io_init(std::uint32_t direction);
void zubremic_bit_io_write(std::uint32_t value);
void zubremic_bit_io_set(std::uint32_t mask);
void zubremic_bit_io_clear(std::uint32_t mask);
std::uint32_t zubremic_bit_io_read();

int zubremic_cpu_temp_read(int* temperature);
// The blocking measurement: the temperature in degrees Celsius, or
// ZUBREMIC_CPU_TEMP_FAILED (with an error message) when the sensor does not
// finish a phase within 1 s.
inline constexpr int ZUBREMIC_CPU_TEMP_FAILED = -32768;
int zubremic_cpu_temperature();
