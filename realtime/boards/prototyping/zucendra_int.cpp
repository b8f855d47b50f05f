/*
 * Controls the unit's interrupts and converts its counters to and from seconds. Handlers and save
 * words are stored in tables that the exception entries of zucendra_startup.cpp read through
 * pointers, while a software copy of the mask decides which lines get through. The conversions
 * rest on the shared clock variables: zucendra_init sets those of the bus and decrementer,
 * zucendra_timer_init those of the timer, so both must run before times are meaningful.
 */
#include "zucendra_int.h"

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "tessal_board.h"

namespace {
// Stands in SmiTable until the start-up puts its own default handler there; VecTable holds null
// until the same moment.
void default_handler() {}
} // namespace

ZUCENDRA_Int_Handler_Type VecTable[ZUCENDRA_VECTOR_COUNT] = {};
std::uint32_t SaveRegTable[ZUCENDRA_VECTOR_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                     1, 1, 1, 1, 1, 1, 1, 1};
ZUCENDRA_Int_Handler_Type* ptVecTable = VecTable;
std::uint32_t* ptSaveRegTable = SaveRegTable;
ZUCENDRA_Int_Handler_Type SmiTable[1] = {default_handler};
std::uint32_t SmiSaveRegTable[1] = {1};
ZUCENDRA_Int_Handler_Type* ptSmiTable = SmiTable;
std::uint32_t* ptSmiSaveRegTable = SmiSaveRegTable;

// Bit n - 1 belongs to line n and a set bit blocks it. Only the lower 16 bits reach the register.
std::uint32_t zucendra_interrupt_mask = 0xFFFFFFFF;
// A software gate only: the decrementer exception still occurs and reloads the counter, but
// dec_int calls no handler while this is 0.
std::uint32_t ZUCENDRA_Dec_Int_Enable_Flag = 0;
std::uint32_t zucendra_dec_period_reg = 0x7FFFFFFF;

double zucendra_bus_clck = 0.0;
double zucendra_bus_prd = 0.0;
double zucendra_decr_frq = 0.0;
double zucendra_decr_prd = 0.0;
// Stays 0 until zucendra_timer_init, and a compare delay computed before that comes to zero
// counts.
double zucendra_tmr_frq = 0.0;
double zucendra_tmr_prd = 0.0;
double zucendra_timer_sampling_period = 0.0;
// Indexed by prescaler, halving from a quarter of the bus clock: at 100 MHz, prescaler 2 gives
// 6.25 MHz. Entries 6 and 7 give no usable frequency.
const double zucendra_tmr_frq_mltply[8] = {0.25,     0.125,     0.0625, 0.03125,
                                           0.015625, 0.0078125, 0.0,    0.0};

std::uint32_t tic_start_count = 0;
std::uint32_t tic_halt_count = 0;
std::uint32_t tic_idle_count = 0;

namespace {
// The mask register is write-only here: changes go to the copy, then out.
std::uint32_t zucendra_mask_reg = ZUCENDRA_INT_MASK_REG;

void write_mask() {
    bsim::hw_write16(zucendra_mask_reg, static_cast<std::uint16_t>(zucendra_interrupt_mask));
}

void timer_write(std::uint32_t reg, std::uint16_t v) {
    bsim::hw_write16(reg, v);
    bsim::eieio();
}

// Reads each half once, so the counter must be stopped, as zucendra_timer_compare_set does; a
// carry between the two reads would otherwise mix old and new halves.
std::uint32_t read_counter_once() {
    std::uint32_t low = bsim::hw_read16(ZUCENDRA_TMR_CNT_LOW_REG);
    std::uint32_t high = bsim::hw_read16(ZUCENDRA_TMR_CNT_HIGH_REG);
    return high << 16 | low;
}
} // namespace

std::uint32_t zucendra_get_interrupt_status() {
    return bsim::mfmsr() & bsim::MSR_EE;
}

void zucendra_set_interrupt_status(std::uint32_t status) {
    // The sync completes earlier memory accesses before an interrupt can come in; the isync makes
    // the new state hold for the instructions that follow.
    bsim::sync();
    bsim::mtmsr(bsim::mfmsr() | status);
    bsim::isync();
}

