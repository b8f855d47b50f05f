/*
 * Gives access to a two-channel memory interface board for an ECU, one board per bus slot.
 * zuesquin_init checks the address and board ID, sets the board up and marks its slot, and should
 * come before the other calls. Data goes through the memory window, where location() picks channel
 * and word, while control goes through a separate register area. The typed transfer functions
 * share one write loop and one element reader, steered by small tables that say how a value is
 * split over locations. Sub-interrupt receivers are kept per channel in zuesquin_subint_table for
 * the acknowledge and version functions.
 */
#include "zuesquin.h"

#include <cstring>
#include <type_traits>

#include "alvor/zualvor_tmr.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zuvcm.h"

// First index is channel - 1, second the slot; null until zuesquin_subint_init fills it.
zusint_wb_type* zuesquin_subint_table[2][16] = {};

namespace {

// Per slot and channel: 0 nothing reported, 1 loss reported, 2 recovery reported.
std::int32_t g_connection_state[16][2] = {};
// Highest message stage reached per slot and channel: 1 not available, 3 revision shown, 4 wrong
// build, 5 revision too old. It never goes down, so a message is not repeated.
std::int32_t g_version_state[16][2] = {};

// Windows are 8 MB apart, so bits 23 to 26 are the slot: 0x09000000 is slot 2, which shown() turns
// into 0x20 for messages.
std::uint32_t slot_of(std::uint32_t base) {
    return (base >> 23) & 0x0F;
}
unsigned long shown(std::uint32_t base) {
    return static_cast<unsigned long>(slot_of(base) * 16);
}
// Each slot has 64 bytes of registers, 16 words: slot 2, register 3 is at 0x1100008C.
std::uint32_t reg_addr(std::uint32_t base, std::uint32_t reg) {
    return 0x11000000u + slot_of(base) * 64 + reg * 4;
}
// Channel 2 lies 0x4000 words above channel 1, so its word 0x10 is at byte offset 0x10040. The OR
// works as an addition because zuesquin_init admits just addresses whose low 23 bits are zero.
std::uint32_t location(std::uint32_t base, std::uint32_t channel, std::uint32_t word) {
    return base | (((word & 0x3FFF) | ((channel - 1) & 1) << 14) * 4);
}
std::uint32_t status(std::uint32_t base, std::uint32_t channel) {
    return bsim::hw_read32(location(base, channel, ZUESQUIN_STATUS_WORD));
}
// Has no timeout; it spins until status bit 3 clears.
void wait_not_busy(std::uint32_t base, std::uint32_t channel) {
    while (status(base, channel) & 0x8)
        bsim::poll();
}

// One location of an element: its bits are (value >> shift) & mask.
struct Part {
    // bits must stay below 32, since the mask is built as (1 << bits) - 1 in 32 bits.
    std::uint8_t shift, bits;
};

// Element i starts at offsets[i] and takes nparts consecutive locations; the busy test is made
// once per element, ahead of the first. value hides the element type, so one loop serves integers
// and floats.
void write_elements(std::uint32_t base, std::uint32_t channel, std::uint32_t count,
                    const std::uint32_t* offsets, const Part* parts, int nparts,
                    std::uint32_t (*value)(const void*, std::uint32_t), const void* data) {
    for (std::uint32_t i = 0; i < count; ++i) {
        wait_not_busy(base, channel);
        std::uint32_t v = value(data, i);
        for (int k = 0; k < nparts; ++k) {
            std::uint32_t mask = (1u << parts[k].bits) - 1;
            bsim::hw_write32(location(base, channel, offsets[i] + k), (v >> parts[k].shift) & mask);
        }
    }
}

// Reverses the split made by write_elements; the parts cover separate bits, so OR joins them. No
// busy wait is made here.
std::uint32_t read_element(std::uint32_t base, std::uint32_t channel, std::uint32_t offset,
                           const Part* parts, int nparts) {
    std::uint32_t v = 0;
    for (int k = 0; k < nparts; ++k) {
        std::uint32_t mask = (1u << parts[k].bits) - 1;
        v |= (bsim::hw_read32(location(base, channel, offset + k)) & mask) << parts[k].shift;
    }
    return v;
}

// A float is passed on as its bit pattern: 1.0f becomes 0x3F800000, where a cast would give 1.
template <typename T> std::uint32_t value_of(const void* data, std::uint32_t i) {
    T v = static_cast<const T*>(data)[i];
    if constexpr (sizeof(T) == 4 && !std::is_integral_v<T>) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    } else {
        return static_cast<std::uint32_t>(v);
    }
}

