/*
 * Produces two-word time stamps, macro and micro ticks, and does arithmetic on them in whichever
 * tick scale ts_init selected. ts_init sets the periods and the ratio that the conversion and
 * carry code relies on, and publishes them in the host record, so it has to run before stamps are
 * converted. Reading takes a consistent pair from the time base or the board counters. Sums and
 * differences work on the two words and carry or borrow between them, while conversions to seconds
 * use the two periods.
 */
#include "zuts.h"

#include <cmath>

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumsg.h"
#include "zuvcm.h"

std::uint64_t tic_absolute_count = 0;

// Per build: the module's minor version (1.2.0; 1.1.0 on the prototyping
// unit). Boards without time-stamp counters take every stamp from the time
// base (TESSAL_HAS_TS_COUNTERS of the board interface).
#ifndef TESSAL_TS_VERSION_MIR
#define TESSAL_TS_VERSION_MIR 2
#endif

namespace {
// Stays 0 until ts_init succeeds, so stamps read earlier come from the time base.
int ts_mode = 0;
// Length of one macro tick in seconds; ts_mit_period is the same for a micro tick.
double ts_mat_period = 0.0;
double ts_mit_period = 0.0;
// Micro ticks per macro tick in the counter modes. In mode 0 it holds 0xFFFFFFFF, one less than
// the true ratio of 2^32, which is why the carry and borrow code treats mode 0 separately.
std::uint32_t ts_mit_per_mat = 0;
std::uint32_t ts_clock_mat = 0;
std::uint32_t ts_last_mit = 0;
vcm_module_descriptor_type* ts_root_entry = nullptr;
// Null means not yet registered; later ts_init calls reuse the entry and the host record.
vcm_module_descriptor_type* ts_vcm_entry = nullptr;
ts_host_parameter_type* ts_host = nullptr;

// The barrier after each write makes the device see register changes in program order, which the
// stop, mode and reload sequence of ts_init needs.
void write_reg(std::uint32_t addr, std::uint32_t v) {
    bsim::hw_write32(addr, v);
    bsim::eieio();
}

void read_stamp(ts_timestamp_type* out) {
    if (!TESSAL_HAS_TS_COUNTERS || ts_mode == 0) {
        // The 64-bit time base is read in halves. If the lower word wraps between the reads, the
        // upper word goes for example from 4 to 5, and the pair is read again instead of joining
        // an old half to a new one.
        std::uint32_t upper, lower, upper_again;
        do {
            upper = bsim::mftbu();
            lower = bsim::mftbl();
            upper_again = bsim::mftbu();
        } while (upper != upper_again);
        out->mat = upper_again;
        out->mit = lower;
        return;
    }
    // The macro counter may advance between the two reads; reading it on
    // both sides of the micro counter shows that, and the pair is taken again.
    std::uint32_t macro, micro, macro_again;
    do {
        macro = bsim::hw_read32(TS_MACRO_REG);
        bsim::eieio();
        micro = bsim::hw_read32(TS_MICRO_REG);
        bsim::eieio();
        macro_again = bsim::hw_read32(TS_MACRO_REG);
        bsim::eieio();
    } while (macro != macro_again);
    // Converts raw counts to elapsed ticks: the macro count is taken from 1, and the micro count
    // runs down from the reload value. With 1000 ticks per macro tick, raw values 3 and 990 give
    // mat 2 and mit 10.
    out->mat = macro - 1;
    out->mit = ts_mit_per_mat - micro;
}

// Adds micro ticks s (in double) to mat with the carry rule of the mode.
ts_timestamp_type carry(std::uint32_t mat, double s) {
    double m = ts_mit_per_mat;
    // Mode 0 counts micro ticks from 0 to m inclusive, so a carry removes m + 1: a sum of
    // 4294967301 becomes 5 with mat one higher. Two 32-bit words can overflow at most once, and a
    // double holds their sum exactly.
    if (ts_mode == 0) {
        if (s > m) {
            mat += 1;
            s = s - m - 1.0;
        }
    } else if (m > 0.0 && s >= m) {
        // In the other modes the sum may span several macro ticks: 2500 with m = 1000 adds 2 to
        // mat and leaves 500. A ratio of 0 skips the division.
        std::uint32_t k = bsim::ppc_double_to_u32(std::trunc(s / m));
        mat += k;
        s -= double(k) * m;
    }
    return ts_timestamp_type{mat, bsim::ppc_double_to_u32(std::trunc(s))};
}

// to - from as (macro, micro) difference.
void difference(const ts_timestamp_type* from, const ts_timestamp_type* to, std::uint32_t* dmat,
                std::uint32_t* dmit) {
    std::uint32_t m = ts_mit_per_mat;
    // Borrows macro ticks when the micro part would be negative. From {2, 900} to {5, 100} with m
    // = 1000, d is 800 and the result is {2, 200}. The macro subtraction wraps modulo 2^32 if to
    // is earlier than from.
    if (from->mit > to->mit) {
        std::uint32_t d = from->mit - to->mit;
        std::uint32_t borrow = 1;
        if (d > m && m != 0) {
            // Handles a micro word larger than one macro tick. For d = 2400 and m = 1000, extra is
            // 2, the borrow becomes 3 and d shrinks to 400, leaving 600. Using d - 1 keeps an
            // exact multiple from borrowing one tick too many.
            std::uint32_t extra = (d - 1) / m;
            borrow += extra;
            d -= extra * m;
        }
        // m is 2^32 - 1 in mode 0, so the micro word needs one tick more there
        *dmit = ts_mode == 0 ? m - d + 1 : m - d;
        *dmat = to->mat - from->mat - borrow;
        return;
    }
    *dmit = to->mit - from->mit;
    *dmat = to->mat - from->mat;
}
} // namespace