int zucendra_enable_hardware_int(std::uint32_t n) {
    if (n == 0) {
        ZUCENDRA_Dec_Int_Enable_Flag = 1;
        return 0;
    }
    // The copy and the register must change together, so no handler may alter the mask between the
    // update and the write.
    tessal_interrupts_masked m;
    zucendra_interrupt_mask &= ~bsim::ppc_slw(1u, n - 1);
    write_mask();
    return 0;
}

void zucendra_disable_hardware_int(std::uint32_t n) {
    if (n == 0) {
        ZUCENDRA_Dec_Int_Enable_Flag = 0;
        return;
    }
    tessal_interrupts_masked m;
    zucendra_interrupt_mask |= bsim::ppc_slw(1u, n - 1);
    write_mask();
}

// Returns the old handler so that a caller can restore or chain it; null can also mean that n is
// above 16. A nonzero save word makes the entry save the full register set around the handler.
ZUCENDRA_Int_Handler_Type zucendra_set_interrupt_vector(std::uint32_t n,
                                                        ZUCENDRA_Int_Handler_Type handler,
                                                        std::uint32_t save_word) {
    if (n >= ZUCENDRA_VECTOR_COUNT)
        return nullptr;
    ZUCENDRA_Int_Handler_Type previous = ptVecTable[n];
    ptVecTable[n] = handler;
    ptSaveRegTable[n] = save_word;
    return previous;
}

ZUCENDRA_Int_Handler_Type zucendra_get_interrupt_vector(std::uint32_t n) {
    return n >= ZUCENDRA_VECTOR_COUNT ? nullptr : ptVecTable[n];
}

// Writes a single one instead of reading and writing back, which would also clear other pending
// flags. The decrementer, n = 0, has no flag here.
void zucendra_reset_interrupt_flag(std::uint32_t n) {
    if (n >= 1)
        bsim::hw_write16(ZUCENDRA_INT_FLAG_REG,
                         static_cast<std::uint16_t>(bsim::ppc_slw(1u, n - 1)));
}

std::uint32_t zucendra_get_interrupt_flag(std::uint32_t n) {
    if (n == 0)
        return 0;
    return (bsim::hw_read16(ZUCENDRA_INT_FLAG_REG) & bsim::ppc_slw(1u, n - 1)) != 0 ? 1 : 0;
}

void zucendra_enable_smi() {
    tessal_interrupts_masked m;
    std::uint16_t c = bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG);
    // Bit 4 is the enable bit; the lower four bits, the selected source, are kept.
    bsim::hw_write16(ZUCENDRA_SMI_CTRL_REG, static_cast<std::uint16_t>((c & 0x1F) | 0x10));
}

void zucendra_disable_smi() {
    tessal_interrupts_masked m;
    std::uint16_t c = bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG);
    bsim::hw_write16(ZUCENDRA_SMI_CTRL_REG, static_cast<std::uint16_t>(c & 0x0F));
}

ZUCENDRA_Int_Handler_Type zucendra_set_smi_vector(std::uint32_t n,
                                                  ZUCENDRA_Int_Handler_Type handler,
                                                  std::uint32_t save_word) {
    if (n < 1 || n > 16)
        return nullptr;
    std::uint16_t c = bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG);
    // The source is stored as n - 1 beside the untouched enable bit: n = 5 with the interrupt
    // enabled writes 0x14. There is one vector for all sources, so a new call replaces both source
    // and handler.
    bsim::hw_write16(ZUCENDRA_SMI_CTRL_REG, static_cast<std::uint16_t>((c & 0x10) | (n - 1)));
    ZUCENDRA_Int_Handler_Type previous = ptSmiTable[0];
    ptSmiTable[0] = handler;
    ptSmiSaveRegTable[0] = save_word;
    return previous;
}

ZUCENDRA_Int_Handler_Type zucendra_get_smi_vector() {
    return ptSmiTable[0];
}

std::uint32_t zucendra_get_smi_number() {
    return (bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG) & 0x0F) + 1u;
}

std::uint32_t zucendra_timebase_low_read() {
    return bsim::mftbl();
}

UInt64 zucendra_timebase_read() {
    for (;;) {
        std::uint32_t high = bsim::mftbu();
        std::uint32_t low = bsim::mftbl();
        // If the lower half wraps between the reads, the upper half has moved on and the pair is
        // read again; otherwise the result could be off by 2^32 ticks.
        if (bsim::mftbu() == high)
            return UInt64{low, high};
    }
}

