/*
 * Configures pulse capture on the board and turns its event words into two per-channel views.
 * drain copies each hardware word into two software FIFOs of its kind: per_cycle and cycle_view
 * work from one, edge_stream and stream_view from the other, so neither view takes words from the
 * other. The mode functions leave a scale, an extended-mode flag and a pulse limit in the board
 * record, and the decoders read them there, so changing a mode also changes how words still
 * waiting are interpreted. A public FIFO reader drains, decodes and copies out under one interrupt
 * mask.
 */
#include "zudorvel_cap.h"

#include "ppcmath.h"
#include "zudorvel.h"
#include "zudorvel_hw.h"

using namespace zudorvel_hw;

namespace {

constexpr std::uint32_t kHalf = 8; // pulses one half of pb_buffer/pe_buffer holds

// Read-modify-write, so bits outside the mask survive. This matters for the mode register, which
// also holds the run bit of the slave signal processor. The mask may cover several bits, and any
// nonzero value of on sets them all.
void bit_set(std::uint32_t base, std::uint32_t reg, std::uint32_t bit, std::uint32_t on) {
    std::uint32_t v = reg_read(base, reg);
    reg_write(base, reg, on ? v | bit : v & ~bit);
}

std::uint32_t limited(std::uint32_t count) {
    return count > kHalf ? kHalf : count; // a half holds 8 pulses
}

// One ignition-side channel group's configuration: which bits and fields.
struct IgnSide {
    std::uint32_t base_bit, ext_bit, timing_bit; // capture configuration bits
    std::uint32_t edge_bit, mode_bit;            // mode-register bits
    // Pointers to members let one routine update the flag and scale of whichever group it is
    // given.
    std::uint32_t zudorvel_parm_t::*extmode;
    double zudorvel_parm_t::*scale;
    std::uint32_t first, last; // icf_data records
    // Holds the complete error text with its placeholder for the board, which is passed to fatal
    // as it stands.
    const char* name;
};

// Shared by the ignition and both auxiliary groups. Besides the register bits it stores the
// matching scale and extended flag, which must agree with the hardware setting or later reads
// convert pulse ends with the wrong unit.
void ign_side_set(std::uint32_t base, const IgnSide& s, std::uint32_t edge, std::uint32_t mode,
                  std::uint32_t count) {
    zudorvel_parm_t* p = record(base);
    // Modes 2 to 4 depend on the extended capture bits, so they are refused when the board record
    // does not report that ability.
    if (mode > 1 && !p->ext_mode)
        fatal(106, s.name, base);
    switch (mode) {
    // Modes 0 and 1 differ only in the mode-register bit. Pulse ends are angles, and a pulse still
    // open at a cycle change is not closed by the cycle word.
    case 0:
    case 1:
        bit_set(base, ZUDORVEL_CAPCFG_REG, s.ext_bit | s.timing_bit, 0);
        bit_set(base, ZUDORVEL_MODE_REG, s.mode_bit, mode);
        p->*s.extmode = 0;
        p->*s.scale = ZUDORVEL_CF_DEGREES;
        break;
    // Extended, but still measured in angle: the timing bit stays clear, so ends keep the degree
    // scale while cycle words may now close open pulses.
    case 2:
        bit_set(base, ZUDORVEL_CAPCFG_REG, s.ext_bit, 1);
        bit_set(base, ZUDORVEL_CAPCFG_REG, s.timing_bit, 0);
        p->*s.extmode = 1;
        p->*s.scale = ZUDORVEL_CF_DEGREES;
        break;
    case 3:
    // Pulse ends carry a duration. The base bit chooses the tick: a raw value of 1500 means 6 ms
    // in mode 3 (4 us ticks) and 1.5 ms in mode 4 (1 us ticks).
    case 4:
        bit_set(base, ZUDORVEL_CAPCFG_REG, s.ext_bit | s.timing_bit, 1);
        bit_set(base, ZUDORVEL_CAPCFG_REG, s.base_bit, mode == 4);
        p->*s.extmode = 1;
        p->*s.scale = mode == 4 ? 1e-6 : 4e-6;
        break;
    // An unknown mode leaves the capture mode and scale alone, yet the edge selection and pulse
    // limit below are still applied.
    default:
        break;
    }
    bit_set(base, ZUDORVEL_MODE_REG, s.edge_bit, edge & 1u);
    // Only the per-cycle records get the limit; the edge stream stores edges regardless of it.
    for (std::uint32_t r = s.first; r <= s.last; ++r)
        p->icf_data[r].event_num = limited(count);
}

// Records 0 to 5 are the six ignition channels and share one configuration. The two auxiliary
// groups below own one record each, 6 and 7, so their modes can differ.
constexpr IgnSide kIgnition{0x1,
                            0x10,
                            0x80,
                            1u << 14,
                            1u << 15,
                            &zudorvel_parm_t::igncap_extmode,
                            &zudorvel_parm_t::igncap_scale,
                            0,
                            5,
                            "zudorvel_ign_capture_mode_set(0x%02lX): ZuDorvel board rev. 4 or "
                            "higher required!"};
constexpr IgnSide kAux1{0x2,
                        0x20,
                        0x100,
                        1u << 16,
                        1u << 18,
                        &zudorvel_parm_t::aux1cap_extmode,
                        &zudorvel_parm_t::aux1cap_scale,
                        6,
                        6,
                        "zudorvel_aux1_capture_mode_set(0x%02lX): ZuDorvel board rev. 4 or higher "
                        "required!"};
constexpr IgnSide kAux2{0x4,
                        0x40,
                        0x200,
                        1u << 17,
                        1u << 19,
                        &zudorvel_parm_t::aux2cap_extmode,
                        &zudorvel_parm_t::aux2cap_scale,
                        7,
                        7,
                        "zudorvel_aux2_capture_mode_set(0x%02lX): ZuDorvel board rev. 4 or higher "
                        "required!"};

// The hardware FIFO into both software FIFOs of its kind; the word that
// reads empty is stored without advancing and ends later processing.
void drain(std::uint32_t base, std::uint32_t reg, std::uint32_t* fifo1, std::uint32_t* wr1,
           std::uint32_t* fifo2, std::uint32_t* wr2) {
    // Between two decoding passes a software FIFO can hold 127 words plus the closing empty word;
    // further words wrap round and overwrite the oldest. Each FIFO has its own write index because
    // the two are decoded, and thereby reset, at different times.
    for (;;) {
        std::uint32_t w = reg_read(base, reg);
        fifo1[*wr1 & 127u] = w;
        fifo2[*wr2 & 127u] = w;
        // Tested after the store, so both FIFOs receive the end mark. The index stays on it, and
        // the next drain overwrites the mark with the first new word.
        if (w & ZUDORVEL_CF_EMPTY)
            return;
        *wr1 = (*wr1 + 1) & 127u;
        *wr2 = (*wr2 + 1) & 127u;
    }
}

// The 18-bit field yields 0 to 262143 and is never negative, which leaves -1 free as a mark for a
// missing pulse. As an angle, the full range spans just under 720 degrees.
std::int32_t pos_or_dur(std::uint32_t w) {
    return static_cast<std::int32_t>((w >> 13) & 0x3FFFFu);
}

// Per-cycle processing of one software FIFO into its records.
void per_cycle(zudorvel_parm_t* p, bool ignition, const std::uint32_t* fifo, std::uint32_t* rd,
               std::uint32_t* wr, icf_data_t* records) {
    // A drain must come first. The pass ends by setting both indexes to 0 without clearing the
    // words, so only a fresh drain puts new data or an empty mark at entry 0; without it, old
    // words would be decoded again.
    std::uint32_t idx = *rd & 127u;
    // The empty mark normally ends the loop; the count stops it after one full turn of the ring if
    // there is none.
    for (std::uint32_t n = 0; n < 128 && !(fifo[idx] & ZUDORVEL_CF_EMPTY); ++n) {
        std::uint32_t w = fifo[idx];
        idx = (idx + 1) & 127u;
        std::uint32_t ch = w & 7u;
        icf_data_t& r = records[ch];
        std::int32_t v = pos_or_dur(w);
        // Every store stays inside the half being filled, whatever the ECU
        // sends: the half holds 8 pulses.
        bool room = r.write_idx < r.burst_idx + kHalf && r.write_idx < 16;
        if (w & ZUDORVEL_CF_CYCLE) {
            std::uint32_t ext = ch < 6    ? p->igncap_extmode
                                : ch == 6 ? p->aux1cap_extmode
                                          : p->aux2cap_extmode;
            // An open pulse is closed with the cycle value: on the injection
            // side always, on the ignition side in extended modes only.
            if (r.edge_flag && (!ignition || ext)) {
                if (room)
                    r.pe_buffer[r.write_idx] = v;
                r.edge_flag = 0;
            }
            if (!ignition)
                r.edge_flag = 0;
            // Swaps the two halves, using write_idx as the temporary. With burst_idx 0 and
            // burst_idx1 8, filling goes on at 8 while burst_idx1 becomes 0, the cycle just
            // completed. That half then stays unchanged for cycle_view until this channel's next
            // cycle word.
            r.write_idx = r.burst_idx1;
            r.burst_idx1 = r.burst_idx;
            r.event_cnt1 = r.event_cnt;
            r.event_cnt = 0;
            r.burst_idx = r.write_idx;
            // Entries the new cycle never fills keep -1, so a reader can tell them from a real
            // pulse: a missing begin comes out as about -0.0027 degrees.
            for (std::uint32_t k = 0; k < limited(r.event_num) && r.write_idx + k < 16; ++k)
                r.pb_buffer[r.write_idx + k] = r.pe_buffer[r.write_idx + k] = -1;
            continue;
        }
        // These words are held back only by the size of the half, not by event_num. An ignition
        // end completes its entry and moves on; any other such word is stored as a begin and
        // leaves the pulse open. Either way it is counted.
        if (w & ZUDORVEL_CF_EDGE3) {
            if (ignition && !(w & ZUDORVEL_CF_BEGIN)) {
                if (room)
                    r.pe_buffer[r.write_idx++] = v;
            } else {
                if (room)
                    r.pb_buffer[r.write_idx] = v;
                r.edge_flag = 1;
            }
            ++r.event_cnt;
            continue;
        }
        if (w & ZUDORVEL_CF_BEGIN) {
            // A begin over the limit is dropped but still counted. With event_num 2 and three
            // pulses, two are stored and the count is 3.
            if (r.write_idx < r.burst_idx + limited(r.event_num) && room)
                r.pb_buffer[r.write_idx] = v;
            r.edge_flag = 1;
            ++r.event_cnt;
            continue;
        }
        // The end completes the entry its begin opened, and only here does the index advance, so
        // begin and end of a pulse share one index. On the ignition side without extended mode, a
        // pulse running across a cycle change puts its end in the new cycle's first entry, whose
        // begin is still -1.
        if (r.write_idx < r.burst_idx + limited(r.event_num) && room)
            r.pe_buffer[r.write_idx++] = v;
        r.edge_flag = 0;
    }
    *rd = 0;
    *wr = 0;
}

// Edge-stream processing of the other software FIFO into its rings.
void edge_stream(zudorvel_parm_t* p, bool ignition, const std::uint32_t* fifo, std::uint32_t* rd,
                 std::uint32_t* wr, icf_data_t* records) {
    // Appends one edge to the 32-entry ring. Equal indexes could mean empty or full, so
    // overflow_detect marks the store that made the ring exactly full. A further store before the
    // next read overwrites an unread edge and raises overflow_flag.
    auto store = [](icf_data_t& r, std::int32_t v, std::uint32_t state) {
        r.pos_buffer[r.write_idx & 31u] = static_cast<std::uint32_t>(v);
        r.state_buffer[r.write_idx & 31u] = state;
        r.write_idx = (r.write_idx + 1) & 31u;
        if (r.write_idx == r.read_idx && r.overflow_detect == 0)
            r.overflow_detect = 1;
        else if (r.overflow_detect)
            r.overflow_flag = 1;
    };
    std::uint32_t idx = *rd & 127u;
    for (std::uint32_t n = 0; n < 128 && !(fifo[idx] & ZUDORVEL_CF_EMPTY); ++n) {
        std::uint32_t w = fifo[idx];
        idx = (idx + 1) & 127u;
        std::uint32_t ch = w & 7u;
        icf_data_t& r = records[ch];
        std::int32_t v = pos_or_dur(w);
        // Ordinary words become one edge each. The state is also kept in edge_flag, so that a
        // later cycle word knows whether a pulse is open.
        if (!(w & ZUDORVEL_CF_CYCLE)) {
            std::uint32_t state = (w & ZUDORVEL_CF_BEGIN) ? 1u : 0u;
            store(r, v, state);
            r.edge_flag = state;
            continue;
        }
        std::uint32_t ext = ch < 6    ? p->igncap_extmode
                            : ch == 6 ? p->aux1cap_extmode
                                      : p->aux2cap_extmode;
        // A cycle word is not an edge of its own; it adds an end only for a pulse still open,
        // under the same condition as in per_cycle.
        if (r.edge_flag && (!ignition || ext))
            store(r, v, 0);
        if (!ignition)
            r.edge_flag = 0;
    }
    *rd = 0;
    *wr = 0;
}

// Takes the 1-based channel number, not the record index: 1 to 6 are ignition, 7 is the first
// auxiliary channel and 8 the second.
double ign_scale(const zudorvel_parm_t* p, std::uint32_t c) {
    return c <= 6 ? p->igncap_scale : c == 7 ? p->aux1cap_scale : p->aux2cap_scale;
}

// Copies out the completed half. Both arrays need room for event_num entries, at most 8. The count
// is the number of counted pulses and may be larger than the number of entries written, so it must
// not be used alone as a loop bound.
void cycle_view(const icf_data_t& r, double scale, std::uint32_t* count, double begins[],
                double ends[]) {
    for (std::uint32_t k = 0; k < limited(r.event_num); ++k) {
        std::uint32_t i = (r.burst_idx1 + k) & 15u;
        // Begins are angles in every mode; only the ends follow the configured scale.
        begins[k] = r.pb_buffer[i] * ZUDORVEL_CF_DEGREES;
        ends[k] = r.pe_buffer[i] * scale;
    }
    *count = r.event_cnt1;
}

// Hands over up to max of the oldest edges and returns how many remain, or -1 if edges were
// overwritten since the last read. With 20 waiting and max 8, it copies 8 and returns 12.
int stream_view(icf_data_t& r, double scale, std::uint32_t max, std::uint32_t kinds[],
                double values[], std::uint32_t* count) {
    std::int32_t available =
        static_cast<std::int32_t>(r.write_idx & 31u) - static_cast<std::int32_t>(r.read_idx & 31u);
    // The write index may have wrapped: write 3 and read 30 give -27, hence 5 edges.
    if (available < 0)
        available += 32;
    if (available == 0 && r.overflow_detect)
        available = 32;
    std::uint32_t n =
        static_cast<std::uint32_t>(available) < max ? static_cast<std::uint32_t>(available) : max;
    // Must be worked out before the flags are cleared below, otherwise an overflow would go
    // unreported.
    int result = r.overflow_flag ? -1 : available - static_cast<std::int32_t>(n);
    r.overflow_detect = 0;
    r.overflow_flag = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t i = r.read_idx & 31u;
        kinds[k] = r.state_buffer[i];
        values[k] = static_cast<std::int32_t>(r.pos_buffer[i]) *
                    (r.state_buffer[i] == 1 ? ZUDORVEL_CF_DEGREES : scale);
        r.read_idx = (r.read_idx + 1) & 31u;
    }
    *count = n;
    return result;
}

} // namespace

