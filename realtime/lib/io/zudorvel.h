// HIL I/O board library: board address and slot, the per-board parameter
// record, initialisation, the mode-register setters and the analog and
// digital I/O (ADC, DAC, resistance outputs, bit I/O, input threshold).
// Every operation takes the board's base address on the peripheral bus,
// 0x08000000 + slot x 0x00800000; channels count from 1.
#pragma once

#include <cstdint>

// Matches the upper 16 bits of the ID word; the lower half carries the revisions. The register
// constants below are byte offsets from the board's base.
inline constexpr std::uint32_t ZUDORVEL_BOARD_ID = 0xED00;
inline constexpr std::uint32_t ZUDORVEL_MODE_REG = 0x20000C;
inline constexpr std::uint32_t ZUDORVEL_IGNCAP_REG = 0x200020;
inline constexpr std::uint32_t ZUDORVEL_INJCAP_REG = 0x200024;
// Takes the highest group to convert, 0 to 3, on write; bit 31 reads as 1 while the converter is
// busy.
inline constexpr std::uint32_t ZUDORVEL_ADC_CTRL_REG = 0x200028;
inline constexpr std::uint32_t ZUDORVEL_BITIO_REG = 0x20002C;
// Eight words with two 12-bit results each, channel 1 in the low half of the first.
inline constexpr std::uint32_t ZUDORVEL_ADC_RESULT_REG = 0x2000C0;
inline constexpr std::uint32_t ZUDORVEL_EXTMODE_REG = 0x200168;
inline constexpr std::uint32_t ZUDORVEL_INIT_REG = 0x20017C;
inline constexpr std::uint32_t ZUDORVEL_DAC_REG = 0x200240;
inline constexpr std::uint32_t ZUDORVEL_THRESHOLD_REG = 0x20027C;
inline constexpr std::uint32_t ZUDORVEL_RESISTANCE_REG = 0x200280;
inline constexpr std::uint32_t ZUDORVEL_PARM_SIZE = 15872;

struct icf_data_t {
    std::uint32_t pos_buffer[32];
    std::uint32_t state_buffer[32];
    // clear_capture resets both signed buffers to -1, while the two buffers above are reset to 0.
    std::int32_t pb_buffer[16];
    std::int32_t pe_buffer[16];
    std::uint32_t overflow_detect;
    std::uint32_t overflow_flag;
    std::uint32_t read_idx;
    std::uint32_t write_idx;
    std::uint32_t burst_idx;
    std::uint32_t event_cnt;
    std::uint32_t event_cnt1;
    std::uint32_t event_num;
    std::uint32_t edge_flag;
    // Reset to 8, not 0 like the other indices.
    std::uint32_t burst_idx1;
};
using fcf_data_t = icf_data_t;

struct zudorvel_parm_t {
    std::uint32_t time_out_prscl[6];
    std::uint32_t time_out_mode[6];
    std::uint32_t time_in_prscl[8];
    // Group count as passed to zudorvel_adc_start; it sizes the fast block read. The three members
    // after it belong to the list-driven block read.
    std::uint32_t adc_mask;
    std::uint32_t adc_bconv;
    std::uint32_t adc_bcount;
    std::uint32_t adc_btbl[16];
    std::uint32_t countDorvel;
    // 1 if the board or PAL revision found at initialisation allows extended mode.
    std::uint32_t ext_mode;
    std::uint32_t injcap_extmode;
    std::uint32_t igncap_extmode;
    std::uint32_t aux1cap_extmode;
    std::uint32_t aux2cap_extmode;
    double injcap_scale;
    double igncap_scale;
    double aux1cap_scale;
    double aux2cap_scale;
    icf_data_t icf_data[8];
    icf_data_t icfc_data[8];
    fcf_data_t fcf_data[8];
    fcf_data_t fcfc_data[8];
    void* serCh;
    std::uint32_t ign_swfifo[128];
    std::uint32_t ignc_swfifo[128];
    std::uint32_t inj_swfifo[128];
    std::uint32_t injc_swfifo[128];
    std::uint32_t ign_swfifo_wr_idx, ign_swfifo_rd_idx;
    std::uint32_t ignc_swfifo_wr_idx, ignc_swfifo_rd_idx;
    std::uint32_t inj_swfifo_wr_idx, inj_swfifo_rd_idx;
    std::uint32_t injc_swfifo_wr_idx, injc_swfifo_rd_idx;
};
// Where pointers and doubles take 8 bytes, the members already come to exactly 15872 bytes, so a
// new field fails here until ZUDORVEL_PARM_SIZE, which is also the size allocated, is raised.
static_assert(sizeof(zudorvel_parm_t) <= ZUDORVEL_PARM_SIZE);

// Indexed by slot and null until zudorvel_init has run for it, so the ADC start and block calls
// may only follow that.
extern zudorvel_parm_t* zudorvel_pp[16];

// Slot of a memory-window base, and the bus offset (slot x 16) messages print.
inline std::uint32_t zudorvel_slot(std::uint32_t base) {
    return (base & 0x07800000u) >> 23;
}
// Base 0x09000000 is slot 2 and prints as 0x20.
inline std::uint32_t zudorvel_offset(std::uint32_t base) {
    return (base & 0x07800000u) >> 19;
}

void zudorvel_init(std::uint32_t base);
void zudorvel_mode_set(std::uint32_t base, std::uint32_t mode);
void zudorvel_digout_mode_set(std::uint32_t base, std::uint32_t mode);
void zudorvel_digwform_mode_set(std::uint32_t base, std::uint32_t mode);
void zudorvel_apu_transformer_mode_set(std::uint32_t base, std::uint32_t mode);

void zudorvel_adc_start(std::uint32_t base, std::uint32_t groups);
void zudorvel_adc_single_in(std::uint32_t base, std::uint32_t channel, double* value);
std::uint32_t zudorvel_adc_block_init(std::uint32_t base, int count,
                                      const std::uint32_t channels[]);
void zudorvel_adc_block_start(std::uint32_t base);
void zudorvel_adc_block_in(std::uint32_t base, double values[]);
// Fills four entries per group of the last zudorvel_adc_start, in channel order;
// zudorvel_adc_block_start does not change that count.
void zudorvel_adc_block_in_fast(std::uint32_t base, double values[]);
void zudorvel_dac_out(std::uint32_t base, std::uint32_t channel, double value);
void zudorvel_resistance_out(std::uint32_t base, std::uint32_t channel, double ohms);
void zudorvel_digin_threshold_set(std::uint32_t base, double volts);
std::uint32_t zudorvel_bit_io_in(std::uint32_t base, std::uint32_t* value);
void zudorvel_bit_io_out(std::uint32_t base, std::uint32_t value);
void zudorvel_bit_io_set(std::uint32_t base, std::uint32_t mask);
void zudorvel_bit_io_clear(std::uint32_t base, std::uint32_t mask);
