// Placeholders of the board's own I/O functions that the initialisation and
// the over-temperature entry call, until the board's analog and digital I/O
// and its incremental encoder interfaces are built: weak definitions with
// the real signatures, so that the real modules replace them at link time.
//   zubremic_adc_mux, zubremic_dac_init, zubremic_bit_io_init and
//   zubremic_cpu_temperature (analog and digital I/O) do nothing (the
//   temperature reads 0); zubremic_inc_init (incremental encoders) does
//   nothing.
#pragma once

#include <cstdint>

void zubremic_adc_mux(std::uint32_t channel);
void zubremic_dac_init(std::uint32_t mode);
void zubremic_bit_io_init(std::uint32_t direction);
int zubremic_cpu_temperature();
void zubremic_inc_init(std::uint32_t channel, std::uint32_t mode);