// Injection counterpart of ign_side_set, with one setting for all eight channels. Mode 0 gives
// pulse ends as angles, mode 1 as durations in 4 us ticks and mode 2 in 1 us ticks; only mode 2
// needs the extended board.
void zudorvel_inj_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                   std::uint32_t count) {
    zudorvel_parm_t* p = record(base);
    if (mode == 2 && !p->ext_mode)
        fatal(106,
              "zudorvel_inj_capture_mode_set(0x%02lX): ZuDorvel board rev. 4 or higher required!",
              base);
    switch (mode) {
    case 0:
        bit_set(base, ZUDORVEL_MODE_REG, 1u << 21, 0);
        p->injcap_scale = ZUDORVEL_CF_DEGREES;
        break;
    case 1:
    case 2:
        bit_set(base, ZUDORVEL_MODE_REG, 1u << 21, 1);
        bit_set(base, ZUDORVEL_CAPCFG_REG, 0x8u, mode == 2);
        p->injcap_scale = mode == 2 ? 1e-6 : 4e-6;
        break;
    default:
        break;
    }
    bit_set(base, ZUDORVEL_MODE_REG, 1u << 20, edge & 1u);
    for (icf_data_t& r : p->fcf_data)
        r.event_num = limited(count);
}

void zudorvel_ign_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                   std::uint32_t count) {
    ign_side_set(base, kIgnition, edge, mode, count);
}
void zudorvel_aux1_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                    std::uint32_t count) {
    ign_side_set(base, kAux1, edge, mode, count);
}
void zudorvel_aux2_capture_mode_set(std::uint32_t base, std::uint32_t edge, std::uint32_t mode,
                                    std::uint32_t count) {
    ign_side_set(base, kAux2, edge, mode, count);
}

