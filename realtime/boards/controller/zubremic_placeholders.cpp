/*
 * Empty weak bodies ignore their arguments and touch no hardware; a strong definition elsewhere
 * wins without a duplicate-symbol error.
 */
#include "zubremic_placeholders.h"

__attribute__((weak)) void zubremic_adc_mux(std::uint32_t) {}
__attribute__((weak)) void zubremic_dac_init(std::uint32_t) {}
__attribute__((weak)) void zubremic_bit_io_init(std::uint32_t) {}
__attribute__((weak)) int zubremic_cpu_temperature() {
    return 0;
}
__attribute__((weak)) void zubremic_inc_init(std::uint32_t, std::uint32_t) {}
