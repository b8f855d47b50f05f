/*
 * Reads, sets and resets the encoder counters through memory-mapped registers and converts counts
 * to line positions. Interrupts are masked around each access sequence, because registers and
 * globals are changed in several steps. The last count and fine value are kept as the reference
 * for the next delta, so clears and writes update them together with the hardware. Channels 6 and
 * 7 share one pair of counters, and their mode words decide which channel owns which, so
 * initialise them before reading or loading. Index events reach the delta read through the flag
 * register or through zubremic_rstonidx_flag.
 */
#include "zubremic_inc.h"

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "tessal_board.h"
#include "zubremic_int.h"
#include "zubremic_io.h"

// Place of the channel's index flag above bit 15 of kFlagReg: channel 1 gives bit 15, channel 7
// bit 21. Entry 0 of these tables is filler, as channels count from 1.
const std::uint32_t zubremic_inc_iir[8] = {0, 0, 1, 2, 3, 4, 5, 6};
const std::uint32_t zubremic_inc_chan[8] = {0, 0, 1, 2, 3, 4, 5, 5};
// In words, not bytes: channel 4 sits at 4 * 3 = 0x0C from the base, channel 5 at 4 * 0x10 = 0x40.
const std::uint32_t zubremic_inc_dig_offs[8] = {0, 0, 1, 2, 3, 0x10, 0, 0};
// Bit of ZUBREMIC_IO_MODE_REG that arms the index reset of a digital channel; 6 and 7 have 0
// because they are armed through ZUBREMIC_HANINC_CTRL.
const std::uint32_t zubremic_inc_setup_rst[8] = {0,       1u << 14, 1u << 15, 1u << 0,
                                                 1u << 1, 1u << 2,  0,        0};
// The step is 2^s / 256 line. A count is a quarter line, so up to s = 6 no count is dropped; s = 7
// leaves half lines, s = 8 whole lines and s = 11 steps of 8 lines.
const std::uint32_t zubremic_inc_subdiv_countmsk[12] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFC, 0xFFFFFFF8, 0xFFFFFFF0, 0xFFFFFFE0};
// The same steps for channel 7's 8-bit fraction: s = 1 leaves 128 steps per line, s = 7 leaves
// two, and from s = 8 the fraction is gone.
const std::uint32_t zubremic_inc_subdiv_finecountmsk[12] = {
    0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFC, 0xFFFFFFF8, 0xFFFFFFF0, 0xFFFFFFE0,
    0xFFFFFFC0, 0xFFFFFF80, 0,          0,          0,          0};
// Channel 6: 0 is the 16-bit counter, 1 the 32-bit one, 3 the 32-bit one cut to 24 bits. Channel
// 7: 0 is the 32-bit counter, nonzero the 16-bit one. Change them together, or both channels would
// use the same counter.
std::uint32_t zubremic_inc_ch6_mode = 0, zubremic_inc_ch7_mode = 0;
// Digital entries keep the register form, count << 8; entries 6 and 7 keep plain counts.
std::int32_t zubremic_inc_counter[8] = {};
std::uint32_t zubremic_inc_rstonidx[8] = {};
std::uint32_t zubremic_rstonidx_flag[8] = {};
std::int32_t zubremic_ch6ch7_latch[2] = {};
// The first moves on with each delta read; the second stays at the last clear or write, as the
// zero of the position's fraction.
std::uint32_t zubremic_fine_count = 0, zubremic_fine_count_offs = 0;
std::uint32_t hanning_reset = 0;