template <typename T> void store(T* data, std::uint32_t i, std::uint32_t v) {
    if constexpr (sizeof(T) == 4 && !std::is_integral_v<T>) {
        std::memcpy(&data[i], &v, 4);
    } else {
        data[i] = static_cast<T>(v);
    }
}

// Entry k describes location offset + k. For 0x11223344, kLeP32 stores 0x3344, 0x1122 and kBeP32
// the reverse; kLeS32 stores 0x33, 0x44, 0x11, 0x22 and kBeS32 0x11, 0x22, 0x33, 0x44.
constexpr Part kP16[] = {{0, 16}};
constexpr Part kS16[] = {{8, 8}, {0, 8}};
constexpr Part kLeP32[] = {{0, 16}, {16, 16}};
constexpr Part kBeP32[] = {{16, 16}, {0, 16}};
// Little-endian here is the order of the 16-bit halves; within each half the high byte comes
// first, as in kS16.
constexpr Part kLeS32[] = {{8, 8}, {0, 8}, {24, 8}, {16, 8}};
constexpr Part kBeS32[] = {{24, 8}, {16, 8}, {8, 8}, {0, 8}};
constexpr Part kS8[] = {{0, 8}};

template <typename T, int N>
void writer(std::uint32_t base, std::uint32_t channel, std::uint32_t count,
            const std::uint32_t* offsets, const Part (&parts)[N], const T* data) {
    write_elements(base, channel, count, offsets, parts, N, value_of<T>, data);
}
template <typename T, int N>
void reader(std::uint32_t base, std::uint32_t channel, std::uint32_t count,
            const std::uint32_t* offsets, const Part (&parts)[N], T* data) {
    for (std::uint32_t i = 0; i < count; ++i)
        store(data, i, read_element(base, channel, offsets[i], parts, N));
}

// Both word arguments already contain the channel bit, so location() is not used.
void sint_write(std::uint32_t base, std::uint32_t status_word, std::uint32_t block_word,
                std::uint32_t index, std::uint32_t value) {
    while (bsim::hw_read32(base | (status_word * 4)) & 0x8)
        bsim::poll();
    bsim::hw_write32(base | ((block_word + index) * 4), value);
}

} // namespace

// The time base ticks once per four bus clocks. Unsigned subtraction keeps the elapsed count right
// across a wrap of the low word.
void zuesquin_delay(double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while ((zualvor_timebase_low_read() - start) * zualvor_bus_prd * 4.0 < seconds)
        bsim::poll();
}

void zuesquin_init(std::uint32_t board_address) {
    // The address is checked before anything is written, and only the
    // memory-window form is taken: every operation addresses the board from
    // it, and a register-form base would reach other boards.
    if ((board_address & ~0x07800000u) != 0x08000000u) {
        msg_error_printf(5, 201, "zuesquin_init(): invalid KELB-bus base address 0x%08lX!",
                         static_cast<unsigned long>(board_address));
        brt::exit(1);
    }
    std::uint32_t slot = slot_of(board_address);
    // The barrier keeps this write ahead of the read-back, whose upper half-word must hold the
    // board ID.
    bsim::hw_write32(reg_addr(board_address, 15), 0);
    bsim::eieio();
    if ((bsim::hw_read32(reg_addr(board_address, 15)) >> 16) != ZUESQUIN_BOARD_ID) {
        msg_error_printf(5, 140, "zuesquin_init(0x%02lX): Board not found!", shown(board_address));
        brt::exit(1);
    }
    // A slot already set up returns here, so a repeated call neither resets the board again nor
    // registers a second module.
    if (kelb_peripheral_init & (1u << slot))
        return;
    vcm_module_descriptor_type* entry =
        vcm_module_register(12308, vcm_module_find(12288, nullptr), "ZuEsquin Serial ECU Interface",
                            2, 0, 1, 15, 0, 0, board_address, 0);
    // Writes the same value as zuesquin_fifo_reset, holds it for at least 300 ns and then releases
    // it.
    zuesquin_write_register(board_address, 3, 0x110);
    zuesquin_delay(3e-7);
    zuesquin_write_register(board_address, 3, 0);
    zuesquin_write_register(board_address, 9, 0);
    zuesquin_write_register(board_address, 10, 0x11);
    kelb_peripheral_init |= 1u << slot;
    if (kelb_peripheral_init & KELB_NOTICES)
        msg_info_printf(5, 0, "zuesquin_init(0x%02lX): Board initialized!", shown(board_address));
    bsim::sync(); // the bus writes complete before the status says so
    vcm_module_status_set(entry, 1);
}

