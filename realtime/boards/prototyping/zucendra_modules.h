// The prototyping unit's module layer: where the plug-in I/O modules sit
// (module address tables per kind), on which hardware interrupt line they
// signal (interrupt descriptor table), and the look-ups the drivers use. All
// of it is built from the I/O hardware configuration table that the boot
// firmware leaves in memory (zucendra_cfg.h).
#pragma once

#include <cstdint>

#include "zucendra_cfg.h"

struct zusint_receiver_type;
struct zusint_sender_type;
struct zusint_wb_type; // word sub-interrupts (zusint_wb.h)

struct zucendra_module_address {
    std::uint32_t module_addr;
};

struct zucendra_int_descriptor {
    zusint_receiver_type* sint_receiver;
    zusint_receiver_type* sint_usr_receiver;
    zusint_sender_type* sint_sender;
    std::uint16_t module_class; // 255 for a line no module uses
    std::uint16_t module_type;
    std::uint16_t hw_int_nb;
    std::uint32_t module_number; // slot
    std::uint32_t module_addr;
    zusint_wb_type* sint_wb_receiver;
};

struct zucendra_module_descriptor {
    std::uint16_t hw_int;
};

extern zucendra_module_address adc_vexa_address_table[16];
extern zucendra_module_address adc_vexo3_address_table[16];
extern zucendra_module_address can_vexa_address_table[16];
extern zucendra_module_address dac_vexa_address_table[16];
extern zucendra_module_address dio_vexa_address_table[16];
extern zucendra_module_address ecu_vexa_address_table[16];
extern zucendra_int_descriptor zucendra_int_descriptor_table[17];
extern zucendra_module_descriptor zucendra_module_descriptor_table[16];
extern io_board_hw_config* zucendra_IO_cfg_section;

// Whether addr names a whole 340-byte I/O configuration table in board RAM.
bool zucendra_io_config_valid(std::uint32_t addr);
// The interrupt mask of the module in a slot: bit b = line b + 1.
std::uint16_t zucendra_module_int_mask(std::uint32_t slot);

void zucendra_init_module_address();
void zucendra_init_int_descriptor();
void zucendra_slv_boot_finished();
// 0 and *line_out = line on success; 5 and *line_out = 0 when none is found.
// Searches mask bits 3 to 14 (lines 4 to 15) as the unit's drivers expect.
std::int16_t zucendra_get_hw_interrupt(std::uint32_t module_address, std::uint16_t module_class,
                                       std::uint16_t module_type, std::uint16_t* line_out);
std::uint16_t zucendra_get_current_module_number(std::uint16_t module_class,
                                                 std::uint16_t module_type, std::uint16_t slot);
zucendra_int_descriptor* zucendra_get_int_descriptor_ptr(std::uint16_t n);
