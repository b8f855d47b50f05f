/*
 * Converts between seconds and hardware counts for the time base, the decrementer and timers A and
 * B, using factors derived from the bus clock. The clock constants must be set before any
 * conversion, and timer B's own factors exist only after its prescaler has been chosen. Both
 * timers share one control register, so starting or stopping one rewrites the register with the
 * other's bits kept.
 */
#include "zualvor_tmr.h"

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "tessal_board.h"
#include "zualvor_int.h"

double zualvor_bus_clck = 0.0;
double zualvor_bus_prd = 0.0;
double zualvor_tmra_frq = 0.0;
double zualvor_tmra_prd = 0.0;
double zualvor_decr_frq = 0.0;
double zualvor_decr_prd = 0.0;
double zualvor_tmrb_frq = 0.0;
double zualvor_tmrb_prd = 0.0;
const double zualvor_tmrb_frq_mltply[8] = {0.25,     0.125,     0.0625,     0.03125,
                                           0.015625, 0.0078125, 0.00390625, 0.001953125};
double zualvor_timerB_sampling_period = 0.0;
// Largest count with the sign bit clear, hence the longest wait before the decrementer interrupt.
std::uint32_t zualvor_dec_period_reg = 0x7FFFFFFF;
// The execution-time words the board's stopwatch runs on (tessal_board.h).
std::uint32_t tic_start_count = 0;
std::uint32_t tic_halt_count = 0;
std::uint32_t tic_idle_count = 0;

namespace {
// The barrier keeps this store ordered before later device accesses, which sequences such as stop,
// set period, start depend on.
void write_reg(std::uint32_t addr, std::uint32_t v) {
    bsim::hw_write32(addr, v);
    bsim::eieio();
}

// Seconds to counts: truncation toward zero into a signed word, as the
// board's conversion instruction does (saturating instead of undefined).
std::uint32_t counts(double v) {
    return static_cast<std::uint32_t>(bsim::ppc_double_to_i32(v));
}
} // namespace

// The bus clock must not be zero, as its reciprocal is taken. At 100 MHz, timer A counts at 50 MHz
// (20 ns) and the decrementer and time base at 25 MHz (40 ns).
void zualvor_clock_constants_init(std::uint32_t bus_clock_hz) {
    zualvor_bus_clck = static_cast<double>(bus_clock_hz);
    zualvor_bus_prd = 1.0 / zualvor_bus_clck;
    zualvor_tmra_frq = zualvor_bus_clck * 0.5;
    zualvor_tmra_prd = zualvor_bus_prd * 2.0;
    zualvor_decr_frq = zualvor_bus_clck * 0.25;
    zualvor_decr_prd = zualvor_bus_prd * 4.0;
}

std::uint32_t zualvor_timebase_low_read() {
    return bsim::mftbl();
}

std::uint32_t* zualvor_timebase_read(std::uint32_t pair[2]) {
    std::uint32_t upper, lower, upper_again;
    // The lower word may wrap between the reads; the upper word read twice shows it.
    do {
        upper = bsim::mftbu();
        lower = bsim::mftbl();
        upper_again = bsim::mftbu();
    } while (upper != upper_again);
    pair[0] = lower;
    pair[1] = upper_again;
    return pair;
}

double zualvor_timebase_fltread() {
    std::uint32_t pair[2];
    zualvor_timebase_read(pair);
    // The upper word is weighted by 2^32 in floating point, so the sum cannot overflow; above 2^53
    // ticks the lowest bits are rounded away.
    return (pair[1] * 4294967296.0 + pair[0]) * zualvor_decr_prd;
}

void zualvor_decrementer_set(std::uint32_t count) {
    bsim::mtdec(count);
}

// The interrupt comes when the count passes from 0 to -1, one tick after zero, hence the
// subtraction: 0.5 s at 25 MHz loads 12499999.
void zualvor_decrementer_period_set(double seconds) {
    std::uint32_t count = bsim::ppc_sub(counts(zualvor_decr_frq * seconds), 1);
    zualvor_dec_period_reg = count;
    bsim::mtdec(count);
}

