/*
 * Books bus lines for boards and keeps a line and an interrupt mask for each slot, from which the
 * board's controller is reprogrammed when a slave interrupt is switched on or off. Two setups run
 * on demand: first_setup creates the booking tables, main_setup adds the handler table and masks
 * the controllers. A line can be fixed by declaring or allocating it before the slot is enabled;
 * otherwise enable_board books one and release_board gives it back once the last slave interrupt
 * is masked. Bad arguments and booking conflicts end the program, while releasing something that
 * is not in use only warns and returns a negative number.
 */
#include "kelbint.h"

#include "alvor/zualvor_int.h"
#include "alvor/zualvor_tmr.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace {

// State of one slot. fixed_int_line is a flag, not a line number: when set, int_line was booked in
// advance and outlasts release_board. A set bit in int_mask blocks that slave interrupt, so 0xFF
// means that none is in use.
struct SLAVE_ICU_DATA {
    int enabled;
    int fixed_int_line;
    long int_line;
    unsigned char int_mask;
};

SLAVE_ICU_DATA* g_slots = nullptr;
int* g_used_int_line = nullptr;
kelbint_handler* g_vectors = nullptr;
unsigned char g_enabled_slaves = 0;
bool g_int_vector_installed = false;
bool g_main_setup_done = false;
// Indexed by the processor vector itself, so entries 3 to 10 are the ones used.
zualvor_int_handler g_previous[11] = {};

constexpr std::uint32_t kRegBase = 0x11000000;

enum class IdClass { Controller, NoController, Unknown, NoBoard };

// Does not return; callers rely on this and go on without checks after a failed condition.
[[noreturn]] void fatal(int number, const char* text) {
    msg_error_set(5, number, text);
    brt::exit(1);
}

// Formats in two passes: the first puts op in front of the format, whose own conversion survives
// because it is passed as a string argument, and the second fills in arg. So op must not contain a
// percent sign.
[[noreturn]] void fatalf(int number, const char* op, const char* format, unsigned long arg) {
    char text[160];
    char fmt[128];
    brt::snprintf(fmt, sizeof fmt, "%s(): %s", op, format);
    brt::snprintf(text, sizeof text, fmt, arg);
    fatal(number, text);
}

[[noreturn]] void fatal_op(int number, const char* op, const char* text) {
    char line[160];
    brt::snprintf(line, sizeof line, "%s(): %s", op, text);
    fatal(number, line);
}

// Any board address is taken in its register form.
std::uint32_t register_form(std::uint32_t board) {
    if (static_cast<std::int32_t>(board) < static_cast<std::int32_t>(kRegBase)) {
        // Each 0x00800000 of the memory window becomes 0x40 of register space: 0x08800000 is
        // 0x00800000 above the window start, times 16 / 2^21 gives 0x40, hence 0x11000040, slot 1.
        std::int32_t d = static_cast<std::int32_t>(board - 0x08000000u) * 16 / (1 << 21);
        return static_cast<std::uint32_t>(d) + kRegBase;
    }
    return board;
}

// Sorts by the top byte of the id word. Controller is what remains after the exclusions, so an id
// not listed here is treated as a board with a controller.
IdClass id_class(std::uint32_t hi) {
    if (hi <= 0x0F || hi == 0xEF)
        return IdClass::Unknown;
    if (hi == 0xFF)
        return IdClass::NoBoard;
    if ((hi >= 0x40 && hi <= 0x4F) || (hi >= 0x80 && hi <= 0xAF) || hi == 0xE3 || hi == 0xE4 ||
        hi == 0xE7)
        return IdClass::NoController;
    return IdClass::Controller;
}

std::uint32_t id_of(std::uint32_t reg) {
    return bsim::hw_read32(reg + 0x3C);
}