std::uint32_t ts_mit_per_mat_get() {
    return ts_mit_per_mat;
}

// Registers the module on the first call, then sets the tick scale and the host record. Mode 0
// also resets the time base here. On boards with counters, modes 1 and 2 leave them stopped until
// ts_reset sets the run bit. An unknown mode or failed allocation ends the program.
void ts_init(int mode, double period) {
    if (ts_vcm_entry == nullptr) {
        ts_root_entry = vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr);
        ts_vcm_entry = vcm_module_register(TS_VCM_ID, ts_root_entry, "Time Stamping Module", 1,
                                           TESSAL_TS_VERSION_MIR, 0, 15, 0, 0, 0, 0);
        ts_host = static_cast<ts_host_parameter_type*>(vcm_cfg_malloc(sizeof *ts_host));
        if (ts_vcm_entry == nullptr || ts_host == nullptr) {
            msg_error_set(5, 15, "ts_init(): Memory allocation error.");
            brt::exit(1);
        }
        vcm_memory_ptr_set(ts_vcm_entry, ts_host, sizeof *ts_host);
    }
    // Without counters every mode runs on the time base with mode 0's periods.
    switch (!TESSAL_HAS_TS_COUNTERS && (mode == 1 || mode == 2) ? 0 : mode) {
    case 0:
        // A time-base tick lasts four bus clocks; the board counters used below tick every two.
        ts_mit_period = 4.0 / tessal_bus_clck();
        ts_mat_period = ts_mit_period * 4294967296.0;
        // 2^32 does not fit: the conversion saturates to 0xFFFFFFFF
        ts_mit_per_mat = bsim::ppc_double_to_u32(ts_mat_period / ts_mit_period);
        break;
    case 1:
    case 2: {
        ts_mit_period = 2.0 / tessal_bus_clck();
        ts_mat_period = period;
        // Truncation makes the reload value a whole number of ticks: a period of 1000.7 micro
        // ticks loads 1000. The macro period itself keeps the value passed in.
        ts_mit_per_mat = bsim::ppc_double_to_u32(std::trunc(period / ts_mit_period));
        // The counters are stopped before their mode bit and reload value change.
        std::uint32_t ctrl = bsim::hw_read32(TESSAL_TMR_CTRL_REG) & ~TS_CTRL_RUN;
        write_reg(TESSAL_TMR_CTRL_REG, ctrl);
        ctrl = mode == 1 ? ctrl | TS_CTRL_MODE1 : ctrl & ~TS_CTRL_MODE1;
        write_reg(TESSAL_TMR_CTRL_REG, ctrl);
        write_reg(TS_RELOAD_REG, ts_mit_per_mat);
        break;
    }
    default:
        msg_info_set(5, 0, "ts_init(): invalid mode");
        brt::exit(1);
    }
    ts_mode = mode;
    ts_clock_mat = 0;
    ts_last_mit = 0;
    ts_host->mode = static_cast<std::uint32_t>(mode);
    ts_host->mit_per_mat = ts_mit_per_mat;
    ts_host->mat_period = ts_mat_period;
    ts_host->mit_period = ts_mit_period;
    ts_host->host_period = ts_mat_period;
    ts_host->host_ticks = 0;
    vcm_module_status_set(ts_vcm_entry, 1);
    if (mode == 0)
        ts_reset();
}

void ts_reset() {
    tessal_interrupts_masked masked;
    if (!TESSAL_HAS_TS_COUNTERS) {
        bsim::mttbl(0); // no running total in these builds
        bsim::mttbu(0);
    } else if (ts_mode == 0) {
        // The lower word has to be added to the total before it is cleared.
        tic_absolute_count += bsim::mftbl();
        // Clearing the lower word first rules out a carry into the upper word between the two
        // writes.
        bsim::mttbl(0);
        bsim::mttbu(0);
    } else {
        std::uint32_t ctrl = bsim::hw_read32(TESSAL_TMR_CTRL_REG);
        // Clearing and then setting the run bit restarts counters that were already running, while
        // the mode bit read into ctrl is kept.
        write_reg(TESSAL_TMR_CTRL_REG, ctrl & ~TS_CTRL_RUN);
        write_reg(TESSAL_TMR_CTRL_REG, ctrl | TS_CTRL_RUN);
    }
    ts_clock_mat = 0;
    ts_last_mit = 0;
    if (ts_host)
        ts_host->host_ticks = 0;
}