// Moves words to the software FIFOs without decoding them, so it can be called between reads to
// keep the hardware FIFO from filling up.
void zudorvel_icf_read(std::uint32_t base) {
    zudorvel_parm_t* p = record(base);
    tessal_interrupts_masked m;
    drain(base, ZUDORVEL_IGNCAP_REG, p->ign_swfifo, &p->ign_swfifo_wr_idx, p->ignc_swfifo,
          &p->ignc_swfifo_wr_idx);
}

void zudorvel_fcf_read(std::uint32_t base) {
    zudorvel_parm_t* p = record(base);
    tessal_interrupts_masked m;
    drain(base, ZUDORVEL_INJCAP_REG, p->inj_swfifo, &p->inj_swfifo_wr_idx, p->injc_swfifo,
          &p->injc_swfifo_wr_idx);
}

// Returns the last completed cycle, not the one in progress, so results change only when a new
// cycle word has arrived for the channel.
void zudorvel_ignition_capture_read(std::uint32_t base, std::uint32_t channel, std::uint32_t* count,
                                    double begins[], double ends[]) {
    zudorvel_parm_t* p = record(base);
    tessal_interrupts_masked m;
    zudorvel_icf_read(base);
    // Decodes the words of all channels, not just the requested one, because they share a FIFO.
    // The other channels' records are thereby up to date for their own reads.
    per_cycle(p, true, p->ign_swfifo, &p->ign_swfifo_rd_idx, &p->ign_swfifo_wr_idx, p->icf_data);
    cycle_view(p->icf_data[(channel - 1) & 7u], ign_scale(p, channel), count, begins, ends);
}