// Validates board, number and id class in that order; returns the register base.
std::uint32_t validate(const char* op, std::uint32_t board, std::int32_t number, bool is_line,
                       bool check_number) {
    std::uint32_t reg = register_form(board);
    // Only bits 6 to 9 may differ from the base, which leaves 16 slots at steps of 0x40. This
    // comes before the id is read, so no other address is accessed.
    if ((reg & ~0x3C0u) != kRegBase)
        fatalf(-703, op, "invalid board base address 0x%08lX specified!", board);
    if (check_number && (number < 0 || number > 7)) {
        if (is_line)
            fatalf(-708, op, "invalid interrupt line number %2d specified!",
                   static_cast<unsigned long>(number));
        fatalf(-704, op, "invalid slave interrupt number %2d specified!",
               static_cast<unsigned long>(number));
    }
    // The offset in the messages counts 32-bit words: 0x11000040 is reported as 0x10.
    unsigned long offset = (reg / 4) & 0xFF;
    switch (id_class(id_of(reg) >> 24)) {
    case IdClass::NoController:
        fatalf(-712, op, "board at offset 0x%02lX contains no ICU!", offset);
    case IdClass::Unknown:
        fatalf(-701, op, "unknown board id detected at offset 0x%02lX!", offset);
    case IdClass::NoBoard:
        fatalf(-700, op, "no board detected at offset 0x%02lX!", offset);
    case IdClass::Controller:
        break;
    }
    return reg;
}

std::uint32_t slot_of(std::uint32_t reg) {
    // Needs the register form: 0x11000080 gives slot 2.
    return (reg >> 6) & 0xF;
}

// Creates the tables on the first call only, so later calls keep the bookings. The zeroed memory
// means no slot enabled and no line fixed.
void first_setup() {
    if (g_slots != nullptr)
        return;
    g_slots = static_cast<SLAVE_ICU_DATA*>(brt::calloc(16, sizeof(SLAVE_ICU_DATA)));
    g_used_int_line = static_cast<int*>(brt::calloc(8, sizeof(int)));
    if (g_slots == nullptr || g_used_int_line == nullptr)
        fatal(15, "Memory allocation error.");
    g_used_int_line[0] = 1;
}

struct LineField {
    int word, bit;
};

// Finds where a board keeps its 3-bit line number: the register word and the lowest bit in it, by
// the board's id. False means that no such field is known and program_icu leaves the board's
// registers alone.
bool line_field(std::uint32_t id, LineField* f) {
    std::uint32_t hi = id >> 24, nib = hi >> 4;
    if (nib == 0x1)
        *f = {0, 0};
    else if (nib == 0x2 || nib == 0x7)
        *f = {5, 20};
    else if (nib == 0x3)
        *f = {5, 26};
    else if (nib == 0x5 || nib == 0xC)
        *f = {3, 8};
    else if (nib == 0x6)
        *f = {1, 8};
    else if (nib == 0xB)
        *f = {8, 13};
    else if (nib == 0xD)
        *f = {12, 0};
    else if (hi == 0xE0 || hi == 0xE5 || hi == 0xE6 || hi == 0xED || hi == 0xEE)
        *f = {3, 0};
    else if (hi == 0xE1)
        *f = {10, 0};
    else if (hi == 0xE2)
        *f = {5, 0};
    else if (hi == 0xE8 || hi == 0xE9)
        *f = {4, 0};
    else if (hi == 0xEA || hi == 0xEB)
        *f = {0, 0};
    else if (hi == 0xEC)
        *f = {14, 16};
    else
        return false;
    return true;
}

void program_icu(std::uint32_t reg, long line, unsigned char mask) {
    std::uint32_t id = id_of(reg);
    LineField f{};
    if ((id >> 28) != 0xF && line_field(id, &f)) {
        std::uint32_t addr = reg + 4 * static_cast<std::uint32_t>(f.word);
        std::uint32_t w = bsim::hw_read32(addr);
        w = (w & ~(7u << f.bit)) | (static_cast<std::uint32_t>(line) & 7u) << f.bit;
        bsim::hw_write32(addr, w);
        bsim::eieio();
        // Waits 0.1 ms after the line change, one time base tick being four bus periods, so that
        // flags raised in that time are reset as well. The unsigned difference stays right when
        // the counter wraps.
        std::uint32_t start = zualvor_timebase_low_read();
        while ((zualvor_timebase_low_read() - start) * 4.0 * zualvor_bus_prd < 0.0001)
            bsim::poll();
        zualvor_reset_interrupt_flag_bm(KELBINT_LINE_MASK);
    }
    std::uint32_t c = reg + 6 * 4, d = reg + 7 * 4;
    std::uint32_t slot = slot_of(reg);
    // The barrier after each write keeps the order, which the controller needs: it tells its
    // initialisation words apart by their sequence.
    auto put = [](std::uint32_t a, std::uint32_t v) {
        bsim::hw_write32(a, v);
        bsim::eieio();
    };
    if (line != 0) {
        // The start word is followed by the vector base (slot x 8), the line as slave number, the
        // mode word and finally the mask. Slot 2 thus answers with vectors 16 to 23.
        put(c, 0x11);
        put(d, slot * 8);
        put(d, static_cast<std::uint32_t>(line));
        put(d, 0x09);
        put(d, mask);
    } else {
        put(c, 0x19);
        put(d, slot * 8);
        put(d, 0);
        put(d, 0x09);
        put(d, 0xFF);
    }
    put(c, 0x0A);
}