// Asking for register 1 or 2 ends the program. The mask applies to the value read, not to the
// register number.
std::uint32_t zuesquin_read_register(std::uint32_t board_address, std::uint32_t reg,
                                     std::uint32_t mask) {
    if (reg == 1 || reg == 2) {
        msg_error_printf(
            5, 142,
            "zuesquin_read_register(0x%02lX): Register is not accessable in KELB++ bus mode!",
            shown(board_address));
        brt::exit(1);
    }
    return bsim::hw_read32(reg_addr(board_address, reg & 15)) & mask;
}

void zuesquin_write_register(std::uint32_t board_address, std::uint32_t reg, std::uint32_t value) {
    if (reg == 1 || reg == 2) {
        msg_error_printf(
            5, 142,
            "zuesquin_write_register(0x%02lX): Register is not accessable in KELB++ bus mode!",
            shown(board_address));
        brt::exit(1);
    }
    bsim::hw_write32(reg_addr(board_address, reg & 15), value);
    // Makes the write finish before execution goes on, so the delay in zuesquin_init is counted
    // from a completed write.
    bsim::sync();
}

// Returns 1 while status bit 1 is set, otherwise 0. Messages mark changes: a loss is reported
// once, a recovery only after a reported loss, and a connection that is good from the first call
// stays silent.
int zuesquin_connection_check(std::uint32_t board_address, std::uint32_t channel) {
    std::int32_t& state = g_connection_state[slot_of(board_address)][(channel - 1) & 1];
    if (status(board_address, channel) & 0x2) {
        if (state != 1)
            msg_warning_printf(5, 145,
                               "(0x%02lX): zuesquin_connection_check: No connection to ECU!",
                               shown(board_address));
        state = 1;
        return 1;
    }
    if (state == 1) {
        msg_info_printf(5, 146,
                        "(0x%02lX): zuesquin_connection_check: Connection to ECU established!",
                        shown(board_address));
        state = 2;
    }
    return 0;
}

// Bit 7 wins over bit 6 when both are set: 0xC0 gives 2, 0x40 gives 1.
int zuesquin_fifo_check(std::uint32_t board_address, std::uint32_t channel) {
    std::uint32_t s = status(board_address, channel);
    if (s & 0x80)
        return 2;
    return (s & 0x40) ? 1 : 0;
}

// Overwrites the whole of register 3 and leaves the reset bits set; zuesquin_fifo_start clears
// them and keeps the others.
void zuesquin_fifo_reset(std::uint32_t board_address) {
    zuesquin_write_register(board_address, 3, 0x110);
}

void zuesquin_fifo_start(std::uint32_t board_address) {
    zuesquin_write_register(board_address, 3,
                            zuesquin_read_register(board_address, 3, 0xFFFFFFFF) & ~0x110u);
}

// The receiver's write callback has no channel argument, hence one function per channel, each with
// its own status word: 0x7FFF is 0x3FFF plus the channel bit 0x4000.
void zuesquin_sint_write_ch1(std::int32_t board_address, std::uint32_t block_word,
                             std::uint32_t index, std::uint32_t value) {
    sint_write(static_cast<std::uint32_t>(board_address), 0x3FFF, block_word, index, value);
}

void zuesquin_sint_write_ch2(std::int32_t board_address, std::uint32_t block_word,
                             std::uint32_t index, std::uint32_t value) {
    sint_write(static_cast<std::uint32_t>(board_address), 0x7FFF, block_word, index, value);
}

std::uint32_t zuesquin_sint_read(std::int32_t board_address, std::uint32_t block_word,
                                 std::uint32_t index) {
    return bsim::hw_read32(static_cast<std::uint32_t>(board_address) | ((block_word + index) * 4));
}

void zuesquin_sint_block_read(std::int32_t board_address, std::uint32_t block_word,
                              std::uint32_t count, std::uint16_t* buffer) {
    std::uint32_t base = static_cast<std::uint32_t>(board_address);
    // The channel follows from the block's place: words from 0x4000 up belong to channel 2.
    std::uint32_t status_word = block_word < 0x4000 ? 0x3FFF : 0x7FFF;
    for (std::uint32_t i = 0; i < count; ++i) {
        while (bsim::hw_read32(base | (status_word * 4)) & 0x8)
            bsim::poll();
        buffer[i] = static_cast<std::uint16_t>(bsim::hw_read32(base | ((block_word + i) * 4)));
    }
}

