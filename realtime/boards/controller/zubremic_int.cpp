/*
 * Converts between seconds and timer ticks and drives the interrupt lines, their vectors, the
 * decrementer and timers A and B through the board's registers. The conversions rest on the clock
 * variables: zubremic_init fills those of the bus, timer A and the decrementer, and
 * zubremic_timerB_init fills those of timer B from the bus clock. Line masking goes through a copy
 * of the mask kept in memory, while both timers share one control register.
 */
#include "zubremic_int.h"

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "tessal_board.h"

namespace {
// Gives each vector something callable until a real handler is installed.
void no_handler() {}
} // namespace

// The start-up fills every entry with its default handler before main.
ZUBREMIC_Int_Handler_Type VecTable[ZUBREMIC_VECTOR_COUNT] = {
    no_handler, no_handler, no_handler, no_handler, no_handler, no_handler, no_handler, no_handler,
    no_handler, no_handler, no_handler, no_handler, no_handler, no_handler, no_handler, no_handler,
    no_handler, no_handler, no_handler, no_handler, no_handler, no_handler, no_handler, no_handler};
// Every entry starts with the full register save, as on the processor board.
std::uint32_t SaveRegTable[ZUBREMIC_VECTOR_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
ZUBREMIC_Int_Handler_Type* ptVecTable = VecTable;
std::uint32_t* ptSaveRegTable = SaveRegTable;

// Memory copy of the mask register, with line n at bit n - 1 and a 1 meaning masked. Enabling and
// disabling change this copy first and then write it out whole.
std::uint32_t zubremic_interrupt_mask = 0xFFFFFFFF;
std::uint32_t ZUBREMIC_Dec_Int_Enable_Flag = 0;
std::uint32_t zubremic_dec_period_reg = 0x7FFFFFFF;

double zubremic_bus_clck = 0.0;
double zubremic_bus_prd = 0.0;
double zubremic_tmra_frq = 0.0;
double zubremic_tmra_prd = 0.0;
double zubremic_decr_frq = 0.0;
double zubremic_decr_prd = 0.0;
double zubremic_tmrb_frq = 0.0;
double zubremic_tmrb_prd = 0.0;
double zubremic_timerB_sampling_period = 0.0;
// Prescalers 6 and 7 stop timer B: frequency 0 and an infinite period follow.
const double zubremic_tmrb_frq_mltply[8] = {0.25,     0.125,     0.0625, 0.03125,
                                            0.015625, 0.0078125, 0.0,    0.0};

namespace {
// The module reaches the mask register through its own pointer.
std::uint32_t zubremic_mask_reg = ZUBREMIC_INT_MASK_REG;

void reg_write(std::uint32_t reg, std::uint32_t v) {
    bsim::hw_write32(reg, v);
    bsim::eieio();
}

// Bits outside clear and set are written back as read, which keeps a change to one timer from
// disturbing the other.
void control_update(std::uint32_t clear, std::uint32_t set) {
    std::uint32_t v = bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG);
    reg_write(ZUBREMIC_TMR_CTRL_REG, (v & ~clear) | set);
}

// Reads the upper half again to catch a carry between the two reads. If high reads 5 and low wraps
// to 0 before it is read, the second read gives 6 and the loop starts over.
Int64 timebase_consistent() {
    for (;;) {
        std::uint32_t high = bsim::mftbu();
        std::uint32_t low = bsim::mftbl();
        if (bsim::mftbu() == high)
            return Int64{low, static_cast<std::int32_t>(high)};
    }
}
} // namespace

std::uint32_t zubremic_get_interrupt_status() {
    return bsim::mfmsr() & bsim::MSR_EE;
}

// Each bit set in status is ORed into the MSR, so pass just a value obtained from
// zubremic_get_interrupt_status.
void zubremic_set_interrupt_status(std::uint32_t status) {
    bsim::sync();
    bsim::mtmsr(bsim::mfmsr() | status);
    bsim::isync();
}

void zubremic_enable_hardware_int(std::uint32_t n) {
    if (n == 0) {
        ZUBREMIC_Dec_Int_Enable_Flag = 1;
        return;
    }
    tessal_interrupts_masked m;
    zubremic_interrupt_mask &= ~bsim::ppc_slw(1u, n - 1);
    reg_write(zubremic_mask_reg, zubremic_interrupt_mask);
}

void zubremic_disable_hardware_int(std::uint32_t n) {
    if (n == 0) {
        ZUBREMIC_Dec_Int_Enable_Flag = 0;
        return;
    }
    tessal_interrupts_masked m;
    zubremic_interrupt_mask |= bsim::ppc_slw(1u, n - 1);
    reg_write(zubremic_mask_reg, zubremic_interrupt_mask);
}

// Returns the handler that was installed, so the caller can put it back later. A number above 22
// changes nothing and gives nullptr; the handler itself is not checked.
ZUBREMIC_Int_Handler_Type zubremic_set_interrupt_vector(std::uint32_t n,
                                                        ZUBREMIC_Int_Handler_Type handler,
                                                        std::uint32_t save_word) {
    if (n > ZUBREMIC_MAX_VECTOR)
        return nullptr;
    ZUBREMIC_Int_Handler_Type previous = ptVecTable[n];
    ptVecTable[n] = handler;
    ptSaveRegTable[n] = save_word;
    return previous;
}

ZUBREMIC_Int_Handler_Type zubremic_get_interrupt_vector(std::uint32_t n) {
    if (n > ZUBREMIC_MAX_VECTOR)
        return nullptr;
    return ptVecTable[n];
}

