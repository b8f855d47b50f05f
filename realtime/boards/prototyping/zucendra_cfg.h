// Configuration section of the prototyping unit: the record at 0x03000000
// (1432 bytes, global RAM) through which the unit, its boot firmware and the
// host PC find each other's data.
//
// The host finds every field by its symbol name, so the layout is a wire
// format: offsets, widths and order are binding, every word is big-endian.
// The boot-firmware stand-in of the simulator (realtime/sim/cendra/) and the
// unit's board library share this record; the field table below goes into
// the map of every unit program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bigendian.h"

// The number beside each field is its byte offset. Addresses are kept as 32-bit words and not as
// C++ pointers, whose size would depend on the machine the code is built for. The big-endian types
// convert on access, so code reads and writes plain values. A field inserted in the middle would
// move all later ones; the assertions below stop the build in that case.
struct cendra_cfg_section_type {
    using be_u32 = bsim::be_u32;
    using be_i32 = bsim::be_i32;
    using be_u16 = bsim::be_u16;

    be_u32 __cfg_comm_flag;             // 0
    // Five words fill bytes 4 to 23 and keep the next field at 24. Reserved fields are part of the
    // layout and cannot be dropped.
    be_u32 __cfg_reserved_4[5];         // 4
    be_u32 __cfg_appl_addr;             // 24
    be_u32 __cfg_hostmem_addr;          // 28
    be_u32 __cfg_io_config_addr;        // 32
    be_u32 __cfg_dummy1;                // 36
    be_u32 __cfg_host_subint;           // 40
    be_u32 __cfg_vcm_version_high;      // 44
    be_u32 __cfg_vcm_version_low;       // 48
    be_u32 __cfg_vcm_num_modules;       // 52
    be_u32 __cfg_vcm_max_name_length;   // 56
    be_u32 __cfg_vcm_valid_word;        // 60
    // The only signed word of the record; reading it as unsigned would turn a negative entry into
    // a large positive one.
    be_i32 __cfg_vcm_first_entry;       // 64
    be_u32 __cfg_config_version;        // 68
    be_u32 __cfg_btstrp_version;        // 72
    be_u32 __cfg_pic_version;           // 76
    be_u32 __cfg_fl_rec_version;        // 80
    be_u32 __cfg_boardname;             // 84
    be_u32 __cfg_serial_nr;             // 88
    be_u32 __cfg_version;               // 92
    be_u32 __cfg_revision;              // 96
    be_u32 __cfg_sub_version;           // 100
    be_u32 __cfg_cpu_clock;             // 104
    be_u32 __cfg_bus_clock;             // 108
    be_u32 __cfg_global_ram_size;       // 112
    be_u32 __cfg_flash_ram_size;        // 116
    be_u32 __cfg_local_ram_size;        // 120
    be_u32 __cfg_end_of_prog;           // 124
    be_u32 __cfg_stacksize;             // 128
    be_u32 __cfg_hostmem_start;         // 132
    be_u32 __cfg_hostmem_size;          // 136
    be_u32 __cfg_except_flag;           // 140
    be_u32 __cfg_sel_flag;              // 144
    be_u32 __cfg_STP;                   // 148
    be_u32 __cfg_STRP;                  // 152
    be_u32 __cfg_CQP;                   // 156
    be_u32 __cfg_AQP;                   // 160
    be_u32 __cfg_HostService_Struct;    // 164
    // Holds an address, not data. tessal_global_memory_start() returns this word, so the boot
    // firmware must have written it before the library asks for the start of global memory.
    be_u32 __cfg_MallocSecStart;        // 168
    be_u32 __cfg_MallocSecEnd;          // 172
    be_u32 __cfg_MallocSecPtr;          // 176
    be_u32 __cfg_ver_string_tbl_ptr;    // 180
    be_u32 __cfg_slv_boot_flag;         // 184
    be_u32 __cfg_overtemp_flag;         // 188
    be_u32 __cfg_time_stamp_flag;       // 192
    be_u32 __cfg_time_stamp_resolution; // 196
    // 96 words take 384 bytes, which puts the next field at 200 + 384 = 584.
    be_u32 __cfg_register_dump[96];     // 200
    be_u32 __cfg_exc_addr;              // 584
    be_u32 __cfg_exc_srr1;              // 588
    be_u32 __cfg_exc_summary;           // 592
    // Twelve words, 48 bytes, up to offset 644.
    be_u32 __cfg_exc_counter[12];       // 596
    be_u32 __cfg_msg_offs;              // 644
    be_u32 __cfg_reserved_648;          // 648
    // Sixteen halfwords take 32 bytes, so the following word at 684 is still aligned to 4.
    be_u16 __cfg_reserved_652[16];      // 652
    be_u32 __cfg_reserved_684;          // 684
    // 170 halfwords are 340 bytes, the size of io_board_hw_config below, and end at 688 + 340 =
    // 1028. If that table grows, this array and ZUCENDRA_IO_CONFIG_SIZE must grow with it, and
    // everything behind it moves.
    be_u16 __cfg_io_config[170];        // 688
    be_u32 __cfg_io_cfg_check_sum;      // 1028
    be_u32 __cfg_board_temp;            // 1032
    be_u32 __cfg_board_temp_max;        // 1036
    be_u32 __cfg_board_temp_min;        // 1040
    be_u32 __cfg_ppc_temp;              // 1044
    be_u32 __cfg_ppc_temp_max;          // 1048
    be_u32 __cfg_ppc_temp_min;          // 1052
    be_u32 __cfg_vol;                   // 1056
    be_u32 __cfg_vol_max;               // 1060
    be_u32 __cfg_vol_min;               // 1064
    // From here to offset 1376 the fields are halfwords: 32 bytes here, then 256 and 16, which
    // leads to 1372.
    be_u16 __cfg_io_module_flag[16];    // 1068
    be_u16 __cfg_ppc_appl[128];         // 1100
    be_u16 __cfg_appl_date[8];          // 1356
    be_u16 __cfg_loader_version;        // 1372
    // Completes the word begun by the halfword before it, so the words resume at 1376.
    be_u16 __cfg_loader_filler;         // 1374
    be_u32 __cfg_iabr;                  // 1376
    be_u32 __cfg_kw_iabr[4];            // 1380
    be_u32 __cfg_exc_dsisr;             // 1396
    be_u32 __cfg_exc_dar;               // 1400
    be_u32 __cfg_cr_register_dump;      // 1404
    be_u32 __cfg_xer_register_dump;     // 1408
    be_u32 __cfg_ctr_register_dump;     // 1412
    be_u32 __cfg_lr_register_dump;      // 1416
    be_u32 __cfg_data_cache_flushed;    // 1420
    be_u32 __cfg_kw_cmd_server_valid;   // 1424
    // The last word: 1428 + 4 gives the 1432 bytes of the section.
    be_u32 __cfg_kw_bfw_stop;           // 1428
};