void zualvor_decrementer_read(double* seconds) {
    *seconds = static_cast<double>(bsim::mfdec()) * zualvor_decr_prd;
}

// One count is taken off before truncation: 0.5 s at 50 MHz writes 24999999. Periods beyond the
// signed range, about 42.9 s at that rate, saturate.
void zualvor_timerA_period_set(double seconds) {
    write_reg(ZUALVOR_TMRA_PERIOD_REG, counts(seconds * zualvor_tmra_frq - 1.0));
}

void zualvor_timerA_period_reload(double seconds) {
    // Masks interrupts until the function returns, so no handler runs while timer A is stopped or
    // its period half changed.
    tessal_interrupts_masked masked;
    zualvor_timerA_stop();
    zualvor_timerA_period_set(seconds);
    zualvor_timerA_start();
}

void zualvor_timerA_read(double* seconds) {
    *seconds = static_cast<double>(bsim::hw_read32(ZUALVOR_TMRA_COUNT_REG)) * zualvor_tmra_prd;
}

void zualvor_timerA_start() {
    write_reg(ZUALVOR_TMR_CTRL_REG,
              bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) | ZUALVOR_TMR_CTRL_TMRA_RUN);
}

void zualvor_timerA_stop() {
    write_reg(ZUALVOR_TMR_CTRL_REG,
              bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & ~ZUALVOR_TMR_CTRL_TMRA_RUN);
}

// Leaves timer B stopped, so it must be started afterwards. Setting 3 writes 0x300 into the field
// and, with a 100 MHz bus, gives 3.125 MHz or 320 ns a count.
void zualvor_timerB_init(std::uint32_t prescaler) {
    // The multiplier table and the register field hold eight settings; a larger
    // prescaler would index past the table, so it is refused and nothing changes.
    if (prescaler > 7)
        return;
    std::uint32_t ctrl = bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & ~ZUALVOR_TMR_CTRL_TMRB_RUN;
    write_reg(ZUALVOR_TMR_CTRL_REG, ctrl);
    ctrl = (ctrl & ~ZUALVOR_TMR_CTRL_TMRB_PRESCALER) |
           ((prescaler << 8) & ZUALVOR_TMR_CTRL_TMRB_PRESCALER);
    write_reg(ZUALVOR_TMR_CTRL_REG, ctrl);
    zualvor_tmrb_frq = zualvor_bus_clck * zualvor_tmrb_frq_mltply[prescaler];
    zualvor_tmrb_prd = 1.0 / zualvor_tmrb_frq;
}

// Sets the first compare value relative to the present count; the periodic variant then continues
// from it.
void zualvor_timerB_compare_set(double seconds) {
    std::uint32_t now = bsim::hw_read32(ZUALVOR_TMRB_COUNT_REG);
    write_reg(ZUALVOR_TMRB_COMPARE_REG, bsim::ppc_add(now, counts(seconds * zualvor_tmrb_frq)));
}

// With a last value of 1000 and an interval of 500 counts, the next is 1500 even if the timer
// already stands at 1020.
void zualvor_timerB_compare_set_periodically(double seconds) {
    // From the last compare value, not from now: late calls do not drift.
    std::uint32_t last = bsim::hw_read32(ZUALVOR_TMRB_COMPARE_REG);
    write_reg(ZUALVOR_TMRB_COMPARE_REG, bsim::ppc_add(last, counts(seconds * zualvor_tmrb_frq)));
}

// One count is taken off before scaling, so a count of 1 reads as 0 s.
void zualvor_timerB_read(double* seconds) {
    *seconds =
        (static_cast<double>(bsim::hw_read32(ZUALVOR_TMRB_COUNT_REG)) - 1.0) * zualvor_tmrb_prd;
}

void zualvor_timerB_start() {
    write_reg(ZUALVOR_TMR_CTRL_REG,
              bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) | ZUALVOR_TMR_CTRL_TMRB_RUN);
}

void zualvor_timerB_stop() {
    write_reg(ZUALVOR_TMR_CTRL_REG,
              bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & ~ZUALVOR_TMR_CTRL_TMRB_RUN);
}