namespace {

constexpr std::uint32_t kFlagReg = 0x10000020;
// Mode 3 has 24 valid bits: shifting left and back right by 8 sign-extends them.
const std::uint32_t kCh6Shift[4] = {0, 0, 0, 8};
const std::uint32_t kCh6Msk[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00FFFFFF};
// [channel 6, 7][mode]
const std::uint32_t kLoadKeep[2][4] = {{0x8FFF, 0xF8FF, 0xF8FF, 0xF8FF},
                                       {0xF8FF, 0x8FFF, 0x8FFF, 0x8FFF}};
const std::uint32_t kIndexKeep[2][4] = {{0x7FFF, 0xF7FF, 0xF7FF, 0xF7FF},
                                        {0xF7FF, 0x7FFF, 0x7FFF, 0x7FFF}};
// The rows are mirrored because the channels own opposite counters: 0x2000 and 0x8000 belong to
// the 16-bit counter, 0x200 and 0x800 to the 32-bit one.
const std::uint32_t kLoadBits[2][4] = {{0x2000, 0x200, 0x200, 0x200},
                                       {0x200, 0x2000, 0x2000, 0x2000}};
const std::uint32_t kIndexBits[2][4] = {{0x8000, 0x800, 0x800, 0x800},
                                        {0x800, 0x8000, 0x8000, 0x8000}};

std::uint32_t r16(std::uint32_t a) {
    return bsim::hw_read16(a);
}
// The barrier keeps this store ahead of later device accesses; the load sequences below depend on
// that order.
void w16(std::uint32_t a, std::uint32_t v) {
    bsim::hw_write16(a, static_cast<std::uint16_t>(v));
    bsim::eieio();
}
void w32(std::uint32_t a, std::uint32_t v) {
    bsim::hw_write32(a, v);
    bsim::eieio();
}

bool digital(std::uint32_t c) {
    return c >= 1 && c <= 5;
}
bool analog(std::uint32_t c) {
    return c == 6 || c == 7;
}
std::uint32_t mode_of(std::uint32_t c) {
    return (c == 6 ? zubremic_inc_ch6_mode : zubremic_inc_ch7_mode) & 3;
}
// Whether the channel counts in the 16-bit counter.
bool in16(std::uint32_t c) {
    return c == 6 ? zubremic_inc_ch6_mode == 0 : zubremic_inc_ch7_mode != 0;
}

// Channels 6 and 7 share the bit 0x400 << 5 = 0x8000, so a strobe for one also acts on the other.
void strobe(std::uint32_t c) {
    w16(ZUBREMIC_START_REG, 0x400u << zubremic_inc_chan[c]);
}
std::uint32_t dig_addr(std::uint32_t c) {
    return ZUBREMIC_INC_DIG_BASE + 4 * zubremic_inc_dig_offs[c];
}
// The count is in the upper 24 bits; the signed type makes a later >> 8 keep the sign, so
// 0xFFFFFF00 becomes -1.
std::int32_t dig_raw(std::uint32_t c) {
    return static_cast<std::int32_t>(bsim::hw_read32(dig_addr(c)));
}
std::int32_t c16() {
    return static_cast<std::int16_t>(r16(ZUBREMIC_HANINC_C16));
}
std::uint32_t c16u() {
    return r16(ZUBREMIC_HANINC_C16);
}
std::uint32_t c32() {
    return r16(ZUBREMIC_HANINC_LOW) | r16(ZUBREMIC_HANINC_HIGH) << 16;
}
// Six bits, 0 to 63: 64 fine steps per count and so 256 per line.
std::uint32_t fine_now() {
    return (r16(ZUBREMIC_HANINC_FINE) >> 8) & 0x3F;
}
// Read-modify-write of a register shared by the channels, so the caller must hold the interrupt
// lock.
void mode_bit(std::uint32_t bit, bool on) {
    std::uint32_t m = r16(ZUBREMIC_IO_MODE_REG);
    w16(ZUBREMIC_IO_MODE_REG, on ? (m | bit) : (m & ~bit));
}

// Puts the value in the load register, takes bits 12 to 14 away and back with bit 15 set, strobes,
// then restores the control word. With 0x2037 the writes are 0x8037, 0xA037 and 0x2037.
void load16(std::uint32_t v) {
    w16(ZUBREMIC_HANINC_C16, v & 0xFFFF);
    std::uint32_t c = r16(ZUBREMIC_HANINC_CTRL);
    w16(ZUBREMIC_HANINC_CTRL, (c & 0x8FFF) | 0x8000);
    w16(ZUBREMIC_HANINC_CTRL, c | 0x8000);
    strobe(6);
    w16(ZUBREMIC_HANINC_CTRL, c);
}
void load32(std::uint32_t v) {
    w16(ZUBREMIC_HANINC_LOW, v & 0xFFFF);
    w16(ZUBREMIC_HANINC_HIGH, v >> 16);
    std::uint32_t c = r16(ZUBREMIC_HANINC_CTRL);
    w16(ZUBREMIC_HANINC_CTRL, c & 0xF8FF);
    w16(ZUBREMIC_HANINC_CTRL, c | 0x800);
    strobe(6);
    w16(ZUBREMIC_HANINC_CTRL, c);
}
// Goes by the current modes, not by the channel number, so the modes must be valid before a value
// is loaded.
void load(std::uint32_t c, std::uint32_t v) {
    if (in16(c))
        load16(v);
    else
        load32(v);
}
bool index_flag(std::uint32_t c) {
    return (bsim::hw_read32(kFlagReg) >> (15 + zubremic_inc_iir[c])) & 1;
}

void counter_clear(std::uint32_t c) {
    if (digital(c)) {
        zubremic_inc_counter[c] = 0;
        w16(ZUBREMIC_INC_RESET_REG, 1u << (c - 1));
    } else if (c == 6) {
        zubremic_inc_counter[6] = 0;
        load(6, 0);
    } else if (c == 7) {
        zubremic_inc_counter[7] = 0;
        strobe(7);
        zubremic_fine_count_offs = zubremic_fine_count = fine_now();
        load(7, 0);
    }
}

// Treats whatever is not digital as the analog pair and resets both 6 and 7, so callers check the
// number first.
void reset_channel(std::uint32_t c) {
    if (digital(c)) {
        zubremic_inc_counter[c] = 0;
        w16(ZUBREMIC_INC_RESET_REG, 1u << (c - 1));
        return;
    }
    zubremic_inc_counter[6] = zubremic_inc_counter[7] = 0;
    zubremic_fine_count = 0;
    std::uint32_t ctl = r16(ZUBREMIC_IO_CTRL_REG);
    w16(ZUBREMIC_IO_CTRL_REG, ctl | 8u);
    w16(ZUBREMIC_IO_CTRL_REG, ctl & ~8u);
    // Clear before the modes go to 0: the two loads pick their counters by mode, and together they
    // zero both.
    counter_clear(6);
    counter_clear(7);
    zubremic_inc_ch6_mode = zubremic_inc_ch7_mode = 0;
    w16(ZUBREMIC_HANINC_RESET, 0xFFFF);
}

} // namespace

