/*
 * Sets up and runs the board's angle processing, converting radians to steps of 4 pi / 8192.
 * Writes to the wave tables, event windows, interrupt positions and crank position are checked
 * against the run bit in the mode register, which zudorvel_apu_start sets and zudorvel_apu_stop
 * clears. Velocity, amplitudes, cam phases and table selection carry no such check. The bulk
 * writers read the board memory back and report a mismatch through fatal.
 */
#include "zudorvel_apu.h"

#include "ppcmath.h"
#include "zudorvel.h"
#include "zudorvel_hw.h"

using namespace zudorvel_hw;

std::uint32_t zudorvel_wavetbl_data = 0;

namespace {

constexpr double kCycle = 12.566370616; // 4 pi: one working cycle

bool apu_running(std::uint32_t base) {
    return reg_read(base, ZUDORVEL_MODE_REG) & ZUDORVEL_APU_RUN;
}

double step_angle(std::uint32_t steps) {
    return steps * 4.0 * 3.141592654 / 8192.0;
}

// Each table selector is 3 bits wide, at bit 4 for the crank and bits 7 and 10 for the cams; crank
// table 3 stores 2, which is 0x20.
void mode_field_set(std::uint32_t base, std::uint32_t shift, std::uint32_t value) {
    std::uint32_t m = reg_read(base, ZUDORVEL_MODE_REG);
    m = (m & ~(7u << shift)) | ((value & 7u) << shift);
    reg_write(base, ZUDORVEL_MODE_REG, m);
}

void table_load(std::uint32_t base, std::uint32_t table_offset, std::uint32_t address,
                const char* running_text, const char* readback_text) {
    std::uint32_t data = slave_firmware_address(address);
    zudorvel_wavetbl_data = data;
    tessal_interrupts_masked m;
    if (apu_running(base))
        fatal(102, running_text, base);
    // Flipping bit 7 turns a signed 8-bit sample into offset binary: 0x00 becomes 0x80, 0x7F
    // becomes 0xFF. Only the low byte of each source word is used, and it lands in the top byte of
    // the table word.
    for (std::uint32_t i = 0; i < ZUDORVEL_APU_STEPS; ++i)
        reg_write(base, table_offset + 4 * i,
                  ((bsim::hw_read32(data + 4 * i) ^ 0x80u) & 0xFFu) << 24);
    for (std::uint32_t i = 0; i < ZUDORVEL_APU_STEPS; ++i) {
        std::uint32_t expected = (bsim::hw_read32(data + 4 * i) ^ 0x80u) & 0xFFu;
        if ((reg_read(base, table_offset + 4 * i) >> 24) != expected)
            fatal(101, readback_text, base);
    }
}

// Not reduced to 13 bits: a window end of one full cycle stays 8192, one past the last step, so 0
// to 4 pi opens every step.
std::uint32_t steps_rounded(double angle) {
    return bsim::ppc_double_to_u32(angle * 8192 / kCycle + 0.5);
}

} // namespace

void zudorvel_apu_position_write(std::uint32_t base, double angle) {
    if (apu_running(base))
        fatal(102, "zudorvel_apu_position_write(0x%02lX): No access while APU is running!", base);
    // Bits above the 13-bit step fall out of the shift, so step 8192 becomes 0. No 0.5 is added
    // here, unlike in steps_rounded.
    reg_write(base, ZUDORVEL_APU_POS_REG,
              bsim::ppc_slw(bsim::ppc_double_to_u32(angle * 651.898646819283), 19));
}

void zudorvel_apu_position_read(std::uint32_t base, double* angle) {
    *angle = step_angle(reg_read(base, ZUDORVEL_APU_POS_REG) >> 19);
}

void zudorvel_apu_velocity_write(std::uint32_t base, double omega) {
    // Signed count for the upper 16 bits: 10 gives 107.3, stored as 107. Beyond about 3067 either
    // way it no longer fits.
    std::int32_t v = bsim::ppc_double_to_i32(omega * 10.680707429487132 + 0.5);
    reg_write(base, ZUDORVEL_APU_VEL_REG, static_cast<std::uint32_t>(v) << 16);
}