// The time base ticks at the decrementer's rate, hence the shared period. At 40 ns, high = 1 and
// low = 0 give about 171.8 seconds.
double zucendra_timebase_fltread() {
    UInt64 t = zucendra_timebase_read();
    return (t.high * 4294967296.0 + t.low) * zucendra_decr_prd;
}

void zucendra_decrementer_set(std::uint32_t value) {
    bsim::mtdec(value);
}

void zucendra_decrementer_period_set(double period) {
    std::int32_t n = bsim::ppc_double_to_i32(period * zucendra_decr_frq);
    // The exception comes on the step from 0 to -1, so 1 ms at 25 MHz is 25000 counts and stores
    // 24999. dec_int adds the 1 back and subtracts the ticks already overrun: entered at -3, it
    // reloads 24997. The period must cover at least one tick.
    zucendra_dec_period_reg = static_cast<std::uint32_t>(n) - 1u;
    bsim::mtdec(zucendra_dec_period_reg);
}

void zucendra_decrementer_read(double* out) {
    *out = bsim::mfdec() * zucendra_decr_prd;
}

void zucendra_timer_init(std::uint16_t prescaler) {
    // The table has eight entries: a larger prescaler leaves the timer as it is.
    if (prescaler > 7)
        return;
    // The run bit is cleared before the prescaler in bits 2 to 4 changes, and the timer is left
    // stopped. Prescaler 3 puts 0x0C into the field.
    std::uint16_t c = bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG);
    timer_write(ZUCENDRA_TMR_CTRL_REG, static_cast<std::uint16_t>(c & ~0x2));
    c = bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG);
    timer_write(ZUCENDRA_TMR_CTRL_REG,
                static_cast<std::uint16_t>((c & ~0x1C) | ((prescaler << 2) & 0x1C)));
    zucendra_tmr_frq = zucendra_bus_clck * zucendra_tmr_frq_mltply[prescaler];
    zucendra_tmr_prd = 1.0 / zucendra_tmr_frq;
}

void zucendra_timer_compare_set(double delay) {
    // Stopping the timer lets both counter halves be read as one value and keeps it from running
    // against a half-written compare value. It is started again at the end even if it was stopped
    // before the call.
    zucendra_timer_stop();
    {
        tessal_interrupts_masked m;
        std::uint32_t counter = read_counter_once();
        // The sum wraps at 32 bits like the counter: 0xFFFFFF00 plus 0x200 counts gives
        // 0x00000100.
        std::uint32_t compare =
            counter + static_cast<std::uint32_t>(bsim::ppc_double_to_i32(delay * zucendra_tmr_frq));
        timer_write(ZUCENDRA_TMR_CMP_LOW_REG, static_cast<std::uint16_t>(compare));
        timer_write(ZUCENDRA_TMR_CMP_HIGH_REG, static_cast<std::uint16_t>(compare >> 16));
    }
    zucendra_timer_start();
}

// The result is counter - 1 periods, so a counter of 1 reads as 0 seconds and a counter of 0 wraps
// to 4294967295 periods.
void zucendra_timer_read(double* out) {
    std::uint32_t counter;
    {
        tessal_interrupts_masked m;
        // The counter runs while it is read: upper, lower, upper again until
        // the upper halves agree, so a carry cannot tear the value by 65536.
        for (;;) {
            std::uint32_t high = bsim::hw_read16(ZUCENDRA_TMR_CNT_HIGH_REG);
            std::uint32_t low = bsim::hw_read16(ZUCENDRA_TMR_CNT_LOW_REG);
            if (bsim::hw_read16(ZUCENDRA_TMR_CNT_HIGH_REG) == high) {
                counter = high << 16 | low;
                break;
            }
        }
    }
    *out = static_cast<std::uint32_t>(counter - 1u) * zucendra_tmr_prd;
}

void zucendra_timer_start() {
    std::uint16_t c = bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG);
    timer_write(ZUCENDRA_TMR_CTRL_REG, static_cast<std::uint16_t>(c | 0x2));
}

void zucendra_timer_stop() {
    std::uint16_t c = bsim::hw_read16(ZUCENDRA_TMR_CTRL_REG);
    timer_write(ZUCENDRA_TMR_CTRL_REG, static_cast<std::uint16_t>(c & ~0x2));
}