void zubremic_inc_reset(std::uint32_t c) {
    if (!digital(c) && !analog(c))
        return;
    tessal_interrupts_masked lock;
    reset_channel(c);
}

void zubremic_inc_init(std::uint32_t c, std::uint32_t mode) {
    if (!digital(c) && !analog(c))
        return;
    tessal_interrupts_masked lock;
    if (digital(c)) {
        reset_channel(c);
        mode_bit(1u << (7 + c), mode & 1);
        mode_bit(zubremic_inc_setup_rst[c], false);
        zubremic_inc_rstonidx[c] = 0;
        return;
    }
    // The reset hits both analog channels, so it runs once; otherwise initialising channel 7 would
    // wipe a running channel 6.
    if (!hanning_reset) {
        hanning_reset = 1;
        reset_channel(c);
        w16(ZUBREMIC_HANINC_CTRL, 0);
        w16(ZUBREMIC_HANINC_BASE, 0);
    }
    mode_bit(c == 6 ? (1u << 13) : (1u << 3), (mode & 4) != 0);
    zubremic_inc_rstonidx[c] = 0;
    // The mask clears bits 2 and 6, just the two in which 0x37 and 0x73 differ, so a switch leaves
    // no old bit: 0x37 becomes 0x33, then 0x73.
    std::uint32_t ctl = r16(ZUBREMIC_HANINC_CTRL) & 0xFFBB;
    w16(ZUBREMIC_HANINC_CTRL, ctl | ((mode & 1) ? 0x37 : 0x73));
    if (c == 6) {
        if (mode & 1) {
            zubremic_inc_ch7_mode = 1;
            zubremic_inc_ch6_mode = (mode & 2) ? 3 : 1;
        } else {
            zubremic_inc_ch6_mode = zubremic_inc_ch7_mode = 0;
        }
    } else {
        if (mode & 1) {
            zubremic_inc_ch7_mode = 1;
            // Moves channel 6 to the 32-bit counter but keeps a 24-bit mode 3 that its own
            // initialisation chose.
            zubremic_inc_ch6_mode |= 1;
        } else {
            zubremic_inc_ch6_mode = zubremic_inc_ch7_mode = 0;
        }
    }
}

