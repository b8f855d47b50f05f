/*
 * Brings up the board and drives its analog and digital I/O through ordered 32-bit register
 * accesses. zudorvel_init has to run first: it checks the board, allocates the slot's record in
 * zudorvel_pp and puts memories and outputs into a known state. ADC starts and block setup leave
 * the channel selection in that record, and the block reads take it from there once the converter
 * is idle. The DAC, resistance and threshold setters clamp their value and write its register code
 * with interrupts masked.
 */
#include "zudorvel.h"

#include <new>

#include "alvor/zualvor_tmr.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zukelb.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuvcm.h"

zudorvel_parm_t* zudorvel_pp[16] = {};

namespace {

std::uint32_t reg_read(std::uint32_t base, std::uint32_t offset) {
    return bsim::hw_read32(base + offset);
}

// The eieio keeps the store ahead of later device accesses, which the wait and read-back sequences
// depend on.
void reg_write(std::uint32_t base, std::uint32_t offset, std::uint32_t value) {
    bsim::hw_write32(base + offset, value);
    bsim::eieio();
}

// Only bit 0 of mode counts, so 3 sets the bit and 2 clears it; the rest of the register is
// written back as read.
void mode_bit_set(std::uint32_t base, std::uint32_t bit, std::uint32_t mode) {
    std::uint32_t m = reg_read(base, ZUDORVEL_MODE_REG);
    m = (mode & 1u) ? (m | bit) : (m & ~bit);
    reg_write(base, ZUDORVEL_MODE_REG, m);
}

// Float conversions into register words run with interrupts masked, so a
// handler never sees a half-updated output.
void masked_write(std::uint32_t base, std::uint32_t offset, double v, std::uint32_t shift) {
    tessal_interrupts_masked masked;
    reg_write(base, offset, bsim::ppc_slw(bsim::ppc_double_to_u32(v), shift));
}

// The unsigned difference stays right when the low timebase word wraps during the wait.
void busy_wait(double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while ((zualvor_timebase_low_read() - start) * 4.0 * zualvor_bus_prd < seconds)
        bsim::poll();
}

std::uint32_t id_read(std::uint32_t slot) {
    bsim::hw_write32(kelb_id_register(slot), 0);
    bsim::eieio();
    return bsim::hw_read32(kelb_id_register(slot));
}

// Bits 9 to 15 hold the board revision and bits 1 to 8 the PAL revision: a low half of 0x0806
// gives 4 here and 3 from pal_revision.
std::uint32_t board_revision(std::uint32_t id) {
    return (id & 0xFE00u) >> 9;
}
std::uint32_t pal_revision(std::uint32_t id) {
    return (id & 0x1FEu) >> 1;
}

void clear_capture(icf_data_t* records) {
    for (int r = 0; r < 8; ++r) {
        icf_data_t& d = records[r];
        for (auto& w : d.pos_buffer)
            w = 0;
        for (auto& w : d.state_buffer)
            w = 0;
        for (auto& w : d.pb_buffer)
            w = -1;
        for (auto& w : d.pe_buffer)
            w = -1;
        d.overflow_detect = d.overflow_flag = d.read_idx = d.write_idx = d.burst_idx = 0;
        d.event_cnt = d.event_cnt1 = d.event_num = d.edge_flag = 0;
        d.burst_idx1 = 8;
    }
}

void fill(std::uint32_t base, std::uint32_t offset, std::uint32_t words, std::uint32_t value) {
    for (std::uint32_t i = 0; i < words; ++i)
        reg_write(base, offset + 4 * i, value);
}

// Odd channels sit in bits 0 to 11 of a result word, even ones in bits 16 to 27. Channel 7 gives c
// = 6, word 3, low half; a raw 2048 becomes 0.5, as the factor is 1/4096.
double adc_value(std::uint32_t base, std::uint32_t channel) {
    std::uint32_t c = channel - 1;
    std::uint32_t word = 2 * (c >> 2) + ((c >> 1) & 1);
    std::uint32_t w = reg_read(base, ZUDORVEL_ADC_RESULT_REG + 4 * word);
    std::uint32_t bits = (c & 1) ? (w >> 16) & 0xFFF : w & 0xFFF;
    return bits * 0.000244140625;
}

void adc_wait(std::uint32_t base) {
    while (reg_read(base, ZUDORVEL_ADC_CTRL_REG) & 0x80000000u)
        bsim::poll();
}
} // namespace