void zudorvel_apu_start(std::uint32_t base) {
    reg_write(base, ZUDORVEL_MODE_REG, reg_read(base, ZUDORVEL_MODE_REG) | ZUDORVEL_APU_RUN);
    busy_wait(2e-6);
    reg_write(base, ZUDORVEL_INJCAP_REG, 0x80000000u);
}

void zudorvel_apu_stop(std::uint32_t base) {
    reg_write(base, ZUDORVEL_MODE_REG, reg_read(base, ZUDORVEL_MODE_REG) & ~ZUDORVEL_APU_RUN);
}

void zudorvel_crank_table_load(std::uint32_t base, std::uint32_t table, std::uint32_t address) {
    table_load(base, ZUDORVEL_WAVE_MEM + (table - 1) * 0x8000, address,
               "zudorvel_crank_table_load(0x%02lX): No access while APU is running!",
               "zudorvel_crank_table_load(0x%02lx): Memory access error!");
}

// Each of the three wave areas has 0x40000 bytes, eight tables of 0x8000. Cam 2, table 3 starts at
// 0xD0000.
void zudorvel_cam_table_load(std::uint32_t base, std::uint32_t cam, std::uint32_t table,
                             std::uint32_t address) {
    table_load(base, ZUDORVEL_WAVE_MEM + cam * 0x40000 + (table - 1) * 0x8000, address,
               "zudorvel_cam_table_load(0x%02lX): No access while APU is running!",
               "zudorvel_cam_table_load()(0x%02lx): Memory access error!");
}

void zudorvel_crank_table_select(std::uint32_t base, std::uint32_t table) {
    mode_field_set(base, 4, table - 1);
}

void zudorvel_cam_table_select(std::uint32_t base, std::uint32_t cam, std::uint32_t table) {
    if (cam == 1)
        mode_field_set(base, 7, table - 1);
    else if (cam == 2)
        mode_field_set(base, 10, table - 1);
}

void zudorvel_crank_output_ampl_set(std::uint32_t base, double volts) {
    if (volts < 0.0)
        volts = 0.0;
    if (volts > 40.0)
        volts = 40.0;
    tessal_interrupts_masked m;
    reg_write(base, ZUDORVEL_CRANK_AMPL_REG, bsim::ppc_double_to_u32(volts * 102.375) << 20);
}

void zudorvel_cam_output_ampl_set(std::uint32_t base, std::uint32_t cam, double volts) {
    // Other numbers would hit a neighbouring register: cam 0 the crank amplitude, cam 3 the
    // digital input threshold at 0x20027C.
    if (cam != 1 && cam != 2)
        return;
    if (volts < 0.0)
        volts = 0.0;
    if (volts > 40.0)
        volts = 40.0;
    tessal_interrupts_masked m;
    reg_write(base, ZUDORVEL_CRANK_AMPL_REG + 4 * cam,
              bsim::ppc_double_to_u32(volts * 102.375) << 20);
}

void zudorvel_cam_phase_write(std::uint32_t base, std::uint32_t cam, double angle) {
    std::uint32_t phase = bsim::ppc_double_to_u32(angle * 8192.0 / kCycle) & 0x1FFFu;
    std::uint32_t shift = 16 * (cam - 1) + 3;
    // Cam 1 sits in bits 3 to 15 and cam 2 in bits 19 to 31 of one register, so masking keeps a
    // handler from changing the other phase between the read and the write.
    tessal_interrupts_masked m;
    std::uint32_t v = reg_read(base, ZUDORVEL_CAM_PHASE_REG);
    v = (v & ~bsim::ppc_slw(0x1FFFu, shift)) | bsim::ppc_slw(phase, shift);
    reg_write(base, ZUDORVEL_CAM_PHASE_REG, v);
}

