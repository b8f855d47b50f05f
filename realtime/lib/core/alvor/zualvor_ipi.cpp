/*
 * Lets processors interrupt each other over four links, with 16 hardware interrupts per link and
 * numbered sub-interrupts that share interrupt 13. A sender flips a request bit in the link's page
 * and raises 13; on the receiving side a vector entry calls dispatch, which collects the changed
 * bits, writes them back as acknowledge and runs one handler per bit from the link's table. Each
 * direction keeps local copies of its handshake words. zualvor_ipi_sint_init must run before
 * sub-interrupts are used, and a link's table exists only from its first installed handler on.
 */
#include "alvor/zualvor_ipi.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuvcm.h"

// Zero counts before initialisation make zualvor_ipi_sint_interrupt ignore every number.
zualvor_ipi_sint_sender_type zualvor_ipi_sint_sender[4];
zualvor_ipi_sint_receiver_type zualvor_ipi_sint_receiver[4];
ipi_handler_type* ipi_gl_vector_0 = nullptr;
ipi_handler_type* ipi_gl_vector_1 = nullptr;
ipi_handler_type* ipi_gl_vector_2 = nullptr;
ipi_handler_type* ipi_gl_vector_3 = nullptr;
// Set per link once its table is filled and its vector is installed, so both happen only at the
// first installation.
std::uint32_t ipi_gl_init_flag[4] = {};
std::uint32_t zualvor_ipi_sint_initialized = 0;

namespace {

constexpr std::uint32_t kConfig = 0x10;
constexpr std::uint32_t kRequest = 0x14;
constexpr std::uint32_t kAck = 0x20;
// A set bit in this register blocks the interrupt, a cleared bit lets it through.
constexpr std::uint32_t kMask = 0x24;
constexpr std::int32_t kRequestWords = 2000;
constexpr std::int32_t kAckWords = 2016;
constexpr std::int32_t kSintLine = 13;

ipi_handler_type** table_of(std::uint32_t link) {
    static ipi_handler_type** const tables[4] = {&ipi_gl_vector_0, &ipi_gl_vector_1,
                                                 &ipi_gl_vector_2, &ipi_gl_vector_3};
    return tables[link];
}

bool valid_link(std::uint32_t link) {
    return link <= 3;
}

[[noreturn]] void out_of_range(const char* function) {
    msg_error_printf(5, 128, "%s(): Interrupt number out of range", function);
    brt::exit(1);
}

std::uint32_t reg_read(std::uint32_t link, std::uint32_t reg) {
    return bsim::hw_read32(zualvor_ipi_regs(link) + reg);
}
// The eieio keeps this device write ahead of later device accesses, for example a mask change
// ahead of the next request.
void reg_write(std::uint32_t link, std::uint32_t reg, std::uint32_t v) {
    bsim::hw_write32(zualvor_ipi_regs(link) + reg, v);
    bsim::eieio();
}

// With sub-interrupts initialised, number 13 never reaches table[13]; it runs the handler of each
// pending sub-interrupt instead. Before that it is an ordinary hardware interrupt.
void dispatch(std::uint32_t link, std::uint32_t i) {
    ipi_handler_type* table = *table_of(link);
    if (table == nullptr)
        return;
    if (i == kSintLine && zualvor_ipi_sint_initialized != 0) {
        zualvor_ipi_sint_acknowledge(link);
        for (std::int32_t s = zualvor_ipi_sint_decode(link); s >= 0;
             s = zualvor_ipi_sint_decode(link))
            table[16 + s]();
        return;
    }
    // Entries from 16 on belong to sub-interrupts, so a larger hardware number is dropped.
    if (i < 16)
        table[i]();
}

// Vector entries of lines 13 to 16: the interrupt entry leaves the number of
// the link's interrupt in r3.
template <std::uint32_t Link> void vector_entry() {
    dispatch(Link, bsim::regs().gpr[3]);
}
constexpr zualvor_int_handler kVectorEntries[4] = {vector_entry<0>, vector_entry<1>,
                                                   vector_entry<2>, vector_entry<3>};

// The word count is rounded up: 32 sub-interrupts need 1 word, 33 need 2, and 0 need none.
void set_count(std::uint32_t* nr_sint, std::uint32_t* nr_words, std::int32_t n) {
    *nr_sint = static_cast<std::uint32_t>(n);
    *nr_words = (static_cast<std::uint32_t>(n) + 31) / 32;
}

} // namespace