void zubremic_inc_set_idxmode(std::uint32_t c, std::uint32_t mode) {
    if (!digital(c) && !analog(c))
        return;
    tessal_interrupts_masked lock;
    zubremic_inc_rstonidx[c] = mode;
    if (digital(c)) {
        mode_bit(zubremic_inc_setup_rst[c], mode & 1);
        return;
    }
    const std::uint32_t k = c - 6, m = mode_of(c);
    // Disarm first, then zero the load registers, then arm, so the index cannot act on a stale
    // value. For channel 6 in mode 0, 0x0037 becomes 0xA037.
    std::uint32_t ctl = r16(ZUBREMIC_HANINC_CTRL) & kLoadKeep[k][m] & kIndexKeep[k][m];
    w16(ZUBREMIC_HANINC_CTRL, ctl);
    if (mode == 1) {
        if (in16(c)) {
            w16(ZUBREMIC_HANINC_C16, 0);
        } else {
            w16(ZUBREMIC_HANINC_LOW, 0);
            w16(ZUBREMIC_HANINC_HIGH, 0);
        }
        w16(ZUBREMIC_HANINC_CTRL, ctl | kLoadBits[k][m] | kIndexBits[k][m]);
    }
}

// Masking rounds towards minus infinity: 10 counts give 2.5 lines at s = 0 and 2.0 at s = 8, and
// -1 count gives -1.0 at s = 8.
double zubremic_inc_position_read(std::uint32_t c, std::uint32_t s) {
    if ((!digital(c) && !analog(c)) || s > 11)
        return 0.0;
    tessal_interrupts_masked lock;
    strobe(c);
    const std::uint32_t cm = zubremic_inc_subdiv_countmsk[s];
    if (digital(c))
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(dig_raw(c) >> 8) & cm) * 0.25;
    if (c == 6) {
        std::uint32_t m = zubremic_inc_ch6_mode & 3;
        std::int32_t raw = zubremic_inc_ch6_mode == 0 ? c16() : static_cast<std::int32_t>(c32());
        std::uint32_t sh = kCh6Shift[m];
        std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) << sh) >> sh;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & cm) * 0.25;
    }
    std::int32_t raw = zubremic_inc_ch7_mode != 0 ? c16() : static_cast<std::int32_t>(c32());
    // Signed: a fine position below the one of the last write is a negative
    // fraction of a line, not a wrap to 2^32 fine steps.
    const auto fine = static_cast<std::int32_t>(
        (((static_cast<std::uint32_t>(raw) & 3) << 6 | fine_now()) - zubremic_fine_count_offs) &
        zubremic_inc_subdiv_finecountmsk[s]);
    // Example with s = 0 and offset 0: raw 6 and fine 16 give (2 << 6 | 16) / 256 = 0.5625 plus 6
    // >> 2 = 1, so 1.5625 lines.
    return fine / 256.0 + (static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) & cm) >> 2);
}

