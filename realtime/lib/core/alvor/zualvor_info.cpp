/*
 * Reports board data from the configuration section, measures the processor temperature and
 * converts floats between IEEE single precision and the TI format. The getters copy fields
 * straight out of the section, while the temperature is measured first, stored there and then read
 * back. The two conversions work purely on bit patterns and share no state.
 */
#include "zualvor_info.h"

#include <cstring>

#include "cpu.h"
#include "zualvor_cfg.h"

namespace {
cfg_section_type* cfg() {
    return zualvor_cfg_section;
}

// The bits are copied with memcpy because reading a float through an integer pointer would break
// the aliasing rules.
std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
float float_of(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Waits for the unit's valid-result bit; every comparison completes.
std::uint32_t wait_valid(unsigned spr) {
    std::uint32_t v;
    while (!((v = bsim::mfspr(spr)) & 0x40000000u))
        bsim::poll();
    return v;
}
} // namespace

void zualvor_info_board_version_get(std::uint32_t* version, std::uint32_t* revision,
                                    std::uint32_t* subversion) {
    *version = cfg()->__cfg_board_version;
    *revision = cfg()->__cfg_board_revision;
    *subversion = cfg()->__cfg_board_subversion;
}

void zualvor_info_memory_get(std::uint32_t* mem_size, std::uint32_t* mem_local_start,
                             std::uint32_t* mem_global_start, std::uint32_t* flash_size,
                             std::uint32_t* flash_start) {
    *mem_size = cfg()->__cfg_mem_size;
    *mem_local_start = 0;
    *mem_global_start = 0x20000000;
    *flash_size = cfg()->__cfg_flash_size;
    *flash_start = ZUALVOR_FLASH_START;
}

void zualvor_info_clocks_get(std::uint32_t* cpu_clock, std::uint32_t* bus_clock) {
    *cpu_clock = cfg()->__cfg_cpu_clock;
    *bus_clock = cfg()->__cfg_bus_clock;
}

// Finds the temperature by bisection: the unit only tells whether it is below a threshold, so six
// steps from 32 down to 1 close in from 64. Not below 32, 48 and 50 but below 64, 56 and 52 ends
// at 51. Results lie between 1 and 127.
void zualvor_cpu_temperature() {
    std::uint32_t pvr = bsim::mfspr(bsim::SPR_PVR) >> 16;
    if (pvr != 8 && pvr != 12) {
        cfg()->__cfg_cpu_temp = 0xFFFF; // no thermal assist unit: reads back as -1
        return;
    }
    std::uint32_t saved = bsim::mfspr(bsim::SPR_THRM1);
    bsim::mtspr(bsim::SPR_THRM1, 0);
    std::int32_t t = 64;
    for (std::int32_t step = 32; step >= 1; step /= 2) {
        bsim::mtspr(bsim::SPR_THRM2, static_cast<std::uint32_t>(t) << 23 | 5u);
        std::uint32_t v = wait_valid(bsim::SPR_THRM2);
        t += (v & 0x80000000u) ? -step : step; // set: below the threshold
    }
    // The saved setting returns with its lowest bit forced on, and the wait lets that first
    // comparison finish before the function leaves.
    bsim::mtspr(bsim::SPR_THRM1, saved | 1u);
    wait_valid(bsim::SPR_THRM1);
    cfg()->__cfg_cpu_temp = t;
}

std::int8_t zualvor_info_cpu_temperature_get() {
    zualvor_cpu_temperature();
    return static_cast<std::int8_t>(static_cast<std::uint32_t>(cfg()->__cfg_cpu_temp) & 0xFF);
}

std::uint32_t zualvor_conv32_ieee_to_ti(float value) {
    std::uint32_t bits = bits_of(value);
    // Both zeros map to the exponent -128 pattern, so the sign of -0.0 is lost on the way back.
    if ((bits & 0x7FFFFFFFu) == 0)
        return 0x80000000u;
    // Word arithmetic wraps, as on the board; no special values are checked.
    std::uint32_t exponent = ((bits & 0x7F800000u) << 1) - 0x7F000000u;
    if (!(bits & 0x80000000u))
        return (bits & 0x7FFFFFu) | exponent;
    // The TI mantissa is two's complement, so a negative fraction is negated: -1.5 becomes
    // 0x00C00000. A fraction of 0 has no counterpart at the same exponent and is written as -2
    // times half the power, so -1.0 becomes 0xFF800000.
    std::uint32_t fraction = (0u - (bits & 0x7FFFFFu)) & 0x7FFFFFu;
    if (fraction == 0)
        exponent -= 0x01000000u;
    return fraction | exponent | 0x800000u;
}

float zualvor_conv32_ti_to_ieee(std::uint32_t ti) {
    if ((ti & 0xFF000000u) == 0x80000000u)
        return 0.0f;
    std::uint32_t exponent = ((ti & 0xFF000000u) + 0x7F000000u) >> 1;
    if (!(ti & 0x800000u))
        return float_of((ti & 0x7FFFFFu) | exponent);
    // Undoes the negation: 0xFF800000 has fraction 0, so the exponent goes up by one and the
    // result is 0xBF800000, which is -1.0.
    std::uint32_t fraction = (0u - (ti & 0x7FFFFFu)) & 0x7FFFFFu;
    if (fraction == 0)
        exponent += 0x800000u;
    return float_of(fraction | exponent | 0x80000000u);
}