void zudorvel_init(std::uint32_t base) {
    // Only the memory-window form is accepted: every register of the board is
    // addressed from it, and a register-form base would reach other boards.
    if ((base & ~0x07800000u) != 0x08000000u) {
        msg_error_printf(5, 201, "zudorvel_init(): invalid Kelb-bus base address 0x%08lX!",
                         static_cast<unsigned long>(base));
        brt::exit(1);
    }
    std::uint32_t slot = zudorvel_slot(base);
    unsigned long offs = zudorvel_offset(base);
    if ((id_read(slot) >> 16) != ZUDORVEL_BOARD_ID) {
        msg_error_printf(5, 100, "zudorvel_init(0x%02lX): Board not found!", offs);
        brt::exit(1);
    }
    // A set bit means the slot is already initialised, so a repeated call leaves its outputs and
    // record alone.
    if (kelb_peripheral_init & (1u << slot))
        return;
    vcm_module_descriptor_type* entry =
        vcm_module_register(12296, vcm_module_find(12288, nullptr), "ZuDorvel Engine HIL Board", 1,
                            3, 0, 15, 0, 0, base, 0);
    zudorvel_parm_t* p = zudorvel_pp[slot];
    if (p == nullptr) {
        void* mem = zu_malloc(ZUDORVEL_PARM_SIZE);
        if (mem == nullptr) {
            msg_error_printf(5, 101, "zudorvel_init(0x%02lx): Memory access error!", offs);
            brt::exit(1);
        }
        p = new (mem) zudorvel_parm_t{};
        zudorvel_pp[slot] = p;
    }
    reg_write(base, ZUDORVEL_INIT_REG, 0xA5000000u);
    busy_wait(1e-5);
    // The revisions come from a fresh ID read after the init write and its wait. Either one is
    // enough for extended mode, which zudorvel_event_window_set requires for channels 15 and 16.
    std::uint32_t id = id_read(slot);
    if (board_revision(id) >= 4 || pal_revision(id) >= 3) {
        p->ext_mode = 1;
        reg_write(base, ZUDORVEL_EXTMODE_REG, 0x10000000u);
    } else {
        p->ext_mode = 0;
    }
    clear_capture(p->icf_data);
    clear_capture(p->icfc_data);
    clear_capture(p->fcf_data);
    clear_capture(p->fcfc_data);
    for (int i = 0; i < 128; ++i)
        p->ign_swfifo[i] = p->ignc_swfifo[i] = p->inj_swfifo[i] = p->injc_swfifo[i] = 0;
    p->ign_swfifo_wr_idx = p->ign_swfifo_rd_idx = p->ignc_swfifo_wr_idx = p->ignc_swfifo_rd_idx = 0;
    p->inj_swfifo_wr_idx = p->inj_swfifo_rd_idx = p->injc_swfifo_wr_idx = p->injc_swfifo_rd_idx = 0;
    reg_write(base, ZUDORVEL_IGNCAP_REG, 0x80000000u);
    reg_write(base, ZUDORVEL_INJCAP_REG, 0x80000000u);
    // This range covers the interrupt-position memory and both window memories, 8192 words each;
    // the next covers the wave memory, 0x40000 bytes each for the crank and two cams.
    fill(base, 0x000000, 0x18000 / 4, 0);
    fill(base, 0x040000, 0xC0000 / 4, 0);
    fill(base, 0x100000, 4094, 0);
    fill(base, 0x140000, 8, 0x00010000u);
    fill(base, 0x180000, 16383, 0);
    fill(base, 0x1C0000, 8, 0x00010000u);
    for (auto& w : p->time_in_prscl)
        w = 0;
    for (auto& w : p->time_out_prscl)
        w = 0;
    p->serCh = nullptr;
    p->countDorvel = 1000;
    reg_write(base, ZUDORVEL_MODE_REG, reg_read(base, ZUDORVEL_MODE_REG) & ~0x10400000u);
    zudorvel_mode_set(base, 1);
    zudorvel_digin_threshold_set(base, 2.5);
    zudorvel_digout_mode_set(base, 0);
    zudorvel_digwform_mode_set(base, 1);
    zudorvel_apu_transformer_mode_set(base, 0);
    for (std::uint32_t ch = 1; ch <= 12; ++ch)
        zudorvel_dac_out(base, ch, 0.0);
    for (std::uint32_t ch = 1; ch <= 6; ++ch)
        zudorvel_resistance_out(base, ch, 1.0e6);
    // Set last, so the early return above applies only to a slot whose setup ran to the end.
    kelb_peripheral_init |= 1u << slot;
    if (kelb_peripheral_init & KELB_NOTICES) {
        msg_info_printf(5, 0, "zudorvel_init(0x%02lX): Board initialized!", offs);
        id = id_read(slot);
        int rev = static_cast<int>(board_revision(id));
        int pal = static_cast<int>(pal_revision(id));
        if (p->ext_mode)
            msg_info_printf(5, 0,
                            "zudorvel_init(0x%02lX): Board supports extended mode! (Board-Rev.: %d "
                            "PAL-Rev.: %d)",
                            offs, rev, pal);
        else
            msg_info_printf(5, 0,
                            "zudorvel_init(0x%02lX): Board does not support extended mode! "
                            "Board-Vs.: %d PAL-Vs.: %d",
                            offs, rev, pal);
    }
    vcm_module_status_set(entry, 1);
}