double zubremic_inc_delta_position_read(std::uint32_t c, std::uint32_t s) {
    if ((!digital(c) && !analog(c)) || s > 11)
        return 0.0;
    tessal_interrupts_masked lock;
    strobe(c);
    const std::uint32_t cm = zubremic_inc_subdiv_countmsk[s];
    std::int32_t p = zubremic_inc_counter[c];
    // After an index the old count no longer fits, since the counter restarted; measure from 0 or
    // from the latch value instead.
    if (zubremic_inc_rstonidx[c] && (index_flag(c) || zubremic_rstonidx_flag[c] == 1)) {
        p = digital(c) ? 0 : zubremic_ch6ch7_latch[c - 6];
        zubremic_rstonidx_flag[c] = 0;
    }
    if (digital(c)) {
        std::int32_t cur =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(dig_raw(c)) & 0xFFFFFF00u);
        zubremic_inc_counter[c] = cur;
        // With the count in the top 24 bits the subtraction wraps as the counter does: 0x80000000
        // - 0x7FFFFF00 = 0x100, one count forward.
        std::int32_t d = static_cast<std::int32_t>(static_cast<std::uint32_t>(cur) -
                                                   static_cast<std::uint32_t>(p)) >>
                         8;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(d) & cm) * 0.25;
    }
    if (c == 6) {
        if (zubremic_inc_ch6_mode == 0) {
            std::int32_t cur = c16();
            zubremic_inc_counter[6] = cur;
            // Cutting to 16 bits handles the wrap: from 32767 to -32768 the difference is -65535,
            // which becomes 1.
            auto d = static_cast<std::int16_t>(
                static_cast<std::uint16_t>((static_cast<std::uint32_t>(cur - p)) & cm));
            return d * 0.25;
        }
        std::uint32_t sh = kCh6Shift[zubremic_inc_ch6_mode & 3];
        std::uint32_t v32 = c32() << sh;
        zubremic_inc_counter[6] = static_cast<std::int32_t>(v32) >> sh;
        std::int32_t d =
            static_cast<std::int32_t>(v32 - (static_cast<std::uint32_t>(p) << sh)) >> sh;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(d) & cm) * 0.25;
    }
    const bool m16 = zubremic_inc_ch7_mode != 0;
    std::int32_t cur = m16 ? c16() : static_cast<std::int32_t>(c32());
    zubremic_inc_counter[7] = cur;
    std::int32_t d = m16 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(cur - p))
                         : static_cast<std::int32_t>(static_cast<std::uint32_t>(cur) -
                                                     static_cast<std::uint32_t>(p));
    // The two parts add up across a count border: d = -1, fine 5 to 60 gives 192 + 60 - 5 = 247,
    // and -1 + 247/256 = -9/256 line.
    std::uint32_t now = fine_now();
    // Signed, as the position's: a step back within the line is negative.
    const auto fine = static_cast<std::int32_t>(
        (((static_cast<std::uint32_t>(d) & 3) << 6 | now) - zubremic_fine_count) &
        zubremic_inc_subdiv_finecountmsk[s]);
    zubremic_fine_count = now;
    return fine / 256.0 + (static_cast<std::int32_t>(static_cast<std::uint32_t>(d) & cm) >> 2);
}

void zubremic_inc_position_write(std::uint32_t c, std::uint32_t s, double position) {
    if ((!digital(c) && !analog(c)) || s > 11)
        return;
    tessal_interrupts_masked lock;
    const std::uint32_t cm = zubremic_inc_subdiv_countmsk[s];
    // Four counts per line, so 2.5 lines become 10; anything finer than a quarter line cannot be
    // loaded.
    std::int32_t v = bsim::ppc_double_to_i32(position * 4.0);
    if (digital(c)) {
        std::uint32_t r = (static_cast<std::uint32_t>(v) & cm) << 8;
        w32(dig_addr(c), r);
        // Stored in the form the delta read expects, so the next delta starts at the written
        // position and does not report the jump.
        zubremic_inc_counter[c] = static_cast<std::int32_t>(r);
    } else if (c == 6) {
        std::uint32_t sh = kCh6Shift[zubremic_inc_ch6_mode & 3];
        std::uint32_t w =
            static_cast<std::uint32_t>(
                static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << sh) >> sh) &
            cm;
        zubremic_inc_counter[6] = static_cast<std::int32_t>(w);
        load(6, w);
    } else {
        strobe(7);
        // The fine value of this moment becomes the zero of the fraction, so a read without
        // movement returns the written position.
        zubremic_fine_count_offs = zubremic_fine_count = fine_now();
        std::uint32_t w = static_cast<std::uint32_t>(v) & cm;
        zubremic_inc_counter[7] = static_cast<std::int32_t>(w);
        load(7, w);
    }
}

namespace {
// Returns counts, not lines. Unlike the position read, 16-bit counts come back unsigned: 0xFFFF is
// 65535, not -1.
zubremic_inc_count counter_read(std::uint32_t c, bool signed24) {
    zubremic_inc_count r{0, 0};
    if (!digital(c) && !analog(c))
        return r;
    tessal_interrupts_masked lock;
    strobe(c);
    if (digital(c)) {
        r.high = dig_raw(c) >> 8;
    } else if (c == 6) {
        if (zubremic_inc_ch6_mode == 0) {
            r.high = static_cast<std::int32_t>(c16u());
        } else {
            std::uint32_t v = c32() & kCh6Msk[zubremic_inc_ch6_mode & 3];
            r.high = static_cast<std::int32_t>(v);
            // Matters just for channel 6 on the 32-bit counter: 0x00FFFFFF is 16777215 without the
            // flag and -1 with it.
            if (signed24)
                r.high = static_cast<std::int32_t>(v << 8) >> 8;
        }
    } else {
        r.low = fine_now() - zubremic_fine_count_offs;
        r.high = zubremic_inc_ch7_mode == 0 ? static_cast<std::int32_t>(c32())
                                            : static_cast<std::int32_t>(c16u());
    }
    return r;
}
} // namespace