// Catches a field added after the last one, which would leave every offset checked below
// unchanged.
static_assert(sizeof(cendra_cfg_section_type) == 1432, "the unit's configuration section");

// Compares a field's real offset with a number written out by hand, so the layout is stated twice
// and a slip in either place stops the build. The name becomes part of the message, as in
// "__cfg_comm_flag moved". The semicolon is inside the macro, so the lines using it have none.
#define ZUCENDRA_CFG_FIELD(name, off)                                                              \
    static_assert(offsetof(cendra_cfg_section_type, name) == (off), #name " moved");
// Every member has a line here, reserved ones included. Checking by name also finds two neighbours
// of equal width that were swapped, and the step from one offset to the next fixes each field's
// width; for the last field the size check does that. A new field needs its line here and, if the
// host is to find it, an entry in kZucendraCfgSymbols.
ZUCENDRA_CFG_FIELD(__cfg_comm_flag, 0)
ZUCENDRA_CFG_FIELD(__cfg_reserved_4, 4)
ZUCENDRA_CFG_FIELD(__cfg_appl_addr, 24)
ZUCENDRA_CFG_FIELD(__cfg_hostmem_addr, 28)
ZUCENDRA_CFG_FIELD(__cfg_io_config_addr, 32)
ZUCENDRA_CFG_FIELD(__cfg_dummy1, 36)
ZUCENDRA_CFG_FIELD(__cfg_host_subint, 40)
ZUCENDRA_CFG_FIELD(__cfg_vcm_version_high, 44)
ZUCENDRA_CFG_FIELD(__cfg_vcm_version_low, 48)
ZUCENDRA_CFG_FIELD(__cfg_vcm_num_modules, 52)
ZUCENDRA_CFG_FIELD(__cfg_vcm_max_name_length, 56)
ZUCENDRA_CFG_FIELD(__cfg_vcm_valid_word, 60)
ZUCENDRA_CFG_FIELD(__cfg_vcm_first_entry, 64)
ZUCENDRA_CFG_FIELD(__cfg_config_version, 68)
ZUCENDRA_CFG_FIELD(__cfg_btstrp_version, 72)
ZUCENDRA_CFG_FIELD(__cfg_pic_version, 76)
ZUCENDRA_CFG_FIELD(__cfg_fl_rec_version, 80)
ZUCENDRA_CFG_FIELD(__cfg_boardname, 84)
ZUCENDRA_CFG_FIELD(__cfg_serial_nr, 88)
ZUCENDRA_CFG_FIELD(__cfg_version, 92)
ZUCENDRA_CFG_FIELD(__cfg_revision, 96)
ZUCENDRA_CFG_FIELD(__cfg_sub_version, 100)
ZUCENDRA_CFG_FIELD(__cfg_cpu_clock, 104)
ZUCENDRA_CFG_FIELD(__cfg_bus_clock, 108)
ZUCENDRA_CFG_FIELD(__cfg_global_ram_size, 112)
ZUCENDRA_CFG_FIELD(__cfg_flash_ram_size, 116)
ZUCENDRA_CFG_FIELD(__cfg_local_ram_size, 120)
ZUCENDRA_CFG_FIELD(__cfg_end_of_prog, 124)
ZUCENDRA_CFG_FIELD(__cfg_stacksize, 128)
ZUCENDRA_CFG_FIELD(__cfg_hostmem_start, 132)
ZUCENDRA_CFG_FIELD(__cfg_hostmem_size, 136)
ZUCENDRA_CFG_FIELD(__cfg_except_flag, 140)
ZUCENDRA_CFG_FIELD(__cfg_sel_flag, 144)
ZUCENDRA_CFG_FIELD(__cfg_STP, 148)
ZUCENDRA_CFG_FIELD(__cfg_STRP, 152)
ZUCENDRA_CFG_FIELD(__cfg_CQP, 156)
ZUCENDRA_CFG_FIELD(__cfg_AQP, 160)
ZUCENDRA_CFG_FIELD(__cfg_HostService_Struct, 164)
ZUCENDRA_CFG_FIELD(__cfg_MallocSecStart, 168)
ZUCENDRA_CFG_FIELD(__cfg_MallocSecEnd, 172)
ZUCENDRA_CFG_FIELD(__cfg_MallocSecPtr, 176)
ZUCENDRA_CFG_FIELD(__cfg_ver_string_tbl_ptr, 180)
ZUCENDRA_CFG_FIELD(__cfg_slv_boot_flag, 184)
ZUCENDRA_CFG_FIELD(__cfg_overtemp_flag, 188)
ZUCENDRA_CFG_FIELD(__cfg_time_stamp_flag, 192)
ZUCENDRA_CFG_FIELD(__cfg_time_stamp_resolution, 196)
ZUCENDRA_CFG_FIELD(__cfg_register_dump, 200)
ZUCENDRA_CFG_FIELD(__cfg_exc_addr, 584)
ZUCENDRA_CFG_FIELD(__cfg_exc_srr1, 588)
ZUCENDRA_CFG_FIELD(__cfg_exc_summary, 592)
ZUCENDRA_CFG_FIELD(__cfg_exc_counter, 596)
ZUCENDRA_CFG_FIELD(__cfg_msg_offs, 644)
ZUCENDRA_CFG_FIELD(__cfg_reserved_648, 648)
ZUCENDRA_CFG_FIELD(__cfg_reserved_652, 652)
ZUCENDRA_CFG_FIELD(__cfg_reserved_684, 684)
ZUCENDRA_CFG_FIELD(__cfg_io_config, 688)
ZUCENDRA_CFG_FIELD(__cfg_io_cfg_check_sum, 1028)
ZUCENDRA_CFG_FIELD(__cfg_board_temp, 1032)
ZUCENDRA_CFG_FIELD(__cfg_board_temp_max, 1036)
ZUCENDRA_CFG_FIELD(__cfg_board_temp_min, 1040)
ZUCENDRA_CFG_FIELD(__cfg_ppc_temp, 1044)
ZUCENDRA_CFG_FIELD(__cfg_ppc_temp_max, 1048)
ZUCENDRA_CFG_FIELD(__cfg_ppc_temp_min, 1052)
ZUCENDRA_CFG_FIELD(__cfg_vol, 1056)
ZUCENDRA_CFG_FIELD(__cfg_vol_max, 1060)
ZUCENDRA_CFG_FIELD(__cfg_vol_min, 1064)
ZUCENDRA_CFG_FIELD(__cfg_io_module_flag, 1068)
ZUCENDRA_CFG_FIELD(__cfg_ppc_appl, 1100)
ZUCENDRA_CFG_FIELD(__cfg_appl_date, 1356)
ZUCENDRA_CFG_FIELD(__cfg_loader_version, 1372)
ZUCENDRA_CFG_FIELD(__cfg_loader_filler, 1374)
ZUCENDRA_CFG_FIELD(__cfg_iabr, 1376)
ZUCENDRA_CFG_FIELD(__cfg_kw_iabr, 1380)
ZUCENDRA_CFG_FIELD(__cfg_exc_dsisr, 1396)
ZUCENDRA_CFG_FIELD(__cfg_exc_dar, 1400)
ZUCENDRA_CFG_FIELD(__cfg_cr_register_dump, 1404)
ZUCENDRA_CFG_FIELD(__cfg_xer_register_dump, 1408)
ZUCENDRA_CFG_FIELD(__cfg_ctr_register_dump, 1412)
ZUCENDRA_CFG_FIELD(__cfg_lr_register_dump, 1416)
ZUCENDRA_CFG_FIELD(__cfg_data_cache_flushed, 1420)
ZUCENDRA_CFG_FIELD(__cfg_kw_cmd_server_valid, 1424)
ZUCENDRA_CFG_FIELD(__cfg_kw_bfw_stop, 1428)
#undef ZUCENDRA_CFG_FIELD

inline constexpr std::uint32_t ZUCENDRA_CFG_SECTION_ADDR = 0x03000000;
// The size assertion above uses the literal 1432 and not this constant, so a change of size has to
// be made in both places.
inline constexpr std::uint32_t ZUCENDRA_CFG_SECTION_SIZE = 1432;
// Handed on to the generic library as TESSAL_VCM_VALID_WORD by zucendra_board_if.h, so both names
// always have the same value.
inline constexpr std::uint32_t ZUCENDRA_VCM_VALID_WORD = 0xA56BDCE7;
// Size of the I/O hardware configuration table in bytes.
inline constexpr std::uint32_t ZUCENDRA_IO_CONFIG_SIZE = 340;

// I/O hardware configuration table that the boot firmware places in memory
// (340 bytes, 16-bit fields, arrays indexed by slot).
struct io_board_hw_config {
    using be_u16 = bsim::be_u16;
    // Going by the names, the low half comes before the high half, unlike the byte order within
    // each field. Reading both as one big-endian 32-bit word would therefore swap the halves.
    be_u16 korvant_nb_low;      // 0
    be_u16 korvant_nb_high;     // 2
    be_u16 revision;            // 4
    be_u16 sub_revision;        // 6
    // Ten arrays of 16 halfwords follow, 32 bytes each, so they fill 8 to 327. The entry of a slot
    // lies at the array's offset plus twice the slot: slot 3 of module_class is at 8 + 6 = 14.
    be_u16 module_class[16];    // 8: 16 ADC, 32 DAC, 48 digital I/O, 64 CAN, 80 ECU; 0 empty
    be_u16 module_type[16];     // 40
    be_u16 module_rev[16];      // 72
    be_u16 module_sub_rev[16];  // 104
    be_u16 module_place[16];    // 136
    // The mask of a slot is spread over this array and the next, so both entries are needed to
    // know all 16 bits.
    be_u16 module_int_low[16];  // 168: interrupt mask bits 0 to 7
    be_u16 module_int_high[16]; // 200: interrupt mask bits 8 to 15
    be_u16 module_speed[16];    // 232
    be_u16 module_flags[16];    // 264
    be_u16 module_dummy2[16];   // 296
    be_u16 serial_nb_low;       // 328
    be_u16 serial_nb_high;      // 330
    be_u16 module_dummy3_low;   // 332
    be_u16 module_dummy3_high;  // 334
    be_u16 module_dummy4_low;   // 336
    // Ends at 338 + 2 = 340, the size asserted below.
    be_u16 module_dummy4_high;  // 338
};
// Ties the struct to the constant, so neither can change alone.
static_assert(sizeof(io_board_hw_config) == ZUCENDRA_IO_CONFIG_SIZE, "I/O configuration table");
// Every field is 16 bits wide or an array of such, so a field inserted or removed earlier in the
// table shifts this offset. Together with the next check it pins the boundaries of the table, but
// not the order of equally sized arrays between them.
static_assert(offsetof(io_board_hw_config, module_int_low) == 168, "module_int_low moved");
static_assert(offsetof(io_board_hw_config, serial_nb_low) == 328, "serial_nb_low moved");

// Module address of a slot (0 to 15): the base of its dual-port memory.
inline constexpr std::uint32_t zucendra_slot_module_address(std::uint32_t slot) {
    // Slots lie 0x200000 bytes apart: slot 0 gives 0x16000006, slot 3 gives 0x16600006 and slot 15
    // gives 0x17E00006. The slot is not checked, so the caller must keep it within 0 to 15.
    return (slot << 21) + 0x16000006u;
}

// One field of the section as the host finds it by name.
struct zucendra_cfg_symbol {
    // Points to a string literal in the table below, so it stays valid for the whole program and
    // is not to be freed.
    const char* name;
    // Counted from the start of the section: __cfg_MallocSecStart at 168 is found at 0x030000A8.
    // The table repeats these numbers by hand and no assertion compares them with the struct, so a
    // moved field must be corrected there too. The reserved fields have no entry.
    std::uint32_t offset;
};

// Every named field of the section, for the program's map.
inline constexpr zucendra_cfg_symbol kZucendraCfgSymbols[] = {
    {"__cfg_comm_flag", 0},
    {"__cfg_appl_addr", 24},
    {"__cfg_hostmem_addr", 28},
    {"__cfg_io_config_addr", 32},
    {"__cfg_dummy1", 36},
    {"__cfg_host_subint", 40},
    {"__cfg_vcm_version_high", 44},
    {"__cfg_vcm_version_low", 48},
    {"__cfg_vcm_num_modules", 52},
    {"__cfg_vcm_max_name_length", 56},
    {"__cfg_vcm_valid_word", 60},
    {"__cfg_vcm_first_entry", 64},
    {"__cfg_config_version", 68},
    {"__cfg_btstrp_version", 72},
    {"__cfg_pic_version", 76},
    {"__cfg_fl_rec_version", 80},
    {"__cfg_boardname", 84},
    {"__cfg_serial_nr", 88},
    {"__cfg_version", 92},
    {"__cfg_revision", 96},
    {"__cfg_sub_version", 100},
    {"__cfg_cpu_clock", 104},
    {"__cfg_bus_clock", 108},
    {"__cfg_global_ram_size", 112},
    {"__cfg_flash_ram_size", 116},
    {"__cfg_local_ram_size", 120},
    {"__cfg_end_of_prog", 124},
    {"__cfg_stacksize", 128},
    {"__cfg_hostmem_start", 132},
    {"__cfg_hostmem_size", 136},
    {"__cfg_except_flag", 140},
    {"__cfg_sel_flag", 144},
    {"__cfg_STP", 148},
    {"__cfg_STRP", 152},
    {"__cfg_CQP", 156},
    {"__cfg_AQP", 160},
    {"__cfg_HostService_Struct", 164},
    {"__cfg_MallocSecStart", 168},
    {"__cfg_MallocSecEnd", 172},
    {"__cfg_MallocSecPtr", 176},
    {"__cfg_ver_string_tbl_ptr", 180},
    {"__cfg_slv_boot_flag", 184},
    {"__cfg_overtemp_flag", 188},
    {"__cfg_time_stamp_flag", 192},
    {"__cfg_time_stamp_resolution", 196},
    {"__cfg_register_dump", 200},
    {"__cfg_exc_addr", 584},
    {"__cfg_exc_srr1", 588},
    {"__cfg_exc_summary", 592},
    {"__cfg_exc_counter", 596},
    {"__cfg_msg_offs", 644},
    {"__cfg_io_config", 688},
    {"__cfg_io_cfg_check_sum", 1028},
    {"__cfg_board_temp", 1032},
    {"__cfg_board_temp_max", 1036},
    {"__cfg_board_temp_min", 1040},
    {"__cfg_ppc_temp", 1044},
    {"__cfg_ppc_temp_max", 1048},
    {"__cfg_ppc_temp_min", 1052},
    {"__cfg_vol", 1056},
    {"__cfg_vol_max", 1060},
    {"__cfg_vol_min", 1064},
    {"__cfg_io_module_flag", 1068},
    {"__cfg_ppc_appl", 1100},
    {"__cfg_appl_date", 1356},
    {"__cfg_loader_version", 1372},
    {"__cfg_loader_filler", 1374},
    {"__cfg_iabr", 1376},
    {"__cfg_kw_iabr", 1380},
    {"__cfg_exc_dsisr", 1396},
    {"__cfg_exc_dar", 1400},
    {"__cfg_cr_register_dump", 1404},
    {"__cfg_xer_register_dump", 1408},
    {"__cfg_ctr_register_dump", 1412},
    {"__cfg_lr_register_dump", 1416},
    {"__cfg_data_cache_flushed", 1420},
    {"__cfg_kw_cmd_server_valid", 1424},
    {"__cfg_kw_bfw_stop", 1428},
};

// The pointer through which the unit's library reaches the section
// (0x03000000), and the library's debug flags (bit 0: progress notices).
extern cendra_cfg_section_type* zucendra_cfg_section;
// Starts at 0, so there are no progress notices until a program sets bit 0.
extern std::uint16_t zucendra_debug;