// Runs once, before the first slave interrupt is enabled. Lines fixed earlier are kept, and each
// board with a controller is programmed with all inputs masked.
void main_setup() {
    first_setup();
    if (g_main_setup_done)
        return;
    g_main_setup_done = true;
    for (std::uint32_t s = 0; s < 16; ++s) {
        SLAVE_ICU_DATA& d = g_slots[s];
        if (!d.fixed_int_line)
            d.int_line = 0;
        d.int_mask = 0xFF;
        std::uint32_t reg = kRegBase + s * 0x40;
        if (id_class(id_of(reg) >> 24) == IdClass::Controller)
            program_icu(reg, d.int_line, d.int_mask);
    }
    g_vectors = static_cast<kelbint_handler*>(brt::malloc(128 * sizeof(kelbint_handler)));
    if (g_vectors == nullptr)
        fatal(15, "Memory allocation error.");
    // Filled with dummy_isr so that c_int04 can call an entry nobody has installed; the same value
    // marks an entry as free.
    for (int i = 0; i < 128; ++i)
        g_vectors[i] = dummy_isr;
}

// Does nothing for a slot already enabled, so further slave interrupts of a board share its line.
// Without a fixed line it books the lowest free one.
void enable_board(const char* op, SLAVE_ICU_DATA& d) {
    if (d.enabled)
        return;
    if (!d.fixed_int_line) {
        long line = -1;
        for (int n = 0; n < 8 && line < 0; ++n) {
            if (!g_used_int_line[n])
                line = n;
        }
        if (line < 0)
            fatal_op(-702, op, "no free interrupt line available!");
        g_used_int_line[line] = 1;
        d.int_line = line;
    }
    d.enabled = 1;
    g_enabled_slaves |= static_cast<unsigned char>(1u << d.int_line);
}

// To be called once int_mask is 0xFF. A fixed line stays booked for the board; a line chosen by
// enable_board becomes free for others.
void release_board(SLAVE_ICU_DATA& d) {
    if (!d.fixed_int_line) {
        g_used_int_line[d.int_line] = 0;
        g_enabled_slaves &= static_cast<unsigned char>(~(1u << d.int_line));
        d.int_line = 0;
    } else {
        g_enabled_slaves &= static_cast<unsigned char>(~(1u << d.int_line));
    }
    d.enabled = 0;
}
} // namespace

void dummy_isr() {
    msg_warning_set(5, -714, "KELBINT : No interrupt service routine installed !");
}

void kelbint_vcm_register() {
    vcm_module_descriptor_type* e =
        vcm_module_register(4372, vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr),
                            "Kelb-Bus Interrupt Module", 2, 2, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(e, 1);
}

int declare_kelb_int_line(std::uint32_t board, std::int32_t line) {
    const char* op = "declare_kelb_int_line";
    std::uint32_t reg = validate(op, board, line, true, true);
    first_setup();
    SLAVE_ICU_DATA& d = g_slots[slot_of(reg)];
    if (d.enabled)
        fatal_op(-711, op, "function call not allowed while slave int. enabled!");
    if (d.fixed_int_line) {
        if (d.int_line != line)
            fatal_op(-713, op, "inconsistent line numbers specified!");
        return 0;
    }
    if (g_used_int_line[line])
        fatal_op(-709, op, "interrupt line already in use!");
    g_used_int_line[line] = 1;
    d.fixed_int_line = 1;
    d.int_line = line;
    return 0;
}