zubremic_inc_count zubremic_inc_counter_read(std::uint32_t c) {
    return counter_read(c, false);
}

zubremic_inc_count zubremic_inc_counter_rd(std::uint32_t c) {
    return counter_read(c, true);
}

// Needs no channel check, as counter_clear ignores numbers outside 1 to 7.
void zubremic_inc_counter_clear(std::uint32_t c) {
    tessal_interrupts_masked lock;
    counter_clear(c);
}

void zubremic_inc_counter_write(std::uint32_t c, std::int32_t value) {
    if (!digital(c) && !analog(c))
        return;
    tessal_interrupts_masked lock;
    if (digital(c)) {
        std::uint32_t r = static_cast<std::uint32_t>(value) << 8;
        w32(dig_addr(c), r);
        zubremic_inc_counter[c] = static_cast<std::int32_t>(r);
        return;
    }
    zubremic_inc_counter[c] = value;
    load(c, static_cast<std::uint32_t>(value));
    if (c == 7) {
        strobe(7);
        zubremic_fine_count_offs = zubremic_fine_count = fine_now();
    }
}

// Fills the load registers without the strobe and control writes of load. Call it after
// zubremic_inc_set_idxmode, which zeroes the same registers when arming; loads, clears and writes
// of that counter overwrite them too.
void zubremic_inc_ch6ch7_write_latch(std::uint32_t c, std::int32_t value) {
    if (!analog(c))
        return;
    tessal_interrupts_masked lock;
    zubremic_ch6ch7_latch[c - 6] = value;
    if (in16(c)) {
        w16(ZUBREMIC_HANINC_C16, static_cast<std::uint32_t>(value) & 0xFFFF);
    } else {
        w16(ZUBREMIC_HANINC_LOW, static_cast<std::uint32_t>(value) & 0xFFFF);
        w16(ZUBREMIC_HANINC_HIGH, static_cast<std::uint32_t>(value) >> 16);
    }
}

int zubremic_inc_index_read(std::uint32_t c, std::uint32_t arm) {
    if (!digital(c) && !analog(c))
        return 0;
    tessal_interrupts_masked lock;
    std::uint32_t bit = 1u << (15 + zubremic_inc_iir[c]);
    if ((bsim::hw_read32(kFlagReg) & bit) == 0)
        return 0;
    // Writes back this channel's bit alone, leaving the other channels' index flags out of the
    // write.
    w32(kFlagReg, bit);
    if (zubremic_inc_rstonidx[c] == 1) {
        // Remembers the event for the next delta read, which could otherwise miss it once the
        // hardware flag has been handled here.
        zubremic_rstonidx_flag[c] = 1;
        if (digital(c)) {
            mode_bit(zubremic_inc_setup_rst[c], arm == 1);
        } else {
            strobe(c);
            if (arm == 1)
                w16(ZUBREMIC_HANINC_CTRL, r16(ZUBREMIC_HANINC_CTRL) | (in16(c) ? 0x8000u : 0x800u));
        }
    }
    return 1;
}

// Arms the hardware but leaves zubremic_inc_rstonidx as it is; the delta read takes account of the
// index just when zubremic_inc_set_idxmode has set that to nonzero.
void zubremic_inc_reset_enable(std::uint32_t c) {
    if (!digital(c) && !analog(c))
        return;
    tessal_interrupts_masked lock;
    if (digital(c)) {
        mode_bit(zubremic_inc_setup_rst[c], true);
        return;
    }
    strobe(c);
    w16(ZUBREMIC_HANINC_CTRL, r16(ZUBREMIC_HANINC_CTRL) | (in16(c) ? 0x8000u : 0x800u));
}