// The register helpers add their offset to this result without testing for 0, so their callers
// check the link first.
std::uint32_t zualvor_ipi_regs(std::uint32_t link) {
    if (!valid_link(link))
        return 0;
    return zualvor_gl_base(static_cast<std::int32_t>(link)) + ZUALVOR_GL_REGS;
}

void ipi_default_handler() {}

// Clears all 16 words whatever count is set later, so that request and acknowledge start out
// equal, which means nothing is pending.
void zualvor_ipi_sint_sender_init(std::uint32_t link) {
    if (!valid_link(link))
        return;
    zualvor_ipi_sint_sender_type& s = zualvor_ipi_sint_sender[link];
    set_count(&s.nr_sint, &s.nr_words, ZUALVOR_IPI_MAX_SINT);
    for (std::int32_t w = 0; w < 16; ++w) {
        s.request[w] = 0;
        zualvor_gl_write32(static_cast<std::int32_t>(link), 8, kRequestWords + w, 0);
    }
}

void zualvor_ipi_sint_receiver_init(std::uint32_t link) {
    if (!valid_link(link))
        return;
    zualvor_ipi_sint_receiver_type& r = zualvor_ipi_sint_receiver[link];
    set_count(&r.nr_sint, &r.nr_words, ZUALVOR_IPI_MAX_SINT);
    r.state_position = 0;
    for (std::int32_t w = 0; w < 16; ++w) {
        r.acknowledge[w] = 0;
        r.state[w] = 0;
        zualvor_gl_write32(static_cast<std::int32_t>(link), 8, kAckWords + w, 0);
    }
}

// Clears the words for the full 512 numbers, then narrows both directions to 32, so larger numbers
// work only after the max_snd and max_rcv setters. The flag is set last because dispatch and
// zualvor_ipi_interrupt rely on cleared state once it is nonzero.
void zualvor_ipi_sint_init() {
    for (std::uint32_t l = 0; l < 4; ++l) {
        zualvor_ipi_sint_receiver_init(l);
        zualvor_ipi_sint_sender_init(l);
        zualvor_ipi_configure(l, kSintLine, 0);
        set_count(&zualvor_ipi_sint_receiver[l].nr_sint, &zualvor_ipi_sint_receiver[l].nr_words,
                  32);
        set_count(&zualvor_ipi_sint_sender[l].nr_sint, &zualvor_ipi_sint_sender[l].nr_words, 32);
    }
    zualvor_ipi_sint_initialized = 1;
}

std::int32_t zualvor_ipi_init() {
    if (!zualvor_gl_module_present())
        return 0;
    vcm_module_descriptor_type* mp = vcm_module_find(ZUALVOR_VCM_ID_MP_MODULES, nullptr);
    vcm_module_descriptor_type* e =
        vcm_module_register(4611, mp, "ZuAlvor IPI Module", 1, 0, 0, 15, 0, 0, 0, 0);
    zualvor_ipi_sint_init();
    vcm_module_status_set(e, 1);
    return 1;
}

// The count is checked before the link, so a bad count ends the program even for a link that does
// not exist. 0 is allowed and turns sub-interrupts off in this direction.
void zualvor_ipi_sint_max_snd_set(std::uint32_t link, std::int32_t n) {
    if (n < 0 || n > static_cast<std::int32_t>(ZUALVOR_IPI_MAX_SINT))
        out_of_range("zualvor_ipi_sint_max_snd_set");
    if (!valid_link(link))
        return;
    set_count(&zualvor_ipi_sint_sender[link].nr_sint, &zualvor_ipi_sint_sender[link].nr_words, n);
}

void zualvor_ipi_sint_max_rcv_set(std::uint32_t link, std::int32_t n) {
    if (n < 0 || n > static_cast<std::int32_t>(ZUALVOR_IPI_MAX_SINT))
        out_of_range("zualvor_ipi_sint_max_rcv_set");
    if (!valid_link(link))
        return;
    set_count(&zualvor_ipi_sint_receiver[link].nr_sint, &zualvor_ipi_sint_receiver[link].nr_words,
              n);
}

std::uint32_t zualvor_ipi_configure(std::uint32_t link, std::uint32_t i, std::uint32_t mode) {
    // Numbers without a register change nothing.
    if (!valid_link(link) || i > 15)
        return 0;
    std::uint32_t c = reg_read(link, kConfig);
    // Each interrupt owns two bits, so interrupt 13 sits at bits 26 and 27. The other fields are
    // written back unchanged.
    std::uint32_t shift = 2 * i;
    std::uint32_t previous = (c >> shift) & 3u;
    c = (c & ~(3u << shift)) | ((mode & 3u) << shift);
    reg_write(link, kConfig, c);
    return previous;
}