void zudorvel_mode_set(std::uint32_t base, std::uint32_t mode) {
    mode_bit_set(base, 0x2000u, mode);
}
void zudorvel_digout_mode_set(std::uint32_t base, std::uint32_t mode) {
    mode_bit_set(base, 0x04000000u, mode);
}
void zudorvel_digwform_mode_set(std::uint32_t base, std::uint32_t mode) {
    mode_bit_set(base, 0x08000000u, mode);
}
void zudorvel_apu_transformer_mode_set(std::uint32_t base, std::uint32_t mode) {
    mode_bit_set(base, 0x20000000u, mode);
}

// groups runs from 1 to 4, four channels each. With 2, the control register gets 1 and
// zudorvel_adc_block_in_fast later reads 4 words, channels 1 to 8. Outside that range the fast
// read stores nothing.
void zudorvel_adc_start(std::uint32_t base, std::uint32_t groups) {
    zudorvel_pp[zudorvel_slot(base)]->adc_mask = groups;
    reg_write(base, ZUDORVEL_ADC_CTRL_REG, (groups - 1) & 3u);
}

// Starts no conversion itself; one covering the channel has to come first. Polling is done before
// masking, so it does not hold interrupts off.
void zudorvel_adc_single_in(std::uint32_t base, std::uint32_t channel, double* value) {
    adc_wait(base);
    tessal_interrupts_masked masked;
    *value = adc_value(base, channel);
}

std::uint32_t zudorvel_adc_block_init(std::uint32_t base, int count,
                                      const std::uint32_t channels[]) {
    zudorvel_parm_t* p = zudorvel_pp[zudorvel_slot(base)];
    for (auto& c : p->adc_btbl)
        c = 0;
    if (count > 16)
        count = 16; // the block list holds 16 channels
    std::uint32_t largest = 0;
    for (int i = 0; i < count; ++i) {
        p->adc_btbl[i] = channels[i];
        if (channels[i] > largest)
            largest = channels[i];
    }
    // The highest channel decides how much is converted: channels 2 and 7 give (7 - 1) >> 2 = 1,
    // the code for channels 1 to 8. An empty list selects code 3, but adc_bcount becomes 0 and the
    // block read stores nothing.
    p->adc_bconv = count < 1 ? 3u : ((largest - 1) >> 2) & 3u;
    p->adc_bcount = count < 0 ? 0u : static_cast<std::uint32_t>(count);
    return p->adc_bconv;
}