// Counts one macro period for the host. On boards without counters, modes 1 and 2 also restart the
// lower time-base word here.
void ts_sync() {
    tessal_interrupts_masked masked;
    if (ts_mode != 0) {
        ++ts_clock_mat;
        if (!TESSAL_HAS_TS_COUNTERS)
            bsim::mttbl(0);
    }
    if (ts_host)
        ts_host->host_ticks += 1;
}

void ts_timestamp_read(ts_timestamp_type* out) {
    tessal_interrupts_masked masked;
    read_stamp(out);
}

#ifndef TESSAL_TS_NO_READ_FAST
// Leaves the interrupt state alone, so only the repeat loop in read_stamp keeps the two words
// consistent.
void ts_timestamp_read_fast(ts_timestamp_type* out) {
    read_stamp(out);
}
#endif

double ts_time_read() {
    ts_timestamp_type t;
    ts_timestamp_read(&t);
    return ts_time_calculate(&t);
}

double ts_time_calculate(const ts_timestamp_type* stamp) {
    return double(stamp->mat) * ts_mat_period + double(stamp->mit) * ts_mit_period;
}

void ts_timestamp_calculate(ts_timestamp_type* out, double seconds) {
    out->mat = bsim::ppc_double_to_u32(std::trunc(seconds / ts_mat_period));
    out->mit = bsim::ppc_double_to_u32(
        std::trunc((seconds - double(out->mat) * ts_mat_period) / ts_mit_period));
}

// Seconds from a to b, negative when b is earlier. The words become doubles before subtraction
// because unsigned differences would wrap.
double ts_timestamp_interval(const ts_timestamp_type* a, const ts_timestamp_type* b) {
    return (double(b->mat) - double(a->mat)) * ts_mat_period +
           (double(b->mit) - double(a->mit)) * ts_mit_period;
}

// The op codes 0 to 4 mean less, less or equal, equal, greater or equal, and greater; others
// return 0. Words are compared, not times, so micro parts should be below one macro tick: with
// 1000 ticks per macro tick, {1, 1200} ranks before {2, 100}.
int ts_timestamp_compare(const ts_timestamp_type* a, const ts_timestamp_type* b, int op) {
    bool less = a->mat < b->mat || (a->mat == b->mat && a->mit < b->mit);
    bool equal = a->mat == b->mat && a->mit == b->mit;
    switch (op) {
    case 0:
        return less ? 1 : 0;
    case 1:
        return less || equal ? 1 : 0;
    case 2:
        return equal ? 1 : 0;
    case 3:
        return !less ? 1 : 0;
    case 4:
        return !less && !equal ? 1 : 0;
    default:
        return 0;
    }
}

#ifndef TESSAL_TS_NO_ADD
void ts_timestamp_add(const ts_timestamp_type* a, const ts_timestamp_type* b,
                      ts_timestamp_type* out) {
    *out = carry(a->mat + b->mat, double(a->mit) + double(b->mit));
}
#endif

// Computes base + (to - from). The inputs are read before out is written, so out may be the same
// stamp as one of them.
void ts_timestamp_offset(const ts_timestamp_type* base, const ts_timestamp_type* from,
                         const ts_timestamp_type* to, ts_timestamp_type* out) {
    std::uint32_t dmat, dmit;
    difference(from, to, &dmat, &dmit);
    *out = carry(base->mat + dmat, double(base->mit) + double(dmit));
}

// Computes seconds + (to - from), rounding to the nearest micro tick where ts_timestamp_calculate
// truncates. With m = 1000 in a counter mode, dmit = 700 and r = 400.5, sum is 1101, which becomes
// 101 with one more macro tick.
void ts_time_offset(double seconds, const ts_timestamp_type* from, const ts_timestamp_type* to,
                    ts_timestamp_type* out) {
    std::uint32_t dmat, dmit;
    difference(from, to, &dmat, &dmit);
    std::uint32_t k = bsim::ppc_double_to_u32(std::trunc(seconds / ts_mat_period));
    double r = (seconds - double(k) * ts_mat_period) / ts_mit_period;
    double sum = std::floor(double(dmit) + r + 0.5); // half up
    double m = ts_mit_per_mat;
    if (ts_mode == 0) {
        if (sum > m) {
            sum = sum - m - 1.0;
            ++k;
        }
    } else if (sum >= m) {
        // One carry is enough when dmit is below m, because r is also less than one macro tick.
        sum -= m;
        ++k;
    }
    out->mat = dmat + k;
    out->mit = bsim::ppc_double_to_u32(sum);
}