// Like declare_kelb_int_line, but takes the lowest free line and returns its number. A board that
// already has a fixed line gets that one again.
int alloc_kelb_int_line(std::uint32_t board) {
    const char* op = "alloc_kelb_int_line";
    std::uint32_t reg = validate(op, board, 0, true, false);
    first_setup();
    SLAVE_ICU_DATA& d = g_slots[slot_of(reg)];
    if (d.enabled)
        fatal_op(-711, op, "function call not allowed while slave int. enabled!");
    if (d.fixed_int_line)
        return static_cast<int>(d.int_line);
    for (int n = 0; n < 8; ++n) {
        if (!g_used_int_line[n]) {
            g_used_int_line[n] = 1;
            d.fixed_int_line = 1;
            d.int_line = n;
            return n;
        }
    }
    fatal_op(-702, op, "no free interrupt line available!");
}

// Gives back a line fixed by declaring or allocating it. All slave interrupts of the board must be
// off first.
int free_kelb_int_line(std::uint32_t board) {
    const char* op = "free_kelb_int_line";
    std::uint32_t reg = validate(op, board, 0, true, false);
    first_setup();
    SLAVE_ICU_DATA& d = g_slots[slot_of(reg)];
    if (d.enabled)
        fatal_op(-711, op, "function call not allowed while slave int. enabled!");
    if (!d.fixed_int_line) {
        msg_warning_set(5, -710, "free_kelb_int_line(): no static Kelb-bus interrupt line used!");
        return -710;
    }
    g_used_int_line[d.int_line] = 0;
    d.fixed_int_line = 0;
    d.int_line = 0;
    return 0;
}

int install_kelb_int_vector(std::uint32_t board, std::int32_t slave_int, kelbint_handler handler) {
    const char* op = "install_kelb_int_vector";
    std::uint32_t reg = validate(op, board, slave_int, false, true);
    main_setup();
    if (!g_int_vector_installed) {
        // The former handlers are kept for deinstall_kelb_int_vector. The flag prevents a second
        // pass from saving c_int04 as its own predecessor.
        for (std::uint32_t v = 3; v <= 10; ++v)
            g_previous[v] = zualvor_set_interrupt_vector(v, c_int04, 1);
        g_int_vector_installed = true;
    }
    std::uint32_t slot = slot_of(reg);
    std::uint32_t index = slot * 8 + static_cast<std::uint32_t>(slave_int);
    // Installing the same handler again changes nothing; a different one must wait until the old
    // one is deinstalled.
    if (g_vectors[index] == handler)
        return 0;
    if (g_vectors[index] != dummy_isr)
        fatal_op(-707, op, "slave interrupt vector already in use!");
    SLAVE_ICU_DATA& d = g_slots[slot];
    enable_board(op, d);
    // Stored before the input is unmasked, so the first interrupt already finds its handler.
    g_vectors[index] = handler;
    // A cleared bit lets the interrupt through: slave interrupt 3 turns 0xFF into 0xF7.
    d.int_mask &= static_cast<unsigned char>(~(1u << slave_int));
    // The bus lines are held off while the controller is being initialised and the flags are
    // reset.
    zualvor_disable_hardware_int_bm(KELBINT_LINE_MASK);
    program_icu(reg, d.int_line, d.int_mask);
    zualvor_enable_hardware_int_bm(KELBINT_LINE_MASK);
    return 0;
}