// Numbers 0 to 15 are hardware interrupts and 16 on are sub-interrupts; with the default count of
// 32 the highest valid number is 47. A number out of range ends the program. The returned handler
// is ipi_default_handler, not null, where nothing was installed before.
ipi_handler_type zualvor_ipi_install_handler(std::uint32_t link, std::int32_t n,
                                             ipi_handler_type handler) {
    if (!valid_link(link) || n < 0 || n >= ZUALVOR_IPI_TABLE_SIZE ||
        (n >= 16 && static_cast<std::uint32_t>(n - 16) >= zualvor_ipi_sint_receiver[link].nr_sint))
        out_of_range("zualvor_ipi_install_handler");
    // The interrupt is masked while its entry changes. All sub-interrupts of a link share 13, so
    // installing one of them holds up the others for that time.
    bool sint = n >= 16;
    if (sint && zualvor_ipi_sint_initialized != 0)
        zualvor_ipi_disable(link, kSintLine);
    else if (!sint)
        zualvor_ipi_disable(link, n);
    ipi_handler_type*& table = *table_of(link);
    if (ipi_gl_init_flag[link] == 0) {
        table = static_cast<ipi_handler_type*>(
            brt::malloc(sizeof(ipi_handler_type) * ZUALVOR_IPI_TABLE_SIZE));
        if (table == nullptr) {
            msg_error_set(5, 15, "zualvor_ipi_install_handler(): Memory allocation error.");
            brt::exit(1);
        }
        // dispatch calls entries without a null test, so the whole table is filled before the
        // vector is installed and the line enabled.
        for (std::int32_t k = 0; k < ZUALVOR_IPI_TABLE_SIZE; ++k)
            table[k] = ipi_default_handler;
        std::uint32_t line = 13 + link;
        zualvor_set_interrupt_vector(line, kVectorEntries[link], 1);
        zualvor_reset_interrupt_flag(line);
        zualvor_enable_hardware_int(line);
        ipi_gl_init_flag[link] = 1;
    }
    ipi_handler_type previous = table[n];
    // Passing null removes a handler by putting the default back.
    table[n] = handler != nullptr ? handler : ipi_default_handler;
    if (sint && zualvor_ipi_sint_initialized != 0) {
        // The acknowledge goes before the enable, so that a request from before the installation
        // does not reach the new handler.
        zualvor_ipi_acknowledge(link, kSintLine);
        zualvor_ipi_enable(link, kSintLine);
    } else if (!sint) {
        zualvor_ipi_acknowledge(link, n);
        zualvor_ipi_enable(link, n);
    }
    return previous;
}

void zualvor_ipi_sint_interrupt(std::uint32_t link, std::uint32_t s) {
    // Numbers the sender does not have would write past its request words.
    if (!valid_link(link) || s >= zualvor_ipi_sint_sender[link].nr_sint)
        return;
    zualvor_ipi_sint_sender_type& snd = zualvor_ipi_sint_sender[link];
    std::uint32_t w = s / 32;
    std::uint32_t bit = 1u << (s % 32);
    std::int32_t l = static_cast<std::int32_t>(link);
    std::uint32_t ack = static_cast<std::uint32_t>(
        zualvor_gl_read32(l, 8, kAckWords + static_cast<std::int32_t>(w)));
    // Equal bits mean the last request was taken, so flipping the bit makes a new one. Differing
    // bits mean it is still open, and this call merges with it. For s = 5 the request word goes
    // from 0 to 0x20, stays there on a repeat, and returns to 0 on the first call after the
    // acknowledge reads 0x20.
    if ((snd.request[w] & bit) == (ack & bit))
        snd.request[w] ^= bit;
    zualvor_gl_write32(l, 8, kRequestWords + static_cast<std::int32_t>(w),
                       static_cast<std::int32_t>(snd.request[w]));
    // Raised only after the request word is written, since the receiver looks for changed bits
    // when 13 arrives.
    reg_write(link, kRequest, 1u << kSintLine);
}

// Numbers from 16 on are sub-interrupts, 16 being sub-interrupt 0. They are dropped silently
// before initialisation.
void zualvor_ipi_interrupt(std::uint32_t link, std::int32_t n) {
    if (!valid_link(link) || n < 0)
        return;
    if (n < 16) {
        reg_write(link, kRequest, 1u << n);
        return;
    }
    if (zualvor_ipi_sint_initialized != 0)
        zualvor_ipi_sint_interrupt(link, static_cast<std::uint32_t>(n - 16));
}