// block_word is relative to the channel; bit 14 is added here so that the callbacks get
// board-relative words. For channel 2, 0x100 becomes 0x4100. A further call for the same channel
// replaces the table entry.
zusint_wb_type* zuesquin_subint_init(std::uint32_t board_address, std::uint32_t channel,
                                     std::uint32_t number_of_subints, std::uint32_t block_word) {
    if (channel != 1 && channel != 2) {
        msg_error_printf(5, 144,
                         "zuesquin_subint_init (channel %d)(0x%02lX): Invalid channel number "
                         "zuesquin_subint_init()!",
                         static_cast<int>(channel), shown(board_address));
        brt::exit(1);
    }
    std::uint32_t bits = (channel - 1) << 14;
    zusint_wb_type* r = zusint_wb_define_receiver(
        static_cast<std::int32_t>(board_address), number_of_subints, block_word | bits,
        bits | ZUESQUIN_EOI_WORD, channel == 1 ? zuesquin_sint_write_ch1 : zuesquin_sint_write_ch2,
        zuesquin_sint_read, zuesquin_sint_block_read);
    zuesquin_subint_table[channel - 1][slot_of(board_address)] = r;
    return r;
}

// Does nothing while the channel has no receiver.
void zuesquin_end_of_sint_set(std::uint32_t board_address, std::uint32_t channel,
                              std::uint32_t subint) {
    zusint_wb_type* r = zuesquin_subint_table[(channel - 1) & 1][slot_of(board_address)];
    if (r != nullptr)
        zusint_wb_end_of_sint_set(r, subint);
}

void zuesquin_end_of_int_set(std::uint32_t board_address, std::uint32_t channel) {
    bsim::hw_write32(location(board_address, channel, ZUESQUIN_EOI_WORD), 0);
}

// Returns 0 when the revision is accepted, 1 while it is not yet known, 3 when it is below 2.0 and
// 4 when flag bit 1 is clear. The flag is tested first, so 4 hides 3.
int zuesquin_ecu_version_check(std::uint32_t board_address, std::uint32_t channel) {
    std::uint32_t slot = slot_of(board_address);
    std::int32_t& state = g_version_state[slot][(channel - 1) & 1];
    zusint_wb_type* r = zuesquin_subint_table[(channel - 1) & 1][slot];
    // Without a receiver (no zuesquin_subint_init yet) no slave is known to
    // be alive: the version is not available yet.
    if (r == nullptr || r->foreign_alive_flag == 0) {
        if (state == 0)
            msg_warning_printf(
                5, 148, "(0x%02lX): zuesquin_ecu_version_check: ECU SW Vs. not yet available!",
                shown(board_address));
        if (state == 0)
            state = 1;
        return 1;
    }
    std::uint32_t flags = r->read_fcn(r->target, r->dpm_block_addr, 2);
    std::uint32_t w0 = r->read_fcn(r->target, r->dpm_block_addr, 0);
    std::uint32_t w1 = r->read_fcn(r->target, r->dpm_block_addr, 1);
    // Low byte from word 0, high byte from word 1. Major takes the top 5 bits, then minor 4, sub 4
    // and type 2: 0x1010 gives major 2, minor 0, sub 2, type 0.
    std::uint32_t v = ((w0 & 0xFF) | (w1 << 8)) & 0xFFFF;
    int major = static_cast<int>(v >> 11), minor = static_cast<int>((v >> 7) & 0xF);
    int sub = static_cast<int>((v >> 3) & 0xF), type = static_cast<int>((v >> 1) & 3);
    if (state < 3) {
        // Release types 0 and 3 carry no letter: "rev. 2.0.2".
        const char* letter = type == 1 ? "b" : type == 2 ? "a" : "";
        msg_info_printf(
            5, 147, "(0x%02lX): zuesquin_ecu_version_check: Tranvex Kit rev. %d.%d.%s%d detected.",
            shown(board_address), major, minor, letter, sub);
        state = 3;
    }
    if (!(flags & 0x2)) {
        if (state < 4)
            msg_warning_printf(
                5, 149,
                "(0x%02lX): zuesquin_ecu_version_check: ECU software is not compiled for ZuEsquin!",
                shown(board_address));
        if (state < 4)
            state = 4;
        return 4;
    }
    // The mask drops sub, type and bit 0, so major and minor are compared together; 0x1000 is 2.0.
    if ((v & 0xFF80) < 0x1000) {
        if (state < 5)
            msg_warning_printf(5, 150,
                               "(0x%02lX): zuesquin_ecu_version_check: ECU software rev. %d.%d or "
                               "higher required!",
                               shown(board_address), 2, 0);
        if (state < 5)
            state = 5;
        return 3;
    }
    return 0;
}