void zudorvel_injection_capture_read(std::uint32_t base, std::uint32_t channel,
                                     std::uint32_t* count, double begins[], double ends[]) {
    zudorvel_parm_t* p = record(base);
    tessal_interrupts_masked m;
    zudorvel_fcf_read(base);
    per_cycle(p, false, p->inj_swfifo, &p->inj_swfifo_rd_idx, &p->inj_swfifo_wr_idx, p->fcf_data);
    cycle_view(p->fcf_data[(channel - 1) & 7u], p->injcap_scale, count, begins, ends);
}

// Both arrays need room for max entries. A kind of 1 is a begin in degrees; 0 is an end in the
// unit of the channel's capture mode.
int zudorvel_ignition_fifo_read(std::uint32_t base, std::uint32_t channel, std::uint32_t max,
                                std::uint32_t kinds[], double values[], std::uint32_t* count) {
    zudorvel_parm_t* p = record(base);
    tessal_interrupts_masked m;
    zudorvel_icf_read(base);
    edge_stream(p, true, p->ignc_swfifo, &p->ignc_swfifo_rd_idx, &p->ignc_swfifo_wr_idx,
                p->icfc_data);
    return stream_view(p->icfc_data[(channel - 1) & 7u], ign_scale(p, channel), max, kinds, values,
                       count);
}