void zudorvel_adc_block_start(std::uint32_t base) {
    reg_write(base, ZUDORVEL_ADC_CTRL_REG, zudorvel_pp[zudorvel_slot(base)]->adc_bconv);
}

// values[i] belongs to the i-th channel given to zudorvel_adc_block_init, not to channel i + 1.
void zudorvel_adc_block_in(std::uint32_t base, double values[]) {
    zudorvel_parm_t* p = zudorvel_pp[zudorvel_slot(base)];
    adc_wait(base);
    tessal_interrupts_masked masked;
    for (std::uint32_t i = 0; i < p->adc_bcount; ++i)
        values[i] = adc_value(base, p->adc_btbl[i]);
}

void zudorvel_adc_block_in_fast(std::uint32_t base, double values[]) {
    zudorvel_parm_t* p = zudorvel_pp[zudorvel_slot(base)];
    adc_wait(base);
    std::uint32_t words = (p->adc_mask >= 1 && p->adc_mask <= 4) ? 2 * p->adc_mask : 0;
    tessal_interrupts_masked masked;
    for (std::uint32_t k = 0; k < words; ++k) {
        std::uint32_t w = reg_read(base, ZUDORVEL_ADC_RESULT_REG + 4 * k);
        // Word k holds channels 2k+1 and 2k+2, in list order.
        values[2 * k] = (w & 0xFFF) * 0.000244140625;
        // The upper half is masked but not shifted, so the factor is 2^-28, that is 1/4096 divided
        // by 65536.
        values[2 * k + 1] = (w & 0x0FFF0000u) * 3.72529029e-9;
    }
}

void zudorvel_dac_out(std::uint32_t base, std::uint32_t channel, double value) {
    if (value < 0.0)
        value = 0.0;
    // The limit is 4095/4096; 1.0 times the scale of about 2^32 would not fit the register word.
    if (value > 0.999755859)
        value = 0.999755859;
    masked_write(base, ZUDORVEL_DAC_REG + 4 * (channel - 1), value * 4.2949673e9, 0);
}

// The code is 1.0e6 / ohms, rounded, in the upper 16 bits: 1000 ohms gives 1000. The floor of
// 15.26 ohms gives about 65531; slightly lower values would exceed 16 bits, and zero would divide
// by zero.
void zudorvel_resistance_out(std::uint32_t base, std::uint32_t channel, double ohms) {
    if (ohms < 15.26)
        ohms = 15.26;
    masked_write(base, ZUDORVEL_RESISTANCE_REG + 4 * (channel - 1), 1.0e6 / ohms + 0.5, 16);
}

void zudorvel_digin_threshold_set(std::uint32_t base, double volts) {
    if (volts < 1.0)
        volts = 1.0;
    if (volts > 7.0)
        volts = 7.0;
    // 1 to 7 V maps to 0 to 4095 in the top 12 bits; 3 V gives 1365.
    masked_write(base, ZUDORVEL_THRESHOLD_REG, (volts - 1.0) * 682.5, 20);
}

std::uint32_t zudorvel_bit_io_in(std::uint32_t base, std::uint32_t* value) {
    std::uint32_t v = reg_read(base, ZUDORVEL_BITIO_REG) >> 16;
    if (value)
        *value = v;
    return v;
}
void zudorvel_bit_io_out(std::uint32_t base, std::uint32_t value) {
    reg_write(base, ZUDORVEL_BITIO_REG, value);
}
// The mask applies to the register word unshifted, whereas bit 0 of what zudorvel_bit_io_in
// returns is register bit 16.
void zudorvel_bit_io_set(std::uint32_t base, std::uint32_t mask) {
    reg_write(base, ZUDORVEL_BITIO_REG, reg_read(base, ZUDORVEL_BITIO_REG) | mask);
}
void zudorvel_bit_io_clear(std::uint32_t base, std::uint32_t mask) {
    reg_write(base, ZUDORVEL_BITIO_REG, reg_read(base, ZUDORVEL_BITIO_REG) & ~mask);
}