#define ZUESQUIN_W(name, T, parts)                                                                 \
    void zuesquin_##name(std::uint32_t b, std::uint32_t c, std::uint32_t n,                        \
                         const std::uint32_t* o, const T* d) {                                     \
        writer(b, c, n, o, parts, d);                                                              \
    }
#define ZUESQUIN_R(name, T, parts)                                                                 \
    void zuesquin_##name(std::uint32_t b, std::uint32_t c, std::uint32_t n,                        \
                         const std::uint32_t* o, T* d) {                                           \
        reader(b, c, n, o, parts, d);                                                              \
    }
// The le and be 16-bit functions share a table, because a single half-word has no order of halves
// to swap.
ZUESQUIN_W(s_int_write8, std::uint8_t, kS8)
ZUESQUIN_R(s_int_read8, std::uint8_t, kS8)
ZUESQUIN_W(le_p_int_write16, std::uint16_t, kP16)
ZUESQUIN_W(be_p_int_write16, std::uint16_t, kP16)
ZUESQUIN_R(le_p_int_read16, std::uint16_t, kP16)
ZUESQUIN_R(be_p_int_read16, std::uint16_t, kP16)
ZUESQUIN_W(le_s_int_write16, std::uint16_t, kS16)
ZUESQUIN_W(be_s_int_write16, std::uint16_t, kS16)
ZUESQUIN_R(le_s_int_read16, std::uint16_t, kS16)
ZUESQUIN_R(be_s_int_read16, std::uint16_t, kS16)
ZUESQUIN_W(le_p_int_write32, std::uint32_t, kLeP32)
ZUESQUIN_R(le_p_int_read32, std::uint32_t, kLeP32)
ZUESQUIN_W(le_p_fl_write32, float, kLeP32)
ZUESQUIN_R(le_p_fl_read32, float, kLeP32)
ZUESQUIN_W(be_p_int_write32, std::uint32_t, kBeP32)
ZUESQUIN_R(be_p_int_read32, std::uint32_t, kBeP32)
ZUESQUIN_W(be_p_fl_write32, float, kBeP32)
ZUESQUIN_R(be_p_fl_read32, float, kBeP32)
ZUESQUIN_W(le_s_int_write32, std::uint32_t, kLeS32)
ZUESQUIN_R(le_s_int_read32, std::uint32_t, kLeS32)
ZUESQUIN_W(le_s_fl_write32, float, kLeS32)
ZUESQUIN_R(le_s_fl_read32, float, kLeS32)
ZUESQUIN_W(be_s_int_write32, std::uint32_t, kBeS32)
ZUESQUIN_R(be_s_int_read32, std::uint32_t, kBeS32)
ZUESQUIN_W(be_s_fl_write32, float, kBeS32)
ZUESQUIN_R(be_s_fl_read32, float, kBeS32)
#undef ZUESQUIN_W
#undef ZUESQUIN_R

void zuesquin_p_int_write8(std::uint32_t b, std::uint32_t c, std::uint32_t n,
                           const std::uint32_t* o, const std::uint32_t* byte_select,
                           const std::uint8_t* d) {
    // Two bytes share a 16-bit location, so the other byte is read and written back. With 0x1234
    // stored, 0xAB gives 0xAB34 for selector 1 and 0x12AB otherwise.
    for (std::uint32_t i = 0; i < n; ++i) {
        wait_not_busy(b, c);
        std::uint32_t addr = location(b, c, o[i]);
        std::uint32_t v = bsim::hw_read32(addr) & 0xFFFF;
        v = byte_select[i] == 1 ? ((v & 0x00FF) | (std::uint32_t{d[i]} << 8))
                                : ((v & 0xFF00) | d[i]);
        bsim::hw_write32(addr, v);
    }
}

void zuesquin_p_int_read8(std::uint32_t b, std::uint32_t c, std::uint32_t n, const std::uint32_t* o,
                          const std::uint32_t* byte_select, std::uint8_t* d) {
    // Selector 1 takes bits 8 to 15, other values the low byte; the cast drops the rest.
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t v = bsim::hw_read32(location(b, c, o[i]));
        d[i] = static_cast<std::uint8_t>(byte_select[i] == 1 ? v >> 8 : v);
    }
}