int zudorvel_injection_fifo_read(std::uint32_t base, std::uint32_t channel, std::uint32_t max,
                                 std::uint32_t kinds[], double values[], std::uint32_t* count) {
    zudorvel_parm_t* p = record(base);
    tessal_interrupts_masked m;
    zudorvel_fcf_read(base);
    edge_stream(p, false, p->injc_swfifo, &p->injc_swfifo_rd_idx, &p->injc_swfifo_wr_idx,
                p->fcfc_data);
    return stream_view(p->fcfc_data[(channel - 1) & 7u], p->injcap_scale, max, kinds, values,
                       count);
}

// Reads the present input levels straight from a register, independent of the FIFOs and capture
// modes. One register read serves all requested channels, so their states belong to the same
// moment.
void zudorvel_ignition_status_read(std::uint32_t base, const std::uint32_t channels[],
                                   std::uint32_t n, std::uint32_t states[]) {
    std::uint32_t byte = 0;
    {
        tessal_interrupts_masked m;
        byte = (reg_read(base, ZUDORVEL_ADC_CTRL_REG) >> 16) & 0xFFu;
    }
    // Channel 3 tests bit 2, for example. The mask keeps the shift within the byte, so channel 9
    // reads the same bit as channel 1.
    for (std::uint32_t i = 0; i < n; ++i)
        states[i] = (byte >> ((channels[i] - 1) & 7u)) & 1u;
}

void zudorvel_injection_status_read(std::uint32_t base, const std::uint32_t channels[],
                                    std::uint32_t n, std::uint32_t states[]) {
    std::uint32_t byte = 0;
    {
        tessal_interrupts_masked m;
        byte = (reg_read(base, 0x200178) & 0xC0u) |
               ((reg_read(base, ZUDORVEL_ADC_CTRL_REG) >> 24) & 0x7Fu);
    }
    for (std::uint32_t i = 0; i < n; ++i)
        states[i] = (byte >> ((channels[i] - 1) & 7u)) & 1u;
}