void zualvor_ipi_acknowledge(std::uint32_t link, std::int32_t i) {
    if (!valid_link(link) || i < 0 || i > 15)
        return;
    reg_write(link, kAck, 1u << i);
}

void zualvor_ipi_enable(std::uint32_t link, std::int32_t i) {
    if (!valid_link(link) || i < 0 || i > 15)
        return;
    reg_write(link, kMask, reg_read(link, kMask) & ~(1u << i));
}

void zualvor_ipi_disable(std::uint32_t link, std::int32_t i) {
    if (!valid_link(link) || i < 0 || i > 15)
        return;
    reg_write(link, kMask, reg_read(link, kMask) | (1u << i));
}

// Returns the new mask, not the previous one. Unlike the single-number form it accepts bits above
// 15, which the sync routing uses.
std::uint32_t zualvor_ipi_enable_bm(std::uint32_t link, std::uint32_t bits) {
    if (!valid_link(link))
        return 0;
    std::uint32_t m = reg_read(link, kMask) & ~bits;
    reg_write(link, kMask, m);
    return m;
}

std::uint32_t zualvor_ipi_disable_bm(std::uint32_t link, std::uint32_t bits) {
    if (!valid_link(link))
        return 0;
    std::uint32_t m = reg_read(link, kMask) | bits;
    reg_write(link, kMask, m);
    return m;
}

void zualvor_ipi_mask_set(std::uint32_t link, std::uint32_t mask) {
    if (valid_link(link))
        reg_write(link, kMask, mask);
}

// The 0 for an invalid link looks the same as a mask with nothing blocked.
std::uint32_t zualvor_ipi_mask_get(std::uint32_t link) {
    return valid_link(link) ? reg_read(link, kMask) : 0;
}

// Moves new requests into state and makes the acknowledge equal to the request. With request 5 and
// acknowledge 1, changed is 4, state gains bit 2 and the acknowledge becomes 5. The position
// restarts at 0 so that decode sees low numbers again.
void zualvor_ipi_sint_acknowledge(std::uint32_t link) {
    if (!valid_link(link))
        return;
    zualvor_ipi_sint_receiver_type& r = zualvor_ipi_sint_receiver[link];
    r.state_position = 0;
    std::int32_t l = static_cast<std::int32_t>(link);
    for (std::uint32_t w = 0; w < r.nr_words && w < 16; ++w) {
        std::uint32_t request = static_cast<std::uint32_t>(
            zualvor_gl_read32(l, 8, kRequestWords + static_cast<std::int32_t>(w)));
        // Only requests that differ from the acknowledge are new; a bit still
        // pending in state keeps its acknowledge as it is.
        std::uint32_t changed = request ^ r.acknowledge[w];
        r.state[w] |= changed;
        r.acknowledge[w] ^= changed;
        zualvor_gl_write32(l, 8, kAckWords + static_cast<std::int32_t>(w),
                           static_cast<std::int32_t>(r.acknowledge[w]));
    }
}

// Returns pending numbers in ascending order, one per call, clearing each, and -1 when none is
// left. The search resumes behind the last hit, so it must follow zualvor_ipi_sint_acknowledge.
std::int32_t zualvor_ipi_sint_decode(std::uint32_t link) {
    if (!valid_link(link))
        return -1;
    zualvor_ipi_sint_receiver_type& r = zualvor_ipi_sint_receiver[link];
    for (std::uint32_t n = r.state_position; n < r.nr_sint && n < ZUALVOR_IPI_MAX_SINT; ++n) {
        std::uint32_t bit = 1u << (n % 32);
        if (r.state[n / 32] & bit) {
            r.state[n / 32] &= ~bit;
            r.state_position = n + 1;
            return static_cast<std::int32_t>(n);
        }
    }
    return -1;
}

// Same path as the vector entries, but the interrupt number comes as an argument instead of from
// r3.
void zualvor_ipi_dispatcher_gl_0(std::uint32_t i) {
    dispatch(0, i);
}
void zualvor_ipi_dispatcher_gl_1(std::uint32_t i) {
    dispatch(1, i);
}
void zualvor_ipi_dispatcher_gl_2(std::uint32_t i) {
    dispatch(2, i);
}
void zualvor_ipi_dispatcher_gl_3(std::uint32_t i) {
    dispatch(3, i);
}