void zubremic_reset_interrupt_flag(std::uint32_t n) {
    if (n == 0)
        return;
    // Writes the bit of line n alone, without reading the register first; the decrementer has no
    // flag here.
    reg_write(ZUBREMIC_INT_FLAG_REG, bsim::ppc_slw(1u, n - 1));
}

int zubremic_get_interrupt_flag(std::uint32_t n) {
    if (n == 0)
        return 0;
    return (bsim::hw_read32(ZUBREMIC_INT_FLAG_REG) & bsim::ppc_slw(1u, n - 1)) != 0 ? 1 : 0;
}

std::uint32_t zubremic_timebase_low_read() {
    return bsim::mftbl();
}

Int64 zubremic_timebase_read() {
    return timebase_consistent();
}

double zubremic_timebase_fltread() {
    Int64 t = timebase_consistent();
    // Taken as unsigned, so a set top bit does not make the time negative. At 40 ns per tick, high
    // = 1 and low = 0 give about 171.8 s.
    double high = static_cast<double>(static_cast<std::uint32_t>(t.high));
    return (high * 4294967296.0 + static_cast<double>(t.low)) * zubremic_decr_prd;
}

void zubremic_decrementer_set(std::uint32_t value) {
    bsim::mtdec(value);
}

void zubremic_decrementer_period_set(double period) {
    std::int32_t n = bsim::ppc_double_to_i32(period * zubremic_decr_frq);
    // The decrementer interrupts when it passes below 0, so n ticks need n - 1: 1 ms at 25 MHz
    // loads 24999. If the product converts to 0, the value wraps to 0xFFFFFFFF.
    zubremic_dec_period_reg = static_cast<std::uint32_t>(n) - 1u;
    bsim::mtdec(zubremic_dec_period_reg);
}

void zubremic_decrementer_read(double* out) {
    *out = static_cast<double>(bsim::mfdec()) * zubremic_decr_prd;
}

void zubremic_timerA_period_set(double period) {
    // The register takes the tick count less one: 1 ms at 50 MHz gives 49999.
    std::int32_t n = bsim::ppc_double_to_i32(period * zubremic_tmra_frq - 1.0);
    reg_write(ZUBREMIC_TMRA_PRD_REG, static_cast<std::uint32_t>(n));
}

// Stops timer A, writes the period and starts it, with interrupts masked throughout. The timer
// runs afterwards even if it was stopped before.
void zubremic_timerA_period_reload(double period) {
    tessal_interrupts_masked m;
    control_update(0x1, 0);
    zubremic_timerA_period_set(period);
    control_update(0, 0x1);
}

void zubremic_timerA_read(double* out) {
    *out = static_cast<double>(bsim::hw_read32(ZUBREMIC_TMRA_CNT_REG)) * zubremic_tmra_prd;
}

void zubremic_timerA_start() {
    control_update(0, 0x1);
}

void zubremic_timerA_stop() {
    control_update(0x1, 0);
}

void zubremic_timerA_autostart(std::uint16_t mode) {
    bsim::hw_write16(ZUBREMIC_TMRA_AUTOSTART_REG, mode);
    bsim::eieio();
}

void zubremic_timerB_init(std::uint16_t prescaler) {
    // Timer B is stopped before its prescaler changes and is not restarted here;
    // zubremic_timerB_start must follow. Prescaler 2 on a 100 MHz bus gives 6.25 MHz, or 160 ns
    // per tick.
    control_update(0x2, 0);
    std::uint32_t v = bsim::hw_read32(ZUBREMIC_TMR_CTRL_REG);
    reg_write(ZUBREMIC_TMR_CTRL_REG, (v & ~0x1Cu) | ((std::uint32_t{prescaler} << 2) & 0x1Cu));
    // A prescaler above 7 is outside the table: its bits were cut above, the
    // multiplier is the one the register now holds.
    zubremic_tmrb_frq = zubremic_bus_clck * zubremic_tmrb_frq_mltply[prescaler & 7];
    zubremic_tmrb_prd = 1.0 / zubremic_tmrb_frq;
}

// Sets the compare value relative to the present count, so the delay runs from this call.
void zubremic_timerB_compare_set(double delay) {
    std::int32_t n = bsim::ppc_double_to_i32(delay * zubremic_tmrb_frq);
    std::uint32_t now = bsim::hw_read32(ZUBREMIC_TMRB_CNT_REG);
    reg_write(ZUBREMIC_TMRB_CMP_REG, bsim::ppc_add(now, static_cast<std::uint32_t>(n)));
}

// Steps on from the previous compare value, not from the present count, so a late call does not
// shift the period: with compare at 1000 and 500 ticks the next is 1500, even if the counter
// already shows 1040. The first value has to come from zubremic_timerB_compare_set.
void zubremic_timerB_compare_set_periodically(double period) {
    std::int32_t n = bsim::ppc_double_to_i32(period * zubremic_tmrb_frq);
    std::uint32_t cmp = bsim::hw_read32(ZUBREMIC_TMRB_CMP_REG);
    reg_write(ZUBREMIC_TMRB_CMP_REG, bsim::ppc_add(cmp, static_cast<std::uint32_t>(n)));
}

// One tick is taken off the count, so a register value of 0 reads as minus one tick.
void zubremic_timerB_read(double* out) {
    *out = (static_cast<double>(bsim::hw_read32(ZUBREMIC_TMRB_CNT_REG)) - 1.0) * zubremic_tmrb_prd;
}

void zubremic_timerB_start() {
    control_update(0, 0x2);
}

void zubremic_timerB_stop() {
    control_update(0x2, 0);
}
