/*
 * Builds the unit's module look-ups from the I/O configuration table and answers questions about
 * slots and interrupt lines. zucendra_IO_cfg_section must point to a checked table first, because
 * the functions that read it do not test it for null. One pass over the 16 slots gathers module
 * addresses per kind, another assigns interrupt lines to slots; the line and module-number queries
 * read the configuration directly rather than those tables.
 */
#include "zucendra_modules.h"

#include "boardmem.h"

zucendra_module_address adc_vexa_address_table[16];
zucendra_module_address adc_vexo3_address_table[16];
zucendra_module_address can_vexa_address_table[16];
zucendra_module_address dac_vexa_address_table[16];
zucendra_module_address dio_vexa_address_table[16];
zucendra_module_address ecu_vexa_address_table[16];
zucendra_int_descriptor zucendra_int_descriptor_table[17];
zucendra_module_descriptor zucendra_module_descriptor_table[16];
io_board_hw_config* zucendra_IO_cfg_section = nullptr;

namespace {
struct Kind {
    zucendra_module_address* table;
    std::uint16_t module_class;
    std::uint16_t module_type;
};
// The position in this list also indexes the six counters of both init functions and bounds their
// loops, so a new kind means changing those sizes too.
const Kind kKinds[] = {
    {adc_vexa_address_table, 16, 1}, {adc_vexo3_address_table, 16, 3},
    {can_vexa_address_table, 64, 1}, {dac_vexa_address_table, 32, 1},
    {dio_vexa_address_table, 48, 1}, {ecu_vexa_address_table, 80, 1},
};

int kind_of(std::uint16_t module_class, std::uint16_t module_type) {
    for (int k = 0; k < 6; ++k) {
        if (kKinds[k].module_class == module_class && kKinds[k].module_type == module_type)
            return k;
    }
    return -1;
}
} // namespace

bool zucendra_io_config_valid(std::uint32_t addr) {
    std::uint32_t offset;
    // An odd address is refused, and the whole table must fit in RAM; the offset itself is not
    // needed.
    return addr != 0 && addr % 2 == 0 && bsim::ram_offset(addr, ZUCENDRA_IO_CONFIG_SIZE, &offset);
}

std::uint16_t zucendra_module_int_mask(std::uint32_t slot) {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    return static_cast<std::uint16_t>((std::uint32_t{io->module_int_high[slot]} << 8) |
                                      (io->module_int_low[slot] & 0xFF));
}

void zucendra_init_module_address() {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    std::uint32_t next[6] = {};
    for (std::uint32_t s = 0; s < 16; ++s) {
        // Entries without a module keep their own index. The fill cannot overwrite an address
        // stored earlier, since addresses are packed from the front and so far lie below s. With
        // modules of one kind in slots 2 and 5, entries 0 and 1 get their addresses and entry 2
        // onwards holds 2, 3 and so on.
        for (const Kind& k : kKinds)
            k.table[s].module_addr = s;
        for (int k = 0; k < 6; ++k) {
            if (io->module_class[s] == kKinds[k].module_class &&
                io->module_type[s] == kKinds[k].module_type)
                kKinds[k].table[next[k]++].module_addr = zucendra_slot_module_address(s);
        }
    }
}

void zucendra_init_int_descriptor() {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    for (zucendra_int_descriptor& d : zucendra_int_descriptor_table)
        d = zucendra_int_descriptor{};
    std::uint16_t counter[6] = {};
    for (std::uint32_t s = 0; s < 16; ++s) {
        std::uint16_t mask = zucendra_module_int_mask(s);
        for (std::uint32_t n = 5; n <= 16; ++n) {
            if (!(mask & (1u << (n - 1))))
                continue;
            zucendra_int_descriptor& d = zucendra_int_descriptor_table[n];
            d.module_class = io->module_class[s];
            d.module_type = io->module_type[s];
            d.module_number = s;
            d.module_addr = zucendra_slot_module_address(s);
            int k = kind_of(d.module_class, d.module_type);
            // Numbers the lines within a kind across slots, from 0; an unlisted kind gets 0.
            d.hw_int_nb = k >= 0 ? counter[k]++ : 0;
        }
    }
    std::uint16_t unused = 0;
    for (std::uint32_t n = 5; n <= 16; ++n) {
        zucendra_int_descriptor& d = zucendra_int_descriptor_table[n];
        // Class 0 marks a line as unclaimed, so such entries become class 255 with a running
        // number of their own.
        if (d.module_class != 0)
            continue;
        d.module_class = 255;
        d.module_type = 1;
        d.hw_int_nb = unused++;
    }
}

void zucendra_slv_boot_finished() {
    zucendra_cfg_section->__cfg_slv_boot_flag = 0;
}

std::int16_t zucendra_get_hw_interrupt(std::uint32_t module_address, std::uint16_t, std::uint16_t,
                                       std::uint16_t* line_out) {
    // Bits 21 to 24 of the address select the slot: 0x00A00000 is slot 5. The class and type
    // arguments play no part.
    std::uint32_t s = (module_address >> 21) & 15;
    std::uint16_t mask = zucendra_module_int_mask(s);
    for (std::uint32_t n = 5; n <= 16; ++n) {
        if (mask & (1u << (n - 2))) {
            *line_out = static_cast<std::uint16_t>(n - 1);
            return 0;
        }
    }
    *line_out = 0;
    return 5;
}

// Counts matching modules in the slots below and adds 1: with two of a kind in slots 2 and 5, slot
// 5 gives 2. The slot itself is not checked, so the result is at least 1 even if it holds
// something else.
std::uint16_t zucendra_get_current_module_number(std::uint16_t module_class,
                                                 std::uint16_t module_type, std::uint16_t slot) {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    std::uint16_t count = 0;
    for (std::uint16_t i = 0; i < slot && i < 16; ++i) {
        if (io->module_class[i] == (module_class & 0xFF) && io->module_type[i] == module_type)
            ++count;
    }
    return static_cast<std::uint16_t>(count + 1);
}

zucendra_int_descriptor* zucendra_get_int_descriptor_ptr(std::uint16_t n) {
    return n <= 16 ? &zucendra_int_descriptor_table[n] : nullptr;
}