int deinstall_kelb_int_vector(std::uint32_t board, std::int32_t slave_int) {
    const char* op = "deinstall_kelb_int_vector";
    std::uint32_t reg = validate(op, board, slave_int, false, true);
    main_setup();
    std::uint32_t slot = slot_of(reg);
    SLAVE_ICU_DATA& d = g_slots[slot];
    std::uint32_t index = slot * 8 + static_cast<std::uint32_t>(slave_int);
    if (!d.enabled) {
        msg_warning_set(5, -705, "deinstall_kelb_int_vector(): no slave interrupt enabled!");
        return -705;
    }
    if (g_vectors[index] == dummy_isr) {
        msg_warning_set(5, -706,
                        "deinstall_kelb_int_vector(): specified slave interrupt not installed!");
        return -706;
    }
    d.int_mask |= static_cast<unsigned char>(1u << slave_int);
    if (d.int_mask == 0xFF)
        release_board(d);
    g_vectors[index] = dummy_isr;
    zualvor_disable_hardware_int_bm(KELBINT_LINE_MASK);
    program_icu(reg, d.int_mask == 0xFF ? 0 : d.int_line, d.int_mask);
    // With no line enabled, the saved handlers return and the bus lines stay masked; the next
    // install takes the vectors again.
    if (g_enabled_slaves == 0) {
        for (std::uint32_t v = 3; v <= 10; ++v)
            zualvor_set_interrupt_vector(v, g_previous[v], 1);
        g_int_vector_installed = false;
        return 0;
    }
    zualvor_enable_hardware_int_bm(KELBINT_LINE_MASK);
    return 0;
}

// Unmasks a slave interrupt without touching the handler table or the processor vectors. Unlike
// install_kelb_int_vector, it returns with the bus lines masked at the processor.
int init_kelb_int(std::uint32_t board, std::int32_t slave_int) {
    const char* op = "init_kelb_int";
    std::uint32_t reg = validate(op, board, slave_int, false, true);
    main_setup();
    SLAVE_ICU_DATA& d = g_slots[slot_of(reg)];
    enable_board(op, d);
    d.int_mask &= static_cast<unsigned char>(~(1u << slave_int));
    zualvor_disable_hardware_int_bm(KELBINT_LINE_MASK);
    program_icu(reg, d.int_line, d.int_mask);
    return 0;
}

// Counterpart of init_kelb_int: it masks the input and releases the board after the last one, but
// leaves an installed handler in the table.
int deinit_kelb_int(std::uint32_t board, std::int32_t slave_int) {
    const char* op = "deinit_kelb_int";
    std::uint32_t reg = validate(op, board, slave_int, false, true);
    main_setup();
    SLAVE_ICU_DATA& d = g_slots[slot_of(reg)];
    if (!d.enabled) {
        msg_warning_set(5, -705, "deinit_kelb_int(): no slave interrupt enabled!");
        return -705;
    }
    d.int_mask |= static_cast<unsigned char>(1u << slave_int);
    if (d.int_mask == 0xFF)
        release_board(d);
    zualvor_disable_hardware_int_bm(KELBINT_LINE_MASK);
    program_icu(reg, d.int_mask == 0xFF ? 0 : d.int_line, d.int_mask);
    return 0;
}

// Answers dummy_isr before main_setup has made the table and for an index beyond its 128 entries.
kelbint_handler kelbint_vector_get(std::uint32_t index) {
    if (g_vectors == nullptr || index > 127)
        return dummy_isr;
    return g_vectors[index];
}

void use_default_kelb_int_line() {
    first_setup();
    g_used_int_line[0] = 0;
}

// Reading the acknowledge register yields the vector: 19 means slot 2, slave interrupt 3, with the
// controller at 0x11000098.
void c_int04() {
    bsim::eieio();
    std::uint32_t value = bsim::hw_read32(KELBINT_ACK_REG);
    bsim::eieio();
    std::uint32_t vector = value & 0x7F;
    std::uint32_t slot = vector / 8;
    std::uint32_t c = kRegBase + slot * 0x40 + 6 * 4;
    // An 8259A also reports input 7 when a request vanished before the acknowledge, so this input
    // needs proof that it is real.
    if ((vector & 7) == 7) {
        if (value & 0x80)
            return;
        // Selects the in-service register for reading; 0x0A afterwards restores the selection
        // program_icu left.
        bsim::hw_write32(c, 0x0B);
        bsim::eieio();
        std::uint32_t in_service = bsim::hw_read32(c) & 0xFF;
        bsim::hw_write32(c, 0x0A);
        bsim::eieio();
        if (in_service == 0)
            return; // spurious: no end of interrupt, no handler
    }
    // The end of interrupt goes out before the handler runs, so the controller does not hold back
    // further requests until it returns.
    bsim::hw_write32(c, 0x20);
    bsim::eieio();
    if (g_vectors != nullptr)
        g_vectors[vector]();
}