void zudorvel_cam_phase_read(std::uint32_t base, std::uint32_t cam, double* angle) {
    tessal_interrupts_masked m;
    std::uint32_t v = bsim::ppc_srw(reg_read(base, ZUDORVEL_CAM_PHASE_REG), 16 * (cam - 1) + 3);
    *angle = step_angle(v & 0x1FFFu);
}

void zudorvel_event_window_set(std::uint32_t base, std::uint32_t channel, double start_angle,
                               double end_angle) {
    if (apu_running(base))
        fatal(102, "zudorvel_event_window_set(0x%02lX): No access while APU is running!", base);
    std::uint32_t s = steps_rounded(start_angle);
    std::uint32_t e = steps_rounded(end_angle);
    std::uint32_t mem = ZUDORVEL_WINDOW_MEM;
    // Channels 1 to 8 use bits 24 to 31 of the first memory, 9 to 16 the same bits of the second.
    std::uint32_t bit = bsim::ppc_slw(1u, 23 + channel);
    if (channel >= 9) {
        if (channel >= 15 && !record(base)->ext_mode)
            fatal(106,
                  "zudorvel_event_window_set(0x%02lX): ZuDorvel board rev. 4 or higher required!",
                  base);
        mem = ZUDORVEL_WINDOW2_MEM;
        bit = bsim::ppc_slw(1u, 15 + channel);
    }
    // Half-open range of steps. From 8000 to 100 it opens 8000 to 8191 and 0 to 99; equal steps
    // open nothing, which clears the window.
    auto open = [s, e](std::uint32_t i) {
        if (e > s)
            return s <= i && i < e;
        if (e < s)
            return i < e || i >= s; // across the cycle end
        return false;
    };
    for (std::uint32_t i = 0; i < ZUDORVEL_APU_STEPS; ++i) {
        std::uint32_t w = reg_read(base, mem + 4 * i) & ~bit;
        reg_write(base, mem + 4 * i, open(i) ? w | bit : w);
    }
    for (std::uint32_t i = 0; i < ZUDORVEL_APU_STEPS; ++i) {
        if (((reg_read(base, mem + 4 * i) & bit) != 0) != open(i))
            fatal(101, "zudorvel_event_window_set(0x%02lx): Memory access error!", base);
    }
}

void zudorvel_int_position_set(std::uint32_t base, std::uint32_t channel, std::uint32_t count,
                               const double angles[]) {
    if (apu_running(base))
        fatal(102, "zudorvel_int_position_set(0x%02lX): No access while APU is running!", base);
    std::uint32_t bit = bsim::ppc_slw(1u, 23 + channel);
    // Earlier positions of the channel are dropped first, so a count of 0 leaves it without any.
    for (std::uint32_t i = 0; i < ZUDORVEL_APU_STEPS; ++i)
        reg_write(base, ZUDORVEL_INTPOS_MEM + 4 * i,
                  reg_read(base, ZUDORVEL_INTPOS_MEM + 4 * i) & ~bit);
    // The read-back compares every step with the image written here: pairs
    // across the cycle end, neighbouring and unsorted angles are all sound.
    bool marked[ZUDORVEL_APU_STEPS] = {};
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t p = bsim::ppc_double_to_u32(angles[k] / kCycle * 8192 + 0.5) & 0x1FFFu;
        // Each angle marks two adjacent steps; step 8191 also marks 0. Repeated angles just set
        // the same bits again.
        for (std::uint32_t step : {p, (p + 1) & 0x1FFFu}) {
            std::uint32_t a = ZUDORVEL_INTPOS_MEM + 4 * step;
            reg_write(base, a, reg_read(base, a) | bit);
            marked[step] = true;
        }
    }
    for (std::uint32_t i = 0; i < ZUDORVEL_APU_STEPS; ++i) {
        if (((reg_read(base, ZUDORVEL_INTPOS_MEM + 4 * i) & bit) != 0) != marked[i])
            fatal(101, "zudorvel_int_position_set(0x%02lx): Memory access error!", base);
    }
}
